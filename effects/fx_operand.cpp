// Resolving operand names into registers.
//
// Lookup order outside a macro body: the pass's operand cache, the constants
// (pixel constants in the [SHADER] program, vertex defines elsewhere), the
// output aliases, the input aliases, and otherwise a new named temporary.
// Inside a macro body, the names first met there come first and live in their
// own cache; new ones take expression temporaries.
#include "effects/fx_operand.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "effects/fx_expression.h"
#include "effects/fx_operand_text.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"

namespace {

struct NamedScalar {
    const char *name;
    const char *replacement;
};

const NamedScalar named_scalars[] = {
    {"SCALAR_1DIV3", "trigo_cst3.x"}, {"SCALAR_1DIV5", "trigo_cst4.y"},
    {"SCALAR_1DIV10", "trigo_cst3.w"}, {"SCALAR_1DIV4", "trigo_cst4.w"},
    {"SCALAR_HALF", "trigo_cst2.w"},  {"SCALAR_ZERO", "trigo_cst.x"},
    {"SCALAR_ONE", "trigo_cst.z"},    {"SCALAR_PI", "trigo_cst.w"},
};

// Keys longer than a cache key can hold are cut; such names are recorded as
// a capacity failure, since two long names could then share a register.
std::string cache_key(EffectCompiler *ctx, const std::string &name) {
    if (name.size() < FX_OPERAND_KEY_SIZE) return name;
    fx_note_limit(ctx, "Error: name longer than %d characters", FX_OPERAND_KEY_SIZE - 1);
    return name.substr(0, FX_OPERAND_KEY_SIZE - 1);
}

// Modifier: 0 plain, 1 negated ("-"), 2 complemented ("1-").
int32_t split_modifier(const char **text) {
    if ((*text)[0] == '1' && (*text)[1] == '-') {
        *text += 2;
        return 2;
    }
    if ((*text)[0] == '-') {
        *text += 1;
        return 1;
    }
    return 0;
}

const char *apply_modifier(EffectCompiler *ctx, int32_t mode, const std::string &text) {
    return fx_modified_operand(ctx, mode, text.c_str());
}

// "r" followed by decimal digits and nothing else before an optional ".":
// a temporary register written directly.
bool written_temporary(const char *text, int32_t *reg) {
    if (text[0] != 'r' || !isdigit(static_cast<unsigned char>(text[1]))) return false;
    const char *p = text + 1;
    long value = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        if (value > 999) return false;
        p++;
    }
    if (*p != 0 && *p != '.') return false;
    *reg = static_cast<int32_t>(value);
    return true;
}

// The position of the "]" that matches the "[" at open, or npos.
size_t matching_bracket(const std::string &text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); i++) {
        if (text[i] == '[') depth++;
        if (text[i] == ']' && --depth == 0) return i;
    }
    return std::string::npos;
}

// Loads a0.x from a one-component source (mova in shader model 2).
void load_a0(EffectCompiler *ctx, const char *source) {
    fx_line_appendf(ctx, ctx->current_lines, "%s a0.x,%s", ctx->model2 ? "mova" : "mov", source);
}

// Compiles or formats the index of a relative access and loads a0.x with it.
// Returns the index operand.
const char *load_address(EffectCompiler *ctx, const std::string &index) {
    const char *operand;
    if (fx_is_simple_operand(index.c_str())) {
        operand = fx_format_operand(ctx, index.c_str());
    } else {
        // The index register stays taken until the statement ends, so that a0.x
        // can be loaded from it again later in the statement.
        const char *reg = fx_scratch_printf(ctx, "r%d", fx_next_temp_register(ctx));
        operand = fx_compile_statement(ctx, index.c_str(), reg, ctx->current_lines);
    }
    operand = fx_component(ctx, operand, 'x');
    load_a0(ctx, operand);
    return operand;
}

// The register text (without suffix) of a name. Inside a macro body the
// names first met there come first, constants are always vertex defines, and
// a new name takes an expression temporary kept in the macro's own cache.
std::string resolve(EffectCompiler *ctx, const std::string &name) {
    const bool macro = ctx->in_macro;
    const std::string key = cache_key(ctx, name);
    if (macro) {
        ListNode<FxOperandItem> *node = list_fx_operand_find(&ctx->macro_operand_cache, key.c_str());
        if (node) return node->value.entry.text;
    }
    if (ListNode<FxOperandItem> *node = list_fx_operand_find(&ctx->operand_cache, key.c_str()))
        return node->value.entry.text;
    auto remember = [&key](List<FxOperandItem> *cache, int32_t kind, const std::string &text) {
        list_fx_operand_append(cache, key.c_str(), fx_operand_entry(kind, text.c_str()));
        return text;
    };
    bool found = ctx->pixel_program && !macro ? fx_find_pixel_constant(ctx, name.c_str()) != nullptr
                                              : fx_find_define(ctx, name.c_str()) != nullptr;
    if (found) {
        std::string reg = "c" + std::to_string(ctx->found_index);
        return remember(&ctx->operand_cache, FX_OPERAND_CONSTANT, reg);
    }
    if (const AliasEntry *alias = fx_find_symbol(ctx, name.c_str()))
        return remember(&ctx->operand_cache, FX_OPERAND_OUTPUT, alias->reg);
    if (const AliasEntry *alias = fx_find_input_alias(ctx, name.c_str()))
        return remember(&ctx->operand_cache, FX_OPERAND_INPUT, alias->reg);
    int32_t reg = name == "ifelse" ? FX_IFELSE_REGISTER
                  : macro          ? fx_next_temp_register(ctx)
                                   : fx_next_named_register(ctx);
    return remember(macro ? &ctx->macro_operand_cache : &ctx->operand_cache, FX_OPERAND_TEMPORARY,
                    "r" + std::to_string(reg));
}

const char *format(EffectCompiler *ctx, const char *text_in, bool matrix) {
    const char *text = text_in;
    int32_t mode = split_modifier(&text);
    std::string operand = text;
    for (const NamedScalar &scalar : named_scalars)
        if (operand == scalar.name) operand = scalar.replacement;

    int32_t written;
    if (written_temporary(operand.c_str(), &written)) {
        size_t dot = operand.find('.');
        std::string suffix = dot == std::string::npos ? "" : operand.substr(dot);
        return apply_modifier(ctx, mode, "r" + std::to_string(written) + suffix);
    }

    std::string name = operand, suffix;
    size_t dot = operand.find('.');
    if (dot != std::string::npos && operand.find('[') == std::string::npos) {
        name = operand.substr(0, dot);
        suffix = operand.substr(dot);
    }

    bool relative = false;
    const char *index_operand = nullptr;
    size_t open = name.find('[');
    if (open != std::string::npos) {
        size_t close = matching_bracket(name, open);
        std::string index = name.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                              : close - open - 1);
        std::string base = name.substr(0, open);
        std::string after = close == std::string::npos ? "" : name.substr(close + 1);
        if (!index.empty() && text_is_all_digits(index.c_str())) {
            name = base + std::to_string(strtol(index.c_str(), nullptr, 10));
        } else {
            index_operand = load_address(ctx, index);
            name = base + "0";
            relative = true;
        }
        size_t after_dot = after.find('.');
        if (after_dot != std::string::npos) suffix = after.substr(after_dot);
    }

    std::string resolved = resolve(ctx, name);
    std::string result;
    if (relative && resolved.size() > 1 && resolved[0] == 'c') {
        result = "c[" + resolved.substr(1) + "+a0.x]";
        // a0.x has one value per instruction: a second relative access in a
        // statement whose a0.x already serves another index is copied into a
        // temporary, and a0.x gets its earlier index back.
        const char *earlier = ctx->a0_index;
        if (!matrix && earlier && strcmp(earlier, index_operand) != 0) {
            std::string copy = "r" + std::to_string(fx_next_temp_register(ctx));
            fx_line_appendf(ctx, ctx->current_lines, "mov %s,%s", copy.c_str(), result.c_str());
            load_a0(ctx, earlier);
            result = copy;
        } else {
            ctx->a0_index = index_operand;
        }
    } else {
        result = resolved;
    }
    return apply_modifier(ctx, mode, result + suffix);
}

bool is_component(char c) { return strchr("xyzwrgba", c) != nullptr && c != 0; }

int component_index(char c) {
    switch (c) {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        default: return 3;
    }
}

// The operand's swizzle expanded to four components ("xyzw" when it has none;
// a short swizzle repeats its last component, as the assembler reads it).
std::string full_swizzle(const char *suffix) {
    std::string letters = suffix[0] == '.' ? suffix + 1 : "";
    if (letters.empty()) return "xyzw";
    std::string out;
    for (int i = 0; i < 4; i++) {
        char c = letters[static_cast<size_t>(i) < letters.size() ? i : letters.size() - 1];
        out += "xyzw"[component_index(c)];
    }
    return out;
}

bool is_swizzle_text(const char *suffix) {
    if (suffix[0] != '.' || !suffix[1]) return false;
    for (const char *p = suffix + 1; *p; p++)
        if (!is_component(*p)) return false;
    return strlen(suffix + 1) <= 4;
}

}  // namespace

FxOperandEntry fx_operand_entry(int32_t kind, const char *text) {
    FxOperandEntry entry{};
    entry.kind = kind;
    strncpy(entry.text, text, FX_OPERAND_TEXT_SIZE - 1);
    entry.flag = kind == FX_OPERAND_CONSTANT ? 0 : 1;
    return entry;
}

ListNode<FxOperandItem> *list_fx_operand_append(List<FxOperandItem> *list, const char *key,
                                                const FxOperandEntry &entry) {
    FxOperandItem item{};
    item.entry = entry;
    strncpy(item.key, key, FX_OPERAND_KEY_SIZE - 1);
    return list_append(list, item);
}

ListNode<FxOperandItem> *list_fx_operand_find(List<FxOperandItem> *list, const char *key) {
    for (ListNode<FxOperandItem> *node = list->first; node; node = node->next)
        if (strcmp(node->value.key, key) == 0) return node;
    return nullptr;
}

const char *fx_format_operand(EffectCompiler *ctx, const char *text) {
    return format(ctx, text, false);
}

const char *fx_format_matrix_operand(EffectCompiler *ctx, const char *text) {
    return format(ctx, text, true);
}

const char *fx_operand_suffix(const char *operand) {
    // The swizzle follows the register: after a closing "]" when there is one.
    const char *close = strrchr(operand, ']');
    const char *dot = strchr(close ? close : operand, '.');
    return dot ? dot : operand + strlen(operand);
}

const char *fx_operand_register(EffectCompiler *ctx, const char *operand) {
    const char *suffix = fx_operand_suffix(operand);
    return fx_scratch_copy(ctx, operand, static_cast<size_t>(suffix - operand));
}

const char *fx_swizzled(EffectCompiler *ctx, const char *operand, const char *swizzle) {
    const char *suffix = fx_operand_suffix(operand);
    if (*suffix && !is_swizzle_text(suffix))
        return fx_scratch_printf(ctx, "%s.%s", operand, swizzle);  // left for the assembler to reject
    std::string own = full_swizzle(suffix);
    std::string out;
    for (const char *p = swizzle; *p; p++) out += own[static_cast<size_t>(component_index(*p))];
    if (out == "xyzw") out.clear();
    std::string reg(operand, static_cast<size_t>(suffix - operand));
    return fx_scratch_printf(ctx, "%s%s%s", reg.c_str(), out.empty() ? "" : ".", out.c_str());
}

const char *fx_component(EffectCompiler *ctx, const char *operand, char component) {
    const char text[2] = {component, 0};
    return fx_swizzled(ctx, operand, text);
}

const char *fx_scalar_source(EffectCompiler *ctx, const char *operand, char fallback) {
    const char *suffix = fx_operand_suffix(operand);
    if (!*suffix) return fx_component(ctx, operand, fallback);
    if (!is_swizzle_text(suffix)) return fx_scratch_printf(ctx, "%s.%c", operand, fallback);
    std::string reg(operand, static_cast<size_t>(suffix - operand));
    return fx_scratch_printf(ctx, "%s.%c", reg.c_str(), suffix[strlen(suffix) - 1]);
}

const char *fx_negated(EffectCompiler *ctx, const char *operand) {
    if (operand[0] == '-') return fx_scratch_printf(ctx, "%s", operand + 1);
    return fx_scratch_printf(ctx, "-%s", operand);
}

const char *fx_destination_source(EffectCompiler *ctx, const char *destination) {
    const char *suffix = fx_operand_suffix(destination);
    if (!is_swizzle_text(suffix)) return destination;
    return fx_operand_register(ctx, destination);
}

const char *fx_masked(EffectCompiler *ctx, const char *destination, const char *mask) {
    if (*fx_operand_suffix(destination)) return destination;
    return fx_scratch_printf(ctx, "%s.%s", destination, mask);
}

bool fx_same_register(const char *a, const char *b) {
    auto base = [](const char *operand) {
        const char *text = fx_skip_modifier(operand);
        return std::string(text, static_cast<size_t>(fx_operand_suffix(text) - text));
    };
    return base(a) == base(b);
}
