// Throughput of the matrix operations every placed object goes through each
// frame: the product and the Euler-angle rotation.
#include <benchmark/benchmark.h>

#include "base/matrix.h"

namespace {

void BM_Mat4Multiply(benchmark::State &state) {
    Matrix4 a, b, out;
    mat4_identity(&a);
    mat4_rotate_euler_deg(&a, 12.0f, 34.0f, 56.0f);
    mat4_translate(&a, 1.0f, 2.0f, 3.0f);
    mat4_identity(&b);
    mat4_rotate_euler_deg(&b, -20.0f, 5.0f, 80.0f);
    for (auto _ : state) {
        // Passing the addresses makes the compiler assume that the matrices may have changed, so
        // it can't compute the constant product once and reuse it.
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        mat4_multiply(&a, &b, &out);
        benchmark::DoNotOptimize(&out);
    }
}
BENCHMARK(BM_Mat4Multiply);

void BM_Mat4MultiplyInPlace(benchmark::State &state) {
    Matrix4 a, b;
    mat4_identity(&a);
    mat4_identity(&b);
    mat4_rotate_euler_deg(&b, 0.5f, 0.25f, 0.125f);
    for (auto _ : state) {
        // The result overwrites the first operand, so mat4_multiply must cope with an output that
        // aliases an input. Each product also needs the one before it, which makes this a
        // dependent chain, unlike BM_Mat4Multiply. As b is a pure rotation, the values don't grow.
        mat4_multiply(&a, &b, &a);
        benchmark::DoNotOptimize(&a);
    }
}
BENCHMARK(BM_Mat4MultiplyInPlace);

void BM_Mat4EulerToMatrix(benchmark::State &state) {
    Matrix4 m;
    float angle = 0.0f;
    for (auto _ : state) {
        mat4_identity(&m);
        mat4_rotate_euler_deg(&m, angle, angle * 0.5f, angle * 0.25f);
        benchmark::DoNotOptimize(&m);
        angle += 0.37f;
        // Keeps the angle within one turn while preserving the remainder: 360.27 becomes about
        // 0.27.
        if (angle > 360.0f) angle -= 360.0f;
    }
}
BENCHMARK(BM_Mat4EulerToMatrix);

void BM_Mat4Placement(benchmark::State &state) {
    // Identity, Euler angles, then the position: the usual object placement.
    Matrix4 m;
    float angle = 0.0f;
    for (auto _ : state) {
        mat4_identity(&m);
        // The angles and the position change every iteration, so no placement can be reused from
        // the last one.
        mat4_rotate_euler_deg(&m, angle, 30.0f, -angle);
        mat4_translate(&m, angle, 1.0f, -2.0f);
        benchmark::DoNotOptimize(&m);
        angle += 0.37f;
        if (angle > 360.0f) angle -= 360.0f;
    }
}
BENCHMARK(BM_Mat4Placement);

}  // namespace

BENCHMARK_MAIN();
