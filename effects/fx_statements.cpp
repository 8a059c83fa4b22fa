// Compiling sections statement by statement, expanding macros, and the head
// of pixel programs.
//
// Registers: named temporaries (the names a program assigns) take r0 upward
// in order of first appearance, every destination of a section being named
// before its first statement is compiled; expression temporaries of a
// statement start above them. A macro call numbers its parameters and locals
// above every temporary the calling statement holds, and the temporaries of
// its body statements above those, so none of them share a register.
#include "effects/fx_statements.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_expression.h"
#include "effects/fx_operand.h"
#include "effects/fx_operand_text.h"
#include "effects/fx_sections.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> split_statements(const char *body) {
    std::vector<std::string> out;
    std::string current;
    for (const char *p = body;; p++) {
        if (*p == 0 || is_white(*p)) {
            if (!current.empty()) out.push_back(current);
            current.clear();
            if (*p == 0) break;
            continue;
        }
        current += *p;
    }
    return out;
}

std::string destination_of(const std::string &statement) {
    return statement.substr(0, statement.find('='));
}

// A name that would become a named temporary of the pixel program.
bool becomes_temporary(EffectCompiler *ctx, const std::string &name) {
    if (name.empty() || strpbrk(name.c_str(), ".[-+*/|^(")) return false;
    if (name[0] == 'r' && name.size() > 1 && isdigit(static_cast<unsigned char>(name[1])))
        return false;
    if (list_fx_operand_find(&ctx->operand_cache, name.c_str())) return false;
    return !fx_find_pixel_constant(ctx, name.c_str()) && !fx_find_symbol(ctx, name.c_str()) &&
           !fx_find_input_alias(ctx, name.c_str());
}

bool register_in_use(EffectCompiler *ctx, const std::string &reg) {
    for (ListNode<FxOperandItem> *node = ctx->operand_cache.first; node; node = node->next)
        if (reg == node->value.entry.text) return true;
    return false;
}

// ps.1.4 samples stage n into rn. The registers of the sampled stages are
// kept from other names, and a name that receives such a sample gets that
// register, so that sampling never overwrites another live name.
void reserve_sampling_registers(EffectCompiler *ctx, const std::vector<std::string> &statements) {
    for (const std::string &statement : statements) {
        size_t equals = statement.find('=');
        if (equals == std::string::npos || statement.compare(equals + 1, 7, "sample(") != 0) continue;
        const char *digits = statement.c_str() + equals + 8;
        if (*digits < '1' || *digits > '5' || digits[1] != ',') continue;
        int32_t stage = *digits - '0';
        std::string reg = "r" + std::to_string(stage);
        std::string name = destination_of(statement);
        if (becomes_temporary(ctx, name) && !register_in_use(ctx, reg)) {
            list_fx_operand_append(&ctx->operand_cache, name.c_str(),
                                   fx_operand_entry(FX_OPERAND_TEMPORARY, reg.c_str()));
        }
        ctx->reserved_registers |= 1u << stage;
    }
}

// True, with the message, once the compile's macro expansions have made all
// the lines they may.
bool macro_lines_spent(EffectCompiler *ctx, const FxMacro *macro) {
    if (ctx->macro_lines < FX_MACRO_MAX_LINES) return false;
    fx_note_limit(ctx, "Error: %s: macro expansions make more than %d lines", macro->name, FX_MACRO_MAX_LINES);
    return true;
}

}  // namespace

void fx_compile_section(EffectCompiler *ctx, const char *body, List<FxLine> *list) {
    ctx->in_macro = 0;
    ctx->current_lines = list;
    std::vector<std::string> statements = split_statements(body);
    if (ctx->pixel_program && !ctx->model2) reserve_sampling_registers(ctx, statements);
    for (const std::string &statement : statements) {
        fx_scratch_restart(ctx);
        ctx->a0_index = nullptr;
        if (statement.find('=') == std::string::npos) continue;
        fx_format_operand(ctx, destination_of(statement).c_str());
    }
    for (const std::string &statement : statements) {
        fx_scratch_restart(ctx);
        fx_compile_line(ctx, statement.c_str(), list);
    }
    fx_scratch_restart(ctx);
}

void fx_compile_line(EffectCompiler *ctx, const char *statement_in, List<FxLine> *list) {
    std::string statement = statement_in;
    std::string compact;
    for (char c : statement)
        if (c != ' ' && c != '\t') compact += c;
    size_t equals = compact.find('=');
    if (equals == std::string::npos) {
        // A dependent sample may already have written the marker.
        if (!ctx->model2 && compact == "phase") fx_mark_phase(ctx, list);
        return;
    }
    const char *dest = fx_scratch_copy(ctx, compact.c_str(), equals);
    const char *expression = fx_scratch_printf(ctx, "%s", compact.c_str() + equals + 1);
    ctx->dst_is_read = strstr(expression, dest) != nullptr || fx_is_output_operand(ctx, dest);
    if (!ctx->in_macro) ctx->a0_index = nullptr;
    const char *d = fx_format_operand(ctx, dest);
    int32_t base = ctx->in_macro ? ctx->macro_temp_base : ctx->temp_base;
    ctx->temp_next = base;
    const char *value = fx_compile_statement(ctx, expression, d, list);
    ctx->temp_next = base;
    if (strcmp(value, d) != 0) fx_line_appendf(ctx, list, "mov %s,%s", d, value);
}

const char *fx_expand_macro(const FxMacro *macro, EffectCompiler *ctx, const char *arguments,
                            List<FxLine> *list) {
    if (ctx->macro_depth >= FX_MACRO_MAX_DEPTH) {
        fx_note_limit(ctx, "Error: %s: macro calls nested more than %d deep", macro->name,
                      FX_MACRO_MAX_DEPTH);
        return "null";
    }
    if (macro_lines_spent(ctx, macro)) return "null";
    ctx->macro_lines++;
    ctx->macro_depth++;
    char *formal_texts[FX_MACRO_MAX_PARAMS];
    char *actual_texts[FX_MACRO_MAX_PARAMS];
    int32_t formals = fx_split_macro_operands(macro->params, formal_texts, FX_MACRO_MAX_PARAMS);
    int32_t actuals = fx_split_macro_operands(arguments, actual_texts, FX_MACRO_MAX_PARAMS);
    if (formals < 0 || actuals < 0) {
        fx_note_limit(ctx, "Error: %s: more than %d arguments", macro->name, FX_MACRO_MAX_PARAMS);
        formals = formals < 0 ? 0 : formals;
        actuals = actuals < 0 ? 0 : actuals;
    }
    if (formals != actuals)
        fx_note_limit(ctx, "Error: %s takes %d arguments, not %d", macro->name, formals, actuals);

    // The arguments are resolved in the caller's scope.
    const char *actual[FX_MACRO_MAX_PARAMS];
    for (int32_t i = 0; i < actuals; i++) {
        actual[i] = fx_resolve_argument(ctx, actual_texts[i], list);
        free(actual_texts[i]);
    }

    uint8_t saved_in_macro = ctx->in_macro;
    uint8_t saved_dst_is_read = ctx->dst_is_read;
    int32_t saved_temp_base = ctx->macro_temp_base;
    List<FxOperandItem> saved_cache = ctx->macro_operand_cache;
    list_init(&ctx->macro_operand_cache);
    ctx->in_macro = 1;
    ctx->current_lines = list;

    // Parameters are the macro's own names, whatever the caller calls its
    // variables: each takes a fresh temporary.
    const char *formal[FX_MACRO_MAX_PARAMS];
    for (int32_t i = 0; i < formals; i++) {
        const char *reg = fx_new_temp(ctx);
        list_fx_operand_append(&ctx->macro_operand_cache, formal_texts[i],
                               fx_operand_entry(FX_OPERAND_TEMPORARY, reg));
        formal[i] = reg;
        free(formal_texts[i]);
    }
    for (int32_t i = 0; i < formals && i < actuals; i++)
        fx_line_appendf(ctx, list, "mov %s,%s", formal[i], actual[i]);

    // The body's destinations take their registers before any statement is
    // compiled; the statements' temporaries start above all of them.
    std::vector<std::string> statements = split_statements(macro->body);
    for (const std::string &statement : statements)
        if (statement.find('=') != std::string::npos)
            fx_format_operand(ctx, destination_of(statement).c_str());
    ctx->macro_temp_base = ctx->temp_next;

    const char *value = nullptr;
    for (const std::string &statement : statements) {
        if (macro_lines_spent(ctx, macro)) break;
        if (statement.find('=') != std::string::npos)
            fx_compile_line(ctx, statement.c_str(), list);
        else
            value = fx_format_operand(ctx, statement.c_str());
    }
    if (!value) {
        fx_note_limit(ctx, "Error: %s has no value", macro->name);
        value = "null";
    }

    // The locals (the value among them) stay taken until the calling statement ends.
    ctx->temp_next = ctx->macro_temp_base;
    list_clear(&ctx->macro_operand_cache);
    ctx->macro_operand_cache = saved_cache;
    ctx->macro_temp_base = saved_temp_base;
    ctx->in_macro = saved_in_macro;
    ctx->dst_is_read = saved_dst_is_read;
    ctx->macro_depth--;
    return value;
}

void fx_mark_phase(EffectCompiler *ctx, List<FxLine> *list) {
    if (ctx->phase_done) return;
    fx_line_appendf(ctx, list, "phase");
    ctx->phase_done = 1;
}

void fx_pixel_prologue(EffectCompiler *ctx, int32_t presence) {
    List<FxLine> *lines = &ctx->lines;
    for (const char *line : {"PixelShader =", "asm", "{"}) fx_line_appendf(ctx, lines, "%s", line);
    fx_line_appendf(ctx, lines, "%s", ctx->model2 ? "ps.2.x" : "ps.1.4");
    fx_line_appendf(ctx, lines, "%s", "");
    fx_operand_cache_clear(ctx);
    ctx->reserved_registers = 0;
    fx_scratch_restart(ctx);
    fx_format_operand(ctx, "Out");
    ctx->temp_next = ctx->temp_base;
    if (ctx->model2) {
        fx_output_alias_append(ctx, "Depth", "oDepth");
        ctx->phase_done = 1;
    } else {
        ctx->phase_done = 0;
    }
    // Every constant register the model has is defined: c0 to c7 in ps.1.4,
    // c0 to c31 in ps.2.x.
    int32_t defined = ctx->model2 ? 32 : 8;
    for (int32_t i = 0; i < defined && i < ctx->ps_const_count && i < FX_MAX_PIXEL_CONSTANTS; i++)
        if (ctx->ps_const_names[i] && ctx->ps_const_values[i])
            fx_line_appendf(ctx, lines, "def  c%d, %s", i, ctx->ps_const_values[i]);
    fx_line_appendf(ctx, lines, "%s", "");
    if (!ctx->model2) return;
    static const char *const inputs[] = {"v0", "v1", "t0", "t1", "t2", "t3", "t4"};
    static const int32_t bits[] = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400};
    for (int i = 0; i < 7; i++)
        if (presence & bits[i]) fx_line_appendf(ctx, lines, "dcl %s", inputs[i]);
    fx_line_appendf(ctx, lines, "%s", "");
    for (int32_t s = 0; s < ctx->texture_count && s < FX_MAX_TEXTURES; s++)
        fx_line_appendf(ctx, lines, "dcl_2d s%d", s);
    fx_line_appendf(ctx, lines, "%s", "");
}
