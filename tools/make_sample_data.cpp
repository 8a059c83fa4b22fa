// Writes the game's sample data: the texture bank and the sample levels under
// data/vem/ (or the folder given as the first argument), then reads each file
// back through the scene reader.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "tools/scene_writer/sample_data.h"

namespace {

bool write_and_check(const std::string &path, const SceneFileDescription &d) {
    std::vector<uint8_t> bytes = scene_write_file(d);
    if (!file_write_all(path.c_str(), bytes.data(), bytes.size())) {
        fprintf(stderr, "make_sample_data: cannot write %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> back;
    bool ok = file_read_all(path.c_str(), &back) && scene_read_file(&scene, back.data(), back.size(), 0, nullptr);
    scene_file_release_contents(&scene);
    if (!ok) {
        fprintf(stderr, "make_sample_data: %s does not read back\n", path.c_str());
        return false;
    }
    printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string root = argc > 1 ? argv[1] : "data";
    std::string vem = root + "/vem";
    mkdir(root.c_str(), 0755);
    mkdir(vem.c_str(), 0755);
    scene_record_construct();
    bool ok = write_and_check(vem + "/textures.bank", scene_sample_bank()) &&
              write_and_check(vem + "/sample.vem", scene_sample_level(false)) &&
              write_and_check(vem + "/sample_pack32.vem", scene_sample_level(true)) &&
              write_and_check(vem + "/sample_unlit.vem", scene_sample_level_unlit()) &&
              write_and_check(vem + "/rooms_64.vem", scene_sample_rooms(64));
    scene_record_destroy(&scene);
    return ok ? 0 : 1;
}
