// libFuzzer target for the MD2 reader: any bytes are read as a model at two
// scales (with one triangle left out the second time); a reader that accepts
// them must give a mesh with faces (unless left out) that name its own
// vertices, frames that hold a finite position for every vertex, and frame
// names within their buffer. The seeds come from the test writer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "characters/character_model.h"
#include "geometry/mesh.h"
#include "support/fuzz_seeds.h"
#include "tools/writers/md2_writer.h"

static FuzzSeeds make_seeds()
{
    Md2WriterModel split = md2_writer::quad(3, "stand");
    split.st.insert(split.st.end(), {32, 32});
    split.triangles[9] = 4;
    return {md2_writer::write(md2_writer::quad(1)), md2_writer::write(md2_writer::quad(5, "run")),
            md2_writer::write(split)};
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

static void check(const Mesh *m, bool every_triangle)
{
    if (!m)
        return;
    if (!mesh_corners_valid(m) || m->frame_count < 1 || m->frame_count > MESH_MAX_FRAMES)
        std::abort();
    if (every_triangle && m->face_count < 1)
        std::abort();
    size_t names = 0;
    for (int32_t f = 0; f < m->frame_count; f++) {
        if (!m->frames[f])
            std::abort();
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(m->frames[f][MESH_FRAME_FLOATS * v + k]))
                    std::abort();
        names += std::strlen(m->tag_text + names) + 1;
        if (names > static_cast<size_t>(MD2_NAME_BUFFER_SIZE))
            std::abort();
    }
    char_name_matches(m, "stand01");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Mesh *m = char_read_binary_model(data, size, 0.05f, nullptr, "fuzz.md2");
    check(m, true);
    mesh_destroy(m);
    const int32_t left_out[] = {0, -1};
    m = char_read_binary_model(data, size, 1.0f, left_out, "fuzz.md2");
    check(m, false);
    mesh_destroy(m);
    return 0;
}
