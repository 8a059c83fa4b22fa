// Test support for the effect compiler: compiling a script into its effect
// text, and cutting the text into lines.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_script.h"

// Caps words of the four device profiles.
constexpr int32_t FX_TEST_CAPS_BASIC = 0;
constexpr int32_t FX_TEST_CAPS_DOT3 = FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3;
constexpr int32_t FX_TEST_CAPS_PS14 = FX_TEST_CAPS_DOT3 | FX_CAPS_PS14;
constexpr int32_t FX_TEST_CAPS_PS20 = FX_TEST_CAPS_PS14 | FX_CAPS_PS20;

// A context made and reset for a compile, released with the holder.
struct FxTestContext {
    EffectCompiler *ctx = new EffectCompiler;
    FxTestContext() {
        fx_context_new(ctx);
        fx_context_reset(ctx);
    }
    ~FxTestContext() {
        fx_context_release(ctx);
        delete ctx;
    }
    FxTestContext(const FxTestContext &) = delete;
    FxTestContext &operator=(const FxTestContext &) = delete;
};

// A script compiled for the caps word, and its effect text.
struct FxCompiled : FxTestContext {
    std::string text;
    uint8_t states_parsed = 0;
    FxCompiled(const char *script, int32_t caps) {
        states_parsed = fx_compile_script(ctx, script, caps);
        char *joined = fx_effect_text(ctx);
        text = joined;
        free(joined);
    }
};

// Built-in scripts whose only techniques need pixel shader 2.0.
inline bool fx_builtin_needs_model2(const char *name) {
    return strcmp(name, "reflection") == 0 || strcmp(name, "bump_envmap") == 0;
}

// The context's lines as they stand, without indentation.
inline std::vector<std::string> fx_context_lines(const EffectCompiler *ctx) {
    std::vector<std::string> out;
    for (const ListNode<FxLine> *node = ctx->lines.first; node; node = node->next)
        out.push_back(node->value.text);
    return out;
}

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
