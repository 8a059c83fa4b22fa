// Reading an effect script: section headers, technique requirements, the
// vertex format, declarations, code and macro sections and render states.
//
// Every header and keyword is compared in capitals; names keep their case.
// The front end never stops: words outside its tables are ignored, and a
// script that exceeds a table is read as far as it fits, the failure being
// recorded in the context.
#include "effects/fx_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "effects/fx_render_states.h"
#include "effects/fx_sections.h"
#include "effects/fx_statements.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"

namespace {

// The strip works in place on a copy, leaving the word reader's text alone; the second string
// drops what remains behind the new terminator.
std::string without_white(const char *text) {
    std::string copy = text;
    text_strip_blanks_short(&copy[0]);
    return std::string(copy.c_str());
}

// The next word, stripped of white space and in capitals; false at the end.
bool next_keyword(const char *script, int32_t *position, std::string *word) {
    // Unlike the render-state reader, this one can return an empty word. Callers rely on is_header
    // being false for it and on its matching no table entry.
    const char *piece = text_next_word(script, position);
    if (!piece) return false;
    *word = without_white(piece);
    text_to_upper(&(*word)[0]);
    return true;
}

bool is_header(const std::string &word) { return !word.empty() && word[0] == '['; }

struct KeywordBit {
    const char *word;
    int32_t bit;
};

const KeywordBit requirement_words[] = {
    {"DOT3", FX_REQUIRE_DOT3},
    {"MULTITEXTURE", FX_REQUIRE_MULTITEXTURE},
    {"SHADERS", FX_REQUIRE_SHADERS},
    {"MODEL2X", FX_REQUIRE_MODEL2X},
};

const KeywordBit format_words[] = {
    {"XYZ", FX_FORMAT_XYZ},        {"NORMAL", FX_FORMAT_NORMAL}, {"DIFFUSE", FX_FORMAT_DIFFUSE},
    {"SPECULAR", FX_FORMAT_SPECULAR}, {"TEX0", FX_FORMAT_TEX0}, {"TEX1", FX_FORMAT_TEX1},
    {"TEX2", FX_FORMAT_TEX2},      {"BLEND", FX_FORMAT_BLEND},   {"MORPH", FX_FORMAT_MORPH},
};

// A word not in the table gives 0, so or-ing it into the bits changes nothing.
template <size_t N>
int32_t keyword_bit(const KeywordBit (&table)[N], const std::string &word) {
    for (const KeywordBit &row : table)
        if (word == row.word) return row.bit;
    return 0;
}

struct SectionHeader {
    const char *header;
    FxSectionKind kind;
};

const SectionHeader code_headers[] = {
    {"[POSITION]", FX_SECTION_POSITION}, {"[DIFFUSE]", FX_SECTION_DIFFUSE},
    {"[SPECULAR]", FX_SECTION_SPECULAR}, {"[MAPPING0]", FX_SECTION_MAPPING0},
    {"[MAPPING1]", FX_SECTION_MAPPING1}, {"[MAPPING2]", FX_SECTION_MAPPING2},
    {"[MAPPING3]", FX_SECTION_MAPPING3}, {"[MAPPING4]", FX_SECTION_MAPPING4},
    {"[SHADER]", FX_SECTION_SHADER},
};

// Before the first [TECHNIQUE] the index is 0, and that header also leads to index 0. Sections
// placed ahead of it therefore belong to the first technique.
int32_t current_technique(const FxFrontEnd *fe) {
    return fe->technique_count > 0 ? fe->technique_count - 1 : 0;
}

// Reads words of a [TECHNIQUE] or [VERTEXFORMAT] section up to the next
// header, or-ing the bits of the words of the table. Returns true when a
// header ended the section, false at the end of the script.
template <size_t N>
bool read_keyword_bits(const char *script, int32_t *position, const KeywordBit (&table)[N],
                       int32_t *bits) {
    std::string word;
    for (;;) {
        // The position is saved before each word so that a header can be given back; the main loop
        // of fx_read_script then reads it again and dispatches it.
        int32_t before = *position;
        if (!next_keyword(script, position, &word)) return false;
        if (is_header(word)) {
            *position = before;
            return true;
        }
        *bits |= keyword_bit(table, word);
    }
}

void read_technique(const char *script, int32_t *position, EffectCompiler *ctx, FxFrontEnd *fe) {
    int32_t bits = 0;
    // A technique beyond the table raises a flag instead of the count. While it is set, bodies,
    // render states and pass counts are discarded, so they cannot land in the last technique that
    // did fit.
    if (fe->technique_count >= FX_MAX_TECHNIQUES) {
        fe->technique_dropped = 1;
        fx_note_limit(ctx, "Error: more than %d techniques", FX_MAX_TECHNIQUES);
    } else {
        fe->technique_dropped = 0;
        fe->technique_count++;
    }
    // Sections that follow without a [PASSn] header go to pass 0, whichever pass the previous
    // technique ended in.
    fe->pass_index = 0;
    read_keyword_bits(script, position, requirement_words, &bits);
    if (!fe->technique_dropped) fe->requirements[fe->technique_count - 1] = bits;
}

// One format serves the whole script: each [VERTEXFORMAT] section replaces the one before it, and
// a section cut off by the end of the script leaves the format at 0.
void read_vertex_format(const char *script, int32_t *position, FxFrontEnd *fe) {
    fe->vertex_format = 0;
    int32_t bits = 0;
    // Only a section closed by a header takes effect.
    if (read_keyword_bits(script, position, format_words, &bits)) fe->vertex_format = bits;
}

// MATRIX or VECTOR: one parameter, or name[k] for the k parameters name0 to name(k-1).
void declare_parameters(EffectCompiler *ctx, const std::string &text, int32_t type) {
    // "m[3]" declares m0, m1 and m2, while "m[0]" declares nothing and raises no error.
    size_t open = text.find('[');
    if (open == std::string::npos) {
        fx_define_append(ctx, fx_heap_copy(text.c_str()), type);
        return;
    }
    std::string name = text.substr(0, open);
    const char *contents = text_bracket_contents(text.c_str());
    std::string count_text = contents ? contents : "";
    // The limit of six digits keeps the count at 999999 or less, well within the range of strtol's
    // result.
    if (count_text.empty() || !text_is_all_digits(count_text.c_str()) || count_text.size() > 6) {
        fx_note_limit(ctx, "Error: DEFINES: bad array size in '%.200s'", text.c_str());
        return;
    }
    long count = strtol(count_text.c_str(), nullptr, 10);
    for (long i = 0; i < count; i++) {
        std::string element = name + std::to_string(i);
        // The first element that cannot be added ends the loop; those added before it stay
        // declared.
        if (!fx_define_append(ctx, fx_heap_copy(element.c_str()), type)) return;
    }
}

// CONST and PSCONST: name=x,y,z,w, or a bare name whose own text is parsed
// as the values (so a name that begins with a letter is the zero vector).
void split_constant(const std::string &text, std::string *name, float values[4]) {
    // Without "=", find gives npos and substr then returns the whole text as the name. "k=1,2"
    // gives the name "k" and the values 1, 2, 0, 0.
    size_t equals = text.find('=');
    *name = text.substr(0, equals);
    std::string numbers = equals == std::string::npos ? text : text.substr(equals + 1);
    fx_parse_vec4(numbers.c_str(), values);
}

void declare(EffectCompiler *ctx, const std::string &type, const std::string &text) {
    float values[4];
    std::string name;
    if (type == "MATRIX") {
        declare_parameters(ctx, text, FX_DEFINE_MATRIX);
    } else if (type == "VECTOR") {
        declare_parameters(ctx, text, FX_DEFINE_VECTOR);
    } else if (type == "DWORD") {
        fx_define_append(ctx, fx_heap_copy(text.c_str()), FX_DEFINE_DWORD);
    } else if (type == "CONST") {
        split_constant(text, &name, values);
        // The value is set by name, so it is done only once the name has been added.
        if (fx_define_append(ctx, fx_heap_copy(name.c_str()), FX_DEFINE_VECTOR))
            fx_define_set_value(ctx, name.c_str(), fx_vertex_value_text(values));
    } else if (type == "PSCONST") {
        split_constant(text, &name, values);
        if (fx_pixel_constant_append(ctx, fx_heap_copy(name.c_str())))
            fx_pixel_constant_set_value(ctx, name.c_str(), fx_pixel_value_text(values));
    } else if (type == "TEXTURE") {
        fx_texture_append(ctx, fx_heap_copy(text.c_str()));
    }
}

bool is_declaration_type(const std::string &word) {
    return word == "MATRIX" || word == "VECTOR" || word == "DWORD" || word == "CONST" ||
           word == "PSCONST" || word == "TEXTURE";
}

void read_defines(const char *script, int32_t *position, EffectCompiler *ctx) {
    std::string type;
    for (;;) {
        // The type word is in capitals, but the declaration after it is read as a statement and
        // keeps its case, since names are case-sensitive.
        int32_t before = *position;
        if (!next_keyword(script, position, &type)) return;
        if (is_header(type)) {
            *position = before;
            return;
        }
        // Any other word is skipped on its own; the next word is a type word again.
        if (!is_declaration_type(type)) continue;
        int32_t start = *position;
        const char *piece = text_next_statement(script, position);
        if (!piece) return;
        // The reader's buffer has a fixed size, so a cut declaration shows as a piece shorter than
        // the span of script passed over, not counting the ";". The comparison must use the piece
        // before its white space is removed, or each blank would look like a cut.
        size_t read = static_cast<size_t>(*position - start);
        if (read > 0 && script[*position - 1] == ';') read--;
        if (strlen(piece) < read) {
            fx_note_limit(ctx, "Error: DEFINES: declaration longer than %d characters",
                          TEXT_TOKEN_BUFFER_SIZE - 1);
            continue;
        }
        declare(ctx, type, without_white(piece));
    }
}

// The body is owned here from the call on: it is either freed or kept in its slot until
// fx_front_end_free. A section repeated within a pass replaces the earlier body.
void store_body(FxFrontEnd *fe, FxSectionKind kind, char *body) {
    if (fe->technique_dropped) {
        free(body);
        return;
    }
    char *&slot = fe->bodies[kind][current_technique(fe)][fe->pass_index];
    free(slot);
    slot = body;
}

void read_render_states(const char *script, int32_t *position, EffectCompiler *ctx,
                        FxFrontEnd *fe) {
    // Starting from a reset block means that a second [RENDER_STATE] in the same pass replaces the
    // first one entirely instead of adding to it.
    fx_rs_block_reset(&ctx->rs_block);
    uint8_t parsed = fx_parse_render_state(script, position, ctx);
    // Success never returns once lost. After one failed section, later ones are still parsed, to
    // move the position past them, but their states are not stored.
    fe->rs_success = fe->rs_success && parsed;
    if (!fe->rs_success) {
        memcpy(ctx->rs_error, ctx->rs_parse_error, sizeof ctx->rs_error);
        return;
    }
    if (fe->technique_dropped) return;
    // The whole block is copied, so resetting rs_block for the next section does not touch the
    // stored pass.
    ctx->pass_states[FX_MAX_PASSES * current_technique(fe) + fe->pass_index] = ctx->rs_block;
}

void handle_header(const char *script, int32_t *position, EffectCompiler *ctx, FxFrontEnd *fe,
                   const std::string &header) {
    if (header == "[TECHNIQUE]") {
        read_technique(script, position, ctx, fe);
        return;
    }
    // The size is tested first, so the fixed indexes exist. "[PASS2]" selects pass 2; "[PASS4]"
    // matches nothing here and is ignored like any unknown header.
    if (header.size() == 7 && header.compare(0, 5, "[PASS") == 0 && header[6] == ']' &&
        header[5] >= '0' && header[5] <= '3') {
        fe->pass_index = header[5] - '0';
        return;
    }
    if (header == "[VERTEXFORMAT]") {
        read_vertex_format(script, position, fe);
        return;
    }
    if (header == "[DEFINES]") {
        read_defines(script, position, ctx);
        return;
    }
    // The table's spelling has to be in capitals, since the header has already been converted.
    for (const SectionHeader &code : code_headers) {
        if (header == code.header) {
            store_body(fe, code.kind, fx_read_code_section(script, position, ctx));
            return;
        }
    }
    if (header == "[MACROS]") {
        // The body is freed right after registration, so fx_register_macros must not keep pointers
        // into it.
        char *body = fx_read_macro_section(script, position, ctx);
        fx_register_macros(ctx, body);
        free(body);
        return;
    }
    if (header == "[RENDER_STATE]") read_render_states(script, position, ctx, fe);
}

}  // namespace

// Missing or unreadable components stay 0 and those after the fourth are ignored: "1,,3" gives 1,
// 0, 3, 0. Cutting each piece at its comma matters, because sscanf would skip white space but not
// an empty component.
void fx_parse_vec4(const char *text, float out[4]) {
    for (int i = 0; i < 4; i++) out[i] = 0.0f;
    const char *p = text;
    for (int i = 0; i < 4 && *p; i++) {
        const char *comma = strchr(p, ',');
        std::string piece = comma ? std::string(p, static_cast<size_t>(comma - p)) : std::string(p);
        float value;
        if (sscanf(piece.c_str(), "%f", &value) == 1) out[i] = value;
        if (!comma) break;
        p = comma + 1;
    }
}

void fx_read_script(EffectCompiler *ctx, const char *script, FxFrontEnd *fe) {
    // The structure is cleared without freeing anything, so one that still holds bodies must go
    // through fx_front_end_free first. The null slots let store_body free whatever it replaces.
    memset(static_cast<void *>(fe), 0, sizeof *fe);
    fe->rs_success = 1;
    ctx->model2 = 0;
    fx_pixel_constants_clear(ctx);
    int32_t position = 0;
    std::string word;
    for (;;) {
        if (!next_keyword(script, &position, &word)) break;
        // The count is raised before the word is handled, so it covers the pass that was current
        // when the word was met. A script with only [PASS2] and a section after it counts three
        // passes, two of them empty; a [PASSn] header that ends the script adds none.
        if (!fe->technique_dropped) {
            int32_t &passes = fe->pass_counts[current_technique(fe)];
            if (passes < fe->pass_index + 1) passes = fe->pass_index + 1;
        }
        if (is_header(word)) handle_header(script, &position, ctx, fe, word);
    }
}

// Only the bodies are released. Flags and counts stay readable, and the nulled slots allow a
// second call.
void fx_front_end_free(FxFrontEnd *fe) {
    for (auto &kind : fe->bodies)
        for (auto &technique : kind)
            for (char *&body : technique) {
                free(body);
                body = nullptr;
            }
}

void fx_write_declarations(EffectCompiler *ctx) {
    fx_append_builtin_constants(ctx);
    for (const char *name : ctx->texture_names)
        if (name) fx_line_appendf(ctx, &ctx->lines, "TEXTURE %s;", name);
    for (int32_t i = 0; i < ctx->vs_const_next && i < FX_MAX_REGISTERS; i++) {
        const char *name = ctx->vs_define_names[i];
        // A define that already has a value text is left out here; the lines written are for
        // parameters without one.
        if (!name || ctx->vs_const_values[i]) continue;
        switch (ctx->vs_define_types[i]) {
            case FX_DEFINE_MATRIX: fx_line_appendf(ctx, &ctx->lines, "MATRIX %s;", name); break;
            case FX_DEFINE_VECTOR: fx_line_appendf(ctx, &ctx->lines, "VECTOR %s;", name); break;
            case FX_DEFINE_DWORD: fx_line_appendf(ctx, &ctx->lines, "DWORD %s;", name); break;
            default: break;
        }
    }
}

// Techniques are tried in script order and the first match wins, so the more demanding ones should
// come first. One without requirements always qualifies and would hide those after it.
int32_t fx_choose_technique(const FxFrontEnd *fe, int32_t caps) {
    static const int32_t needs[][2] = {
        {FX_REQUIRE_MODEL2X, FX_CAPS_PS20},
        {FX_REQUIRE_SHADERS, FX_CAPS_PS14},
        {FX_REQUIRE_MULTITEXTURE, FX_CAPS_MULTITEXTURE},
        {FX_REQUIRE_DOT3, FX_CAPS_DOT3},
    };
    for (int32_t t = 0; t < fe->technique_count && t < FX_MAX_TECHNIQUES; t++) {
        bool qualifies = true;
        // Each requirement bit has its own capability bit. With FX_CAPS_DOT3 alone, a technique
        // asking for DOT3 qualifies, while one asking for DOT3 and SHADERS does not.
        for (const auto &need : needs)
            if ((fe->requirements[t] & need[0]) && !(caps & need[1])) qualifies = false;
        if (qualifies) return t;
    }
    return -1;
}

// The index is used unchecked, so this must not be called with the -1 of fx_choose_technique. It
// has to come before code that tests ctx->model2.
void fx_record_technique(EffectCompiler *ctx, const FxFrontEnd *fe, int32_t technique) {
    ctx->technique = technique;
    ctx->model2 = (fe->requirements[technique] & FX_REQUIRE_MODEL2X) ? 1 : 0;
    if (ctx->model2) fx_append_model2_pixel_constants(ctx);
    fx_register_aliases(ctx);
}

void fx_inherit_sections(FxFrontEnd *fe, int32_t technique) {
    if (technique < 0 || technique >= FX_MAX_TECHNIQUES) return;
    int32_t passes = fe->pass_counts[technique];
    // Going upward lets a body travel: one given only in pass 0 is copied to pass 1, then from
    // there to pass 2. A pass with its own body keeps it and hands that one on.
    for (int32_t p = 1; p < passes && p < FX_MAX_PASSES; p++) {
        for (int32_t kind = 0; kind < FX_VERTEX_SECTION_COUNT; kind++) {
            char *&body = fe->bodies[kind][technique][p];
            const char *earlier = fe->bodies[kind][technique][p - 1];
            // A copy is needed because fx_front_end_free frees each slot on its own; a shared
            // pointer would be freed twice.
            if (!body && earlier) body = fx_heap_copy(earlier);
        }
    }
}

// The table is indexed by section kind, so its order must follow FxSectionKind. With kinds 0 and 3
// present the word is 0x4 | 0x40 = 0x44. Inherited bodies count, as fx_inherit_sections has run by
// then.
int32_t fx_section_presence(const FxFrontEnd *fe, int32_t technique, int32_t pass) {
    static const int32_t bits[FX_VERTEX_SECTION_COUNT] = {0x4,  0x10,  0x20,  0x40,
                                                         0x80, 0x100, 0x200, 0x400};
    int32_t word = 0;
    for (int32_t kind = 0; kind < FX_VERTEX_SECTION_COUNT; kind++)
        if (fe->bodies[kind][technique][pass]) word |= bits[kind];
    return word;
}

namespace {

void append_line(EffectCompiler *ctx, const char *text) { fx_line_appendf(ctx, &ctx->lines, "%s", text); }

// sin and cos in a shader-model-2 pixel program reduce their argument with a
// pixel constant of their own, added only when a pixel program needs it.
void add_pixel_trigonometry_constant(EffectCompiler *ctx, const FxFrontEnd *fe, int32_t technique) {
    if (!ctx->model2) return;
    bool needed = false;
    for (int32_t p = 0; p < FX_MAX_PASSES; p++) {
        const char *body = fe->bodies[FX_SECTION_SHADER][technique][p];
        // This is a plain text search, so a longer name that ends in "sin(" adds the constant too.
        if (body && (strstr(body, "sin(") || strstr(body, "cos("))) needed = true;
    }
    if (!needed) return;
    // The values are 1/(2 pi), 0.5, 2 pi and -pi. The fraction of x * 0.159155 + 0.5, times
    // 6.283185, minus 3.141593, lies between -pi and pi: 7 gives 1.614, then 0.614, then about
    // 0.717, which is 7 - 2 pi.
    const float values[4] = {static_cast<float>(1.0 / (2.0 * M_PI)), 0.5f,
                             static_cast<float>(2.0 * M_PI), static_cast<float>(-M_PI)};
    if (fx_pixel_constant_append(ctx, fx_heap_copy("trigo_ps")))
        fx_pixel_constant_set_value(ctx, "trigo_ps", fx_pixel_value_text(values));
}

void write_pass(EffectCompiler *ctx, const FxFrontEnd *fe, int32_t technique, int32_t pass) {
    // Names cached for one pass must not carry over to the next, so both caches and the register
    // reservation start afresh.
    list_clear(&ctx->macro_operand_cache);
    fx_operand_cache_clear(ctx);
    ctx->reserved_registers = 0;
    append_line(ctx, "");
    fx_line_appendf(ctx, &ctx->lines, "PASS P%d", pass);
    append_line(ctx, "{");
    fx_emit_render_states(ctx, pass, technique);
    int32_t presence = fx_section_presence(fe, technique, pass);
    fx_vertex_prologue(ctx, fe->vertex_format);
    ctx->pixel_program = 0;
    // Sections are compiled in the order of their kinds, not in the order of the script, and all
    // of them go into one vertex program.
    for (int32_t kind = 0; kind < FX_VERTEX_SECTION_COUNT; kind++) {
        const char *body = fe->bodies[kind][technique][pass];
        if (body) fx_compile_section(ctx, body, &ctx->lines);
    }
    append_line(ctx, "};");
    append_line(ctx, "");
    const char *shader = fe->bodies[FX_SECTION_SHADER][technique][pass];
    if (shader) {
        ctx->pixel_program = 1;
        // The operand cache still holds registers chosen for the vertex program, which mean
        // nothing in the pixel program, so it is emptied again before the prologue.
        fx_operand_cache_clear(ctx);
        fx_pixel_prologue(ctx, presence);
        fx_compile_section(ctx, shader, &ctx->lines);
        // A shader model 2 pixel program must write its colour to oC0, whereas in the 1.x models
        // the final content of r0 is the output.
        if (ctx->model2) append_line(ctx, "mov oC0,r0");
        append_line(ctx, "};");
        ctx->pixel_program = 0;
        ctx->reserved_registers = 0;
    }
    append_line(ctx, "");
    append_line(ctx, "}");
}

}  // namespace

// The order matters: reading fills the tables that the declarations are written from, and
// recording the technique sets model2 before the trigonometry constant tests it. The result
// reports the render states only; a script without a fitting technique shows as ctx->technique
// equal to -1 and still gets its declarations.
uint8_t fx_compile_script(EffectCompiler *ctx, const char *script, int32_t caps) {
    FxFrontEnd fe;
    fx_read_script(ctx, script, &fe);
    fx_write_declarations(ctx);
    int32_t technique = fx_choose_technique(&fe, caps);
    ctx->technique = technique;
    if (technique >= 0) {
        fx_record_technique(ctx, &fe, technique);
        add_pixel_trigonometry_constant(ctx, &fe, technique);
        fx_inherit_sections(&fe, technique);
        append_line(ctx, "");
        append_line(ctx, "TECHNIQUE T0");
        append_line(ctx, "{");
        // Whichever technique was chosen, it is written as T0, the only one in the effect text.
        for (int32_t p = 0; p < fe.pass_counts[technique] && p < FX_MAX_PASSES; p++)
            write_pass(ctx, &fe, technique, p);
        append_line(ctx, "}");
    }
    append_line(ctx, "");
    fx_front_end_free(&fe);
    return fe.rs_success;
}

// The first walk measures and the second writes, so both must apply the same indentation rules or
// the text would not fit its buffer. The caller owns the result and releases it with free.
char *fx_effect_text(const EffectCompiler *ctx) {
    size_t size = 0;
    int32_t indent = 0;
    for (const ListNode<FxLine> *node = ctx->lines.first; node; node = node->next) {
        const char *line = node->value.text;
        // A closing line lowers the indentation before it is measured and an opening one raises it
        // afterwards, so the two braces of a block line up. Only the first character counts, so
        // "};" closes a block as well.
        if (line[0] == '}') indent -= 2;
        // The 1 is for the line feed. A negative indentation counts as 0, matching the writing
        // loop, which then adds no blanks.
        size += strlen(line) + 1 + static_cast<size_t>(indent > 0 ? indent : 0);
        if (line[0] == '{') indent += 2;
    }
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text) abort();
    char *out = text;
    indent = 0;
    for (const ListNode<FxLine> *node = ctx->lines.first; node; node = node->next) {
        const char *line = node->value.text;
        if (line[0] == '}') indent -= 2;
        for (int32_t i = 0; i < indent; i++) *out++ = ' ';
        size_t n = strlen(line);
        memcpy(out, line, n);
        out += n;
        *out++ = '\n';
        if (line[0] == '{') indent += 2;
    }
    *out = 0;
    return text;
}
