// libFuzzer target for the MD2 reader: any bytes are read as a model at two
// scales (with one triangle left out the second time); a reader that accepts
// them must give a mesh whose faces name its own vertices and whose frames
// hold an entry for every vertex. The seeds come from the test writer.
#include <cstdlib>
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

static void check(const Mesh *m)
{
    if (!m)
        return;
    if (!mesh_corners_valid(m) || m->frame_count < 1 || m->frame_count > MESH_MAX_FRAMES)
        std::abort();
    for (int32_t f = 0; f < m->frame_count; f++)
        if (!m->frames[f])
            std::abort();
    // Touch the last entry of the last frame: an undersized frame overruns.
    if (m->vertex_count > 0) {
        volatile float last = m->frames[m->frame_count - 1][MESH_FRAME_FLOATS * m->vertex_count - 1];
        (void)last;
    }
    char_name_matches(m, "stand01");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Mesh *m = char_read_binary_model(data, size, 0.05f, nullptr, "fuzz.md2");
    check(m);
    mesh_destroy(m);
    const int32_t left_out[] = {0, -1};
    m = char_read_binary_model(data, size, 1.0f, left_out, "fuzz.md2");
    check(m);
    mesh_destroy(m);
    return 0;
}
