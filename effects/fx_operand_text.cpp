// Operand and expression text routines of the code generator.
#include "effects/fx_operand_text.h"

#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"

// Each buffer has n + 1 bytes, so either side fits wherever the split falls. For "a*(b-c)+d" the
// "-" comes first but leaves "a*(b" unbalanced, so the "+" is taken: "a*(b-c)", "d" and result 2.
int32_t fx_split_terms(EffectCompiler *ctx, const char *text, const char **left,
                       const char **right) {
    size_t n = strlen(text);
    char *left_text = fx_scratch_alloc(ctx, n + 1);
    char *right_text = fx_scratch_alloc(ctx, n + 1);
    *left = left_text;
    *right = right_text;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c != '-' && c != '+') continue;
        memcpy(left_text, text, i);
        left_text[i] = 0;
        // The count n - i carries the terminator along with the right side.
        memcpy(right_text, text + i + 1, n - i);
        if (text_check_nesting(left_text) && text_check_nesting(right_text)) return c == '-' ? 1 : 2;
    }
    // A rejected attempt leaves its pieces in the buffers, so both are emptied before reporting no
    // split.
    left_text[0] = 0;
    right_text[0] = 0;
    return 0;
}

int32_t fx_split_arguments(EffectCompiler *ctx, const char *text, const char **out,
                           int32_t capacity) {
    int32_t count = 0;
    const char *p = text;
    // Nesting is not looked at, so a comma inside parentheses cuts as well. "a,,b" gives "a", ""
    // and "b".
    while (*p) {
        const char *comma = strchr(p, ',');
        size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
        if (count >= capacity) {
            fx_note_limit(ctx, "Error: more than %d arguments in '%.200s'", capacity, text);
            break;
        }
        out[count++] = fx_scratch_copy(ctx, p, length);
        p = comma ? comma + 1 : p + length;
    }
    return count;
}

const char *fx_skip_modifier(const char *text) {
    // One modifier at most is skipped: "1-r0" gives "r0".
    if (text[0] == '1' && text[1] == '-') return text + 2;
    if (text[0] == '-') return text + 1;
    return text;
}

bool fx_is_simple_operand(const char *text) {
    return strpbrk(fx_skip_modifier(text), "+-*/|(^") == nullptr;
}

bool fx_line_has_keyword(const char *text, const char *name) {
    // This is a prefix test, so "mul" also accepts a text starting with "mulx".
    return strncmp(text, name, strlen(name)) == 0;
}

const char *fx_modified_operand(EffectCompiler *ctx, int32_t mode, const char *text) {
    const char *format = mode == 1 ? "-%s" : mode == 2 ? "1-%s" : "%s";
    return fx_scratch_printf(ctx, format, text);
}

bool fx_is_output_operand(const EffectCompiler *ctx, const char *destination) {
    std::string name = fx_skip_modifier(destination);
    size_t dot = name.find('.');
    // In a relative access such as "c[4+a0.x]" the first dot lies inside the brackets, so the text
    // is looked up whole instead of being cut there.
    if (dot != std::string::npos && name.find('[') == std::string::npos) name.resize(dot);
    return fx_find_symbol(ctx, name.c_str()) != nullptr;
}

void fx_emit_pixel_line(const char line[FX_LINE_SIZE], EffectCompiler *ctx, List<FxLine> *list) {
    (void)ctx;
    list_fx_line_append(list, line);
}
