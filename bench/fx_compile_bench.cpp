// Effect-script compilation: scripts compiled into effect text per second,
// for built-in scripts of the scene engine (a light-direction script with a
// macro and conditionals, a three-technique plant script compiled for a
// pixel-shader 1.4 device, and the wave surface).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "tests/effects/fx_builtin_scripts.h"

namespace {

const char *script_named(const char *name) {
    for (const FxBuiltinScript &script : fx_builtin_scripts)
        if (strcmp(script.name, name) == 0) return script.text;
    return "";
}

void compile_script(benchmark::State &state, const char *name, int32_t caps) {
    const char *script = script_named(name);
    size_t bytes = 0;
    for (auto _ : state) {
        EffectCompiler *ctx = new EffectCompiler;
        fx_context_new(ctx);
        fx_context_reset(ctx);
        fx_compile_script(ctx, script, caps);
        char *text = fx_effect_text(ctx);
        bytes = strlen(text);
        benchmark::DoNotOptimize(text);
        free(text);
        fx_context_release(ctx);
        delete ctx;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["effect_text_bytes"] = static_cast<double>(bytes);
}

void BM_CompileLightDirection(benchmark::State &state) { compile_script(state, "lightdir", 0); }
void BM_CompilePlantBranchSway(benchmark::State &state) {
    compile_script(state, "plant_branch_sway", FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3 | FX_CAPS_PS14);
}
void BM_CompileWave(benchmark::State &state) { compile_script(state, "wave", 0); }

BENCHMARK(BM_CompileLightDirection);
BENCHMARK(BM_CompilePlantBranchSway);
BENCHMARK(BM_CompileWave);

}  // namespace

BENCHMARK_MAIN();
