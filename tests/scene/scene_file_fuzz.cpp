// libFuzzer target for the scene file reader: arbitrary bytes read into the
// scene, which is emptied again after each input so that leaks show up. When
// the corpus folder is empty it is seeded with small files from the writer
// (a header, a texture bank, plain and packed levels).
// A clang build with -DBRIMHOLT_SANITIZE=ON makes it the target scene_scene_file_fuzz.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "geometry/mesh_primitives.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "tools/writers/scene_writer.h"

namespace {

// Hands each input to the reader and then releases what the scene holds, so one global scene
// serves the whole run. Before the first input, the initialiser replaces the log sink with one
// that does nothing, constructs the scene record and looks through the command line for empty
// folders. For these, level and bank fill descriptions that scene_write_file turns into bytes, and
// write_seed stores each under a fixed name.
SceneWriterObject box_object(const char *name, float size, int32_t kind) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, size, size, size);
    SceneWriterObject o = scene_writer_object_from_mesh(mesh, name);
    o.kind = kind;
    mesh_destroy(mesh);
    return o;
}

// Callers vary only these three values; the header fields set to constants below let one seed
// reach many sections. second_set_version follows version, so version 2 gives 1 and version 3
// gives 2.
SceneFileDescription level(uint8_t pack_mode, int32_t filter_kind, int32_t version) {
    SceneFileDescription d;
    SceneFileHeader &h = d.header;
    h = scene_writer_empty_header();
    h.version = version;
    h.second_set_version = version > 2 ? 2 : 1;
    h.light_version = 1;
    h.lit_geometry_kind = 2;
    h.lightmap_kind = 3;
    h.has_view_block = 1;
    h.has_tag_texts = 1;
    h.pack_mode = pack_mode;
    h.filter_kind = filter_kind;
    h.has_bones = 1;
    h.has_morph_frames = 1;
    h.list_kind = 2;
    h.track_block_kind = 7;
    h.has_settings_block = 1;
    h.plant_kind = 2;
    d.objects = {box_object("ROOM", 4, 2), box_object("PILLAR", 1, 0)};
    d.lit_geometry = d.objects;
    d.lightmap_size = 4;
    d.lightmaps = {{4, std::vector<uint8_t>(4 * 4 * 4, 9)}, {2, std::vector<uint8_t>(2 * 2 * 4, 7)}};
    SceneWriterObject crate = box_object("CRATE", 1, 0);
    crate.tag_text = "PUSHABLE";
    crate.side_vectors = {{0, {}}};
    d.second_objects = {crate};
    d.lights.resize(1);
    d.bones = {{0, {{{0, 0, 0}, {1}}, {{1, 0, 0}, {}}}}};
    std::vector<Vec3> frame;
    // The frame is built from object 1, the slot the morph entry names, so it has one position for
    // each of that object's vertices.
    for (const SceneWriterVertex &v : d.objects[1].vertices) frame.push_back(v.pos);
    d.morphs = {{1, {frame}}};
    d.lists = {{1, {2}, {}}};
    d.track.first.resize(1);
    d.plants.resize(1);
    return d;
}

SceneFileDescription bank() {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.texture_version = 1;
    d.header.has_height_maps = 1;
    uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    SceneWriterTexture t;
    t.slot = 1;
    t.data = scene_writer_png(pixels, 2, 2, false);
    d.textures = {t};
    d.height_maps = {{1, 2, 2, {1, 2, 3, 4}}};
    return d;
}

bool folder_is_empty(const char *path) {
    DIR *dir = opendir(path);
    // A folder that cannot be opened counts as not empty, so nothing is written into it.
    if (!dir) return false;
    bool empty = true;
    while (dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
    closedir(dir);
    return empty;
}

void write_seed(const std::string &path, const std::vector<uint8_t> &bytes) {
    // A seed that cannot be created is skipped without a message, and the others are still tried.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void seed_corpus(const char *folder) {
    SceneFileDescription header_only;
    header_only.header = scene_writer_empty_header();
    std::string base = std::string(folder) + "/seed_";
    write_seed(base + "header", scene_write_file(header_only));
    write_seed(base + "bank", scene_write_file(bank()));
    write_seed(base + "plain", scene_write_file(level(0, 0, 2)));
    write_seed(base + "float", scene_write_file(level(0, 1, 3)));
    write_seed(base + "pack", scene_write_file(level(3, 0, 2)));
    write_seed(base + "pack32", scene_write_file(level(4, 2, 3)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    scene_record_construct();
    // Starts at 1 to pass over the program name. Arguments beginning with a dash are libFuzzer
    // flags, and single input files fail the directory check.
    for (int i = 1; i < *argc; i++) {
        const char *arg = (*argv)[i];
        struct stat st;
        if (arg[0] != '-' && stat(arg, &st) == 0 && S_ISDIR(st.st_mode) && folder_is_empty(arg)) seed_corpus(arg);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    scene_read_file(&scene, data, size, 0, nullptr);
    // Runs whatever the read returned, so contents loaded before an input was refused are released
    // too.
    scene_file_release_contents(&scene);
    return 0;
}
