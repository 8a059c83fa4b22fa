// Test support for the effect compiler: compiling a script into its effect
// text, and cutting the text into lines.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_script.h"

// Caps words of the four device profiles.
constexpr int32_t FX_TEST_CAPS_BASIC = 0;
constexpr int32_t FX_TEST_CAPS_DOT3 = 0x800 | 0x1000;
constexpr int32_t FX_TEST_CAPS_PS14 = 0x800 | 0x1000 | 0x2000;
constexpr int32_t FX_TEST_CAPS_PS20 = 0x800 | 0x1000 | 0x2000 | 0x40000;

struct FxCompiled {
    EffectCompiler *ctx = new EffectCompiler;
    std::string text;
    uint8_t states_parsed = 0;
    FxCompiled(const char *script, int32_t caps) {
        fx_context_new(ctx);
        fx_context_reset(ctx);
        states_parsed = fx_compile_script(ctx, script, caps);
        char *joined = fx_effect_text(ctx);
        text = joined;
        free(joined);
    }
    ~FxCompiled() {
        fx_context_release(ctx);
        delete ctx;
    }
    FxCompiled(const FxCompiled &) = delete;
    FxCompiled &operator=(const FxCompiled &) = delete;
};

inline std::vector<std::string> fx_text_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The instruction lines (without indentation) of the first vertex program
// after its declarations, up to its "};".
inline std::vector<std::string> fx_vertex_instructions(const std::string &text) {
    std::vector<std::string> out;
    bool in_program = false;
    for (std::string line : fx_text_lines(text)) {
        line.erase(0, line.find_first_not_of(' '));
        if (line == "vs.1.1" || line == "vs.2.x") {
            in_program = true;
            continue;
        }
        if (!in_program) continue;
        if (line == "};") break;
        if (line.compare(0, 4, "dcl_") == 0) continue;
        out.push_back(line);
    }
    return out;
}
