// Character models: reading 200-frame MD2 files of two sizes, and loading
// a whole character type from it (smoothing, grounding, centring, the program
// compiled and linked), side by side with Assimp's MD2 reader on the same
// file. Assimp's importer decodes one keyframe per import (its default: the
// first), so it is timed once for that keyframe and once importing every
// keyframe in turn, the work our reader does in one pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"
#include "characters/character_model.h"
#include "characters/character_type.h"
#include "geometry/mesh.h"
#include "script/script.h"
#include "tools/writers/md2_writer.h"

#if BRIMHOLT_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#endif

namespace {

// The sheets read: 40 x 25 squares (2,000 triangles, 1,066 vertices) and
// 50 x 41 squares (4,100 triangles, 2,142 vertices), 200 frames each.
constexpr int kColumns = 41, kRows = 26;
constexpr int kLargeColumns = 51, kLargeRows = 42;
constexpr int kFrames = 200;

// A waving sheet of columns x rows vertices: every frame moves them along a
// travelling wave.
std::vector<uint8_t> sheet_file(int columns, int rows)
{
    const int column_step = 250 / (columns - 1), row_step = 240 / (rows - 1);
    Md2WriterModel m;
    m.skin_width = m.skin_height = 256;
    m.vertex_count = columns * rows;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            m.st.insert(m.st.end(), {int16_t(c * column_step), int16_t(r * row_step)});
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + columns);
            m.triangles.insert(m.triangles.end(), {a, b, uint16_t(b + 1), a, b, uint16_t(b + 1)});
            m.triangles.insert(m.triangles.end(), {a, uint16_t(b + 1), uint16_t(a + 1), a, uint16_t(b + 1),
                                                   uint16_t(a + 1)});
        }
    for (int f = 0; f < kFrames; f++) {
        Md2WriterFrame frame;
        frame.name = "stand" + std::string(f + 1 < 10 ? "0" : "") + std::to_string(f + 1);
        frame.scale[0] = frame.scale[1] = 0.25f;
        frame.scale[2] = 0.1f;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                const float z = 128.0f + 100.0f * std::sin(0.3f * c + 0.05f * f) * std::cos(0.2f * r);
                frame.xyz.insert(frame.xyz.end(), {uint8_t(c * column_step), uint8_t(r * row_step), uint8_t(z)});
            }
        m.frames.push_back(frame);
    }
    return md2_writer::write(m);
}

const std::vector<uint8_t> &model_file(bool large = false)
{
    static const std::vector<uint8_t> small_bytes = sheet_file(kColumns, kRows);
    static const std::vector<uint8_t> large_bytes = sheet_file(kLargeColumns, kLargeRows);
    return large ? large_bytes : small_bytes;
}

// Argument 0: the small sheet; 1: the large one.
void BM_Md2Read_Brimholt(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = model_file(state.range(0) != 0);
    for (auto _ : state) {
        Mesh *mesh = char_read_binary_model(bytes.data(), bytes.size(), 0.05f, nullptr, "bench.md2");
        benchmark::DoNotOptimize(mesh->frames[kFrames - 1]);
        mesh_destroy(mesh);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Md2Read_Brimholt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The share of the read spent on the normals of every frame.
void BM_Md2FrameNormals(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = model_file(state.range(0) != 0);
    Mesh *mesh = char_read_binary_model(bytes.data(), bytes.size(), 0.05f, nullptr, "bench.md2");
    for (auto _ : state) {
        mesh_compute_normals_all(mesh);
        benchmark::DoNotOptimize(mesh->frames[kFrames - 1]);
    }
    mesh_destroy(mesh);
}
BENCHMARK(BM_Md2FrameNormals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if BRIMHOLT_HAVE_ASSIMP
// One keyframe through Assimp, checked against our reading of the same
// keyframe: as many triangles, and the same extents along the three axes
// (Assimp keeps the file's axes; ours turn them into (X, -Z, Y)).
const aiScene *assimp_read(Assimp::Importer &importer, int keyframe)
{
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_MD2_KEYFRAME, keyframe);
    const std::vector<uint8_t> &bytes = model_file();
    return importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "md2");
}

bool same_result()
{
    Assimp::Importer importer;
    const aiScene *scene = assimp_read(importer, 7);
    const std::vector<uint8_t> &bytes = model_file();
    Mesh *ours = char_read_binary_model(bytes.data(), bytes.size(), 1.0f, nullptr, "bench.md2");
    if (!scene || scene->mNumMeshes != 1 || !ours)
        return false;
    const aiMesh *theirs = scene->mMeshes[0];
    float lo[2][3] = {{1e9f, 1e9f, 1e9f}, {1e9f, 1e9f, 1e9f}}, hi[2][3] = {{-1e9f, -1e9f, -1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (unsigned i = 0; i < theirs->mNumVertices; i++)
        for (int k = 0; k < 3; k++) {
            lo[0][k] = std::fmin(lo[0][k], theirs->mVertices[i][k]);
            hi[0][k] = std::fmax(hi[0][k], theirs->mVertices[i][k]);
        }
    for (int v = 0; v < ours->vertex_count; v++)
        for (int k = 0; k < 3; k++) {
            const float x = ours->frames[7][MESH_FRAME_FLOATS * v + k];
            lo[1][k] = std::fmin(lo[1][k], x);
            hi[1][k] = std::fmax(hi[1][k], x);
        }
    // Each of our extents is one of Assimp's (the axes are permuted and flipped).
    bool same = int(theirs->mNumFaces) == ours->face_count;
    for (int k = 0; k < 3; k++) {
        const float mine = hi[1][k] - lo[1][k];
        float best = 1e9f;
        for (int j = 0; j < 3; j++)
            best = std::fmin(best, std::fabs((hi[0][j] - lo[0][j]) - mine));
        same = same && best < 1e-3f;
    }
    mesh_destroy(ours);
    return same;
}

void BM_Md2Read_AssimpOneKeyframe(benchmark::State &state)
{
    if (!same_result()) {
        state.SkipWithError("Assimp and our reader disagree on the file");
        return;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene *scene = assimp_read(importer, 0);
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_Md2Read_AssimpOneKeyframe)->Unit(benchmark::kMillisecond);

void BM_Md2Read_AssimpEveryKeyframe(benchmark::State &state)
{
    if (!same_result()) {
        state.SkipWithError("Assimp and our reader disagree on the file");
        return;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        for (int f = 0; f < kFrames; f++)
            benchmark::DoNotOptimize(assimp_read(importer, f));
    }
}
BENCHMARK(BM_Md2Read_AssimpEveryKeyframe)->Unit(benchmark::kMillisecond);
#endif

// Argument 0: the small sheet; 1: the large one.
void BM_CharacterTypeLoad(benchmark::State &state)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    script_install_program_reader();
    const std::string dir = "/tmp/brimholt_character_bench";
    std::remove((dir + "/body.md2").c_str());
    std::string mkdir = "mkdir -p " + dir;
    if (std::system(mkdir.c_str()) != 0) {
        state.SkipWithError("no folder for the files");
        return;
    }
    const std::vector<uint8_t> &bytes = model_file(state.range(0) != 0);
    file_write_all((dir + "/body.md2").c_str(), bytes.data(), bytes.size());
    const std::string definition = "DATA\r\n{\r\nSCALE=50\r\nVIE=10\r\nFICHIER_MD2=\"" + dir +
                                   "/body.md2\"\r\nANIM\r\n{\r\nSTAND=\"stand\"\r\nCSTAND=200\r\n}\r\n}\r\n"
                                   "PROG\r\n{\r\nvoid LOOP()\r\n{\r\n}\r\n}\r\n";
    const std::string path = dir + "/body.txt";
    file_write_all(path.c_str(), definition.data(), definition.size());
    for (auto _ : state) {
        if (!char_load_type(path.c_str())) {
            state.SkipWithError("the type does not load");
            break;
        }
        state.PauseTiming();
        char_free_types();
        state.ResumeTiming();
    }
    log_set_sink(nullptr, nullptr);
}
BENCHMARK(BM_CharacterTypeLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
