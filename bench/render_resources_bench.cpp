// Texture uploads with mip chains (resample, convert, five-tap downsample and
// lock per level) in MB/s of source pixels, and text drawn through the bitmap
// font in glyphs per second, on the renderer's own windowed device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_renderer.h"
#include "platform/win32.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/render_object.h"
#include "render/texture_manager.h"

namespace {

// Both benchmarks draw on the single renderer that renderer() returns and skip with an error when
// there is none. One fills texture slot 1 again and again from a synthetic square image and
// releases the slot after timing; the other builds the font once per process, then draws the same
// line of text in each frame it can begin.
const char *const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

RendererState *renderer() {
    static bool options_set = false;
    RendererState *s = bench_renderer(256);
    // The flag is set only once a renderer exists, so a call that got none leaves the option to be
    // set by a later one.
    if (s && !options_set) {
        options_set = true;
        r3d_set_option(s, R3D_OPT_MAX_TEXTURE, 2048);
    }
    return s;
}

void BM_TextureUploadWithMips(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    const int edge = (int)state.range(0);
    std::vector<uint8_t> pixels((size_t)edge * edge * 4);
    // The shift term keeps rows from repeating: 1024 * 131 is a multiple of 256, so without it
    // byte 1024, the start of the second row at edge 256, would equal byte 0. With it they are 1
    // and 0.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 131 + (i >> 10));
    for (auto _ : state)
        tex_set_from_pixels(s->textures, 1, edge, edge, pixels.data(), edge, edge, TEX_MIPS | TEX_ALPHA);
    // Only the source level counts, not the smaller mips: 256 x 256 x 4 is 262,144 bytes an
    // iteration.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pixels.size());
    tex_release_slot(s->textures, 1);
}
BENCHMARK(BM_TextureUploadWithMips)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TextDrawing(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    static bool font_built = false;
    // The library may call this function several times while it settles on an iteration count, so
    // the static flag keeps the font from being built again.
    if (!font_built) {
        font_built = true;
        if (!font_build_game_font(s, k_font)) {
            state.SkipWithError("no font");
            return;
        }
    }
    // One byte per accented letter, so the byte loop below counts letters correctly: 31 glyphs
    // without the spaces.
    const char *line = "Chargement du niveau... \xC9l\xE8ve \xE0 c\xF4t\xE9";
    int glyphs = 0;
    for (const char *c = line; *c; c++)
        glyphs += *c != ' ';
    for (auto _ : state) {
        if (r3d_begin_frame(s)) {
            font_draw_text(&bitmap_font, 4, 40, line, 0.5f, 1.0f, 1.0f, 1.0f);
            r3d_end_frame(s);
        }
    }
    state.counters["glyphs/s"] = benchmark::Counter((double)state.iterations() * glyphs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextDrawing)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
