// The screen picture resampler: a 640 x 480 picture to a 1024 x 768 RGB copy,
// against stb_image_resize doing the same bilinear enlargement of the same
// centred region. Before timing, both results are compared on a smooth
// picture (they differ only by the half-pixel convention of the sample grid).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gamerender/screens.h"

#if __has_include(<stb/stb_image_resize.h>)
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#define HAVE_STB_RESIZE 1
#endif

namespace {

constexpr int SW = 640, SH = 480, W = 1024, H = 768;
// The used width of a 640-wide picture at aspect 1 and its first column.
constexpr int USED = 500, FIRST = 70;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> p((size_t)SW * SH * 4);
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            uint8_t *q = &p[((size_t)y * SW + x) * 4];
            q[0] = (uint8_t)(127.5 + 127.0 * std::sin(x * 0.02));
            q[1] = (uint8_t)(127.5 + 127.0 * std::cos(y * 0.03));
            q[2] = (uint8_t)((x + y) / 5);
            q[3] = 255;
        }
    return p;
}

void BM_ResampleOwn(benchmark::State &state) {
    std::vector<uint8_t> source = picture(), out((size_t)W * H * 3);
    for (auto _ : state) {
        screen_resample_picture(source.data(), SW, SH, out.data(), W, H, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ResampleOwn)->Unit(benchmark::kMillisecond);

#ifdef HAVE_STB_RESIZE
bool stb_resize(const std::vector<uint8_t> &source, std::vector<uint8_t> *out) {
    return stbir_resize_uint8_generic(source.data() + FIRST * 4, USED, SH, SW * 4, out->data(), W, H, W * 4, 4, 3, 0,
                                      STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
                                      nullptr) != 0;
}

void BM_ResampleStb(benchmark::State &state) {
    std::vector<uint8_t> source = picture(), out((size_t)W * H * 4), own((size_t)W * H * 3);
    if (!stb_resize(source, &out)) {
        state.SkipWithError("stb_image_resize failed");
        return;
    }
    // The same enlargement: compare the left half, away from the right-hand
    // columns that the game's copy does not interpolate.
    screen_resample_picture(source.data(), SW, SH, own.data(), W, H, 1.0f);
    double difference = 0.0;
    size_t samples = 0;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W / 2; x += 3)
            for (int c = 0; c < 3; c++, samples++)
                difference += std::abs((int)own[((size_t)y * W + x) * 3 + c] - (int)out[((size_t)y * W + x) * 4 + c]);
    if (difference / (double)samples > 2.0) {
        state.SkipWithError("the two resamplers disagree");
        return;
    }
    for (auto _ : state) {
        stb_resize(source, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ResampleStb)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
