// The maps the scene derives from a texture's height map: normal map, horizon
// map (over heights blurred four times, as the loader does) and sun-lit copy,
// on rolling terrain-like height maps of 256 x 256 and 1024 x 1024 texels.
// Rates are megatexels of output per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/scene_bump_maps.h"

namespace {

// Each benchmark makes a synthetic square height map, prepares whatever its map needs outside the
// timed loop, then fills one output buffer over and over. The horizon map needs blurred heights
// and the sun-lit copy needs a finished normal map, so those steps come first and stay out of the
// measured time. All three report through rate(), which makes the two sizes directly comparable.
std::vector<uint8_t> heights(int32_t side) {
    std::vector<uint8_t> h(size_t(side) * side);
    // The two waves add at most 60 each to 127.5, so values stay between 7.5 and 247.5 and the
    // cast to a byte cannot overflow. At x = y = 0 both sines are 0 and the height is 127.
    for (int32_t y = 0; y < side; y++)
        for (int32_t x = 0; x < side; x++)
            h[size_t(y) * side + x] =
                uint8_t(127.5f + 60.0f * std::sin(x * 0.11f) * std::cos(y * 0.07f) + 60.0f * std::sin((x + y) * 0.031f));
    return h;
}

// Starting the product with a double keeps it out of integer range limits. Side 256 gives 65,536
// texels, or about 0.066 megatexels an iteration, which the counter divides by the measured time.
void rate(benchmark::State &state, int32_t side) {
    state.counters["Mtexel/s"] =
        benchmark::Counter(double(side) * side * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_BumpNormalMap(benchmark::State &state) {
    const int32_t side = int32_t(state.range(0));
    const std::vector<uint8_t> h = heights(side);
    // Four output bytes for each one-byte height.
    std::vector<uint8_t> out(h.size() * 4);
    for (auto _ : state) {
        bump_normal_texels(h.data(), side, side, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    rate(state, side);
}

void BM_BumpHorizonMap(benchmark::State &state) {
    const int32_t side = int32_t(state.range(0));
    std::vector<uint8_t> h = heights(side);
    // Blurred in place, each pass working on the result of the one before.
    for (int pass = 0; pass < 4; pass++) height_blur3x3(side, h.data(), side);
    std::vector<uint8_t> out(h.size() * 4);
    for (auto _ : state) {
        bump_horizon_texels(h.data(), side, side, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    rate(state, side);
}

void BM_BumpSunlitCopy(benchmark::State &state) {
    const int32_t side = int32_t(state.range(0));
    const std::vector<uint8_t> h = heights(side);
    // The image is a uniform 150 in every channel, so differences in the output come from the
    // normals and the light.
    std::vector<uint8_t> normals(h.size() * 4), image(h.size() * 4, 150), out(h.size() * 4);
    bump_normal_texels(h.data(), side, side, normals.data());
    // The sun vector is close to unit length: 0.348 + 0.240 + 0.410 is about 0.998.
    const float sun[3] = {0.59f, 0.49f, -0.64f}, ambient[3] = {0.8f, 0.8f, 0.8f};
    for (auto _ : state) {
        bump_sunlit_texels(image.data(), side, side, normals.data(), side, side, sun, ambient, true, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    rate(state, side);
}

BENCHMARK(BM_BumpNormalMap)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BumpHorizonMap)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BumpSunlitCopy)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
