// Seeds of the D3DX fuzz targets: the effect texts the effect compiler writes
// from the game's built-in scripts for each device profile, and the assembly
// programs inside them.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "tests/effects/fx_builtin_scripts.h"

inline std::vector<std::string> compiled_effect_texts() {
    static const int32_t kCaps[] = {0, FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3,
                                    FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3 | FX_CAPS_PS14,
                                    FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3 | FX_CAPS_PS14 | FX_CAPS_PS20};
    std::vector<std::string> texts;
    for (const FxBuiltinScript &script : fx_builtin_scripts) {
        for (int32_t caps : kCaps) {
            EffectCompiler *ctx = new EffectCompiler;
            fx_context_new(ctx);
            fx_context_reset(ctx);
            fx_compile_script(ctx, script.text, caps);
            char *text = fx_effect_text(ctx);
            if (text)
                texts.push_back(text);
            free(text);
            fx_context_release(ctx);
            delete ctx;
        }
    }
    return texts;
}

// The bodies of the "asm { ... }" blocks of the texts.
inline std::vector<std::string> assembly_programs(const std::vector<std::string> &effect_texts) {
    std::vector<std::string> programs;
    for (const std::string &text : effect_texts) {
        for (size_t at = text.find("asm"); at != std::string::npos; at = text.find("asm", at + 3)) {
            size_t open = text.find('{', at);
            size_t close = open == std::string::npos ? open : text.find('}', open);
            if (close == std::string::npos)
                break;
            programs.push_back(text.substr(open + 1, close - open - 1));
        }
    }
    return programs;
}
