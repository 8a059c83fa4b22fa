// libFuzzer target for the effect-language compiler: any text is compiled as
// an effect script for one of the four device profiles (chosen by the input's
// length) and joined into effect text. Seeds are the game's built-in scripts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "support/fuzz_seeds.h"
#include "tests/effects/fx_builtin_scripts.h"
#include "tests/effects/fx_golden_texts.h"

static FuzzSeeds make_seeds() {
    FuzzSeeds seeds;
    for (const FxBuiltinScript &script : fx_builtin_scripts)
        seeds.push_back(fuzz_bytes(script.text));
    seeds.push_back(fuzz_bytes(FX_GOLDEN_VS11_SCRIPT));
    seeds.push_back(fuzz_bytes(FX_GOLDEN_PS14_SCRIPT));
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int32_t kCaps[] = {0, FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3,
                                    FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3 | FX_CAPS_PS14,
                                    FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3 | FX_CAPS_PS14 | FX_CAPS_PS20};
    std::string script(reinterpret_cast<const char *>(data), size);
    EffectCompiler *ctx = new EffectCompiler;
    fx_context_new(ctx);
    fx_context_reset(ctx);
    fx_compile_script(ctx, script.c_str(), kCaps[size % 4]);
    free(fx_effect_text(ctx));
    fx_context_release(ctx);
    delete ctx;
    return 0;
}
