// Parsing [RENDER_STATE] sections and writing the render states of a pass.
#include "effects/fx_render_states.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "effects/fx_tables.h"

namespace {

// Slots 0 to 60 are written as "name = value;" lines. Slots 61 and 62 hold preset codes that
// expand to several lines, so the plain loop must stop before them.
enum { RS_SLOT_RENDER_TARGET = 61, RS_SLOT_STENCIL = 62, RS_LAST_PLAIN_SLOT = 60 };

// Reads the next word with its white space removed; false at the end of the
// script. The word reader does not separate at CR, so a CR LF after a blank
// reads as a word of its own that is empty once stripped; such words are
// passed over so that they never stand in for a value.
bool next_word(const char *script, int32_t *position, std::string *word) {
    // The position moves on with each word read, including the empty ones passed over. A caller
    // that wants to give a word back must therefore save the position before the call.
    do {
        const char *piece = text_next_word(script, position);
        if (!piece) return false;
        std::string text = piece;
        text_strip_blanks_short(&text[0]);
        // Stripping works in place and leaves the string's length as it was, so the word is taken
        // only up to the new terminator.
        word->assign(text.c_str());
    } while (word->empty());
    return true;
}

void to_upper(std::string *word) { text_to_upper(&(*word)[0]); }

bool is_header(const std::string &word) { return !word.empty() && word[0] == '['; }

// The text is overwritten by each call, so after several bad pairs it names the last one.
void set_error(EffectCompiler *ctx, const std::string &word) {
    // snprintf returns the length the full text would have had, so a result equal to the buffer
    // size already means that the text was cut.
    int length = snprintf(ctx->rs_parse_error, sizeof ctx->rs_parse_error, "Error: RS:'%s'",
                          word.c_str());
    if (length >= static_cast<int>(sizeof ctx->rs_parse_error))
        fx_note_limit(ctx, "Error: RS: render-state error text longer than %d characters",
                      FX_RS_ERROR_SIZE - 1);
}

// The binding index of a word "TEXTURE[i]" with i from 0 to 15, or -1.
int32_t texture_binding_index(const std::string &word) {
    // Comparing whole words makes the form strict: "TEXTURE[7]" gives 7, while "TEXTURE[07]" and
    // "TEXTURE[16]" give -1.
    char expected[32];
    for (int32_t i = 0; i < FX_RS_TEXTURE_SLOTS; i++) {
        snprintf(expected, sizeof expected, "TEXTURE[%d]", i);
        if (word == expected) return i;
    }
    return -1;
}

// The context's text of a declared TEXTURE name (the last equal entry), or null.
const char *declared_texture(const EffectCompiler *ctx, const std::string &name) {
    // The search goes on after a match, which is what makes the last equal entry win. The pointer
    // returned is the table's own, not a copy.
    const char *found = nullptr;
    for (const char *texture : ctx->texture_names)
        if (texture && name == texture) found = texture;
    return found;
}

// Lines that a preset does not fill are null, and emit_preset passes over them. The longest preset
// uses all eight, so a ninth line needs a larger array.
struct Preset {
    int32_t code;
    const char *lines[8];
};

const Preset stencil_presets[] = {
    {535, {"StencilRef = 0x1;", "StencilMask = 0xffffffff;", "StencilWriteMask = 0xffffffff;",
           "StencilPass = Incr;"}},
    {536, {"StencilRef = 0x1;", "StencilMask = 0xffffffff;", "StencilWriteMask = 0xffffffff;",
           "StencilPass = Decr;"}},
    {537, {"StencilRef = 0x1;", "StencilMask = 0xffffffff;", "StencilWriteMask = 0xffffffff;",
           "StencilPass = Replace;"}},
    {538, {"StencilRef = 0x0;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
    {539, {"StencilRef = 0x1;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
    {540, {"StencilRef = 0x1;", "StencilFunc = Always;", "StencilPass = Replace;"}},
    {541, {"StencilRef = 0x1;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
    {542, {"StencilRef = 0x0;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
    {543, {"StencilRef = 0x1;", "StencilFunc = LessEqual;", "StencilPass = Replace;"}},
    {544, {"StencilRef = 0x1;", "StencilFunc = GreaterEqual;", "StencilPass = Replace;"}},
};

const Preset render_target_presets[] = {
    {530, {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
           "StencilFunc = Always;", "StencilZFail = Keep;", "StencilFail = Keep;",
           "StencilEnable = True;", "ShadeMode = Flat;"}},
    {531, {"StencilEnable = False;", "ShadeMode = Gouraud;"}},
    {532, {"StencilEnable = True;", "StencilZFail = Keep;", "StencilFail = Keep;",
           "ShadeMode = Gouraud;"}},
    {533, {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
           "StencilFunc = Always;", "StencilZFail = Replace;", "StencilFail = Keep;",
           "StencilEnable = True;", "ShadeMode = Flat;"}},
    {534, {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
           "ZWriteEnable = True;"}},
};

template <size_t N>
void emit_preset(EffectCompiler *ctx, const Preset (&presets)[N], int32_t code) {
    // A code without a row writes nothing, so a slot that is undefined or holds some other value
    // adds no lines here.
    for (const Preset &preset : presets) {
        if (preset.code != code) continue;
        for (const char *line : preset.lines)
            if (line) fx_line_appendf(ctx, &ctx->lines, "%s", line);
        return;
    }
}

}  // namespace

// The comparison is case-sensitive, which is why the parser puts values in capitals first.
// Keywords of the table go before the hexadecimal form.
int32_t fx_rs_value_code(const char *keyword) {
    for (const FxRsRow *row = fx_rs_value_table; row->keyword; row++)
        if (strcmp(row->keyword, keyword) == 0) return row->value;
    // The tests run from left to right and stop at the first failure, so an empty or one-letter
    // keyword is not read past its terminator. A bare "0X" is refused.
    if (keyword[0] != '0' || keyword[1] != 'X' || !keyword[2]) return -1;
    // Every digit counts, so "0X8" is 8; a value beyond one byte is no value.
    int32_t value = 0;
    // "0XFF" goes 15, then 255 and is accepted; "0X100" goes 1, 16, 256 and is refused. Testing
    // inside the loop also keeps a long run of digits from overflowing the integer.
    for (const char *p = keyword + 2; *p; p++) {
        bool digit = (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F');
        if (!digit) return -1;
        value = value * 16 + fx_hex_digit_value(*p);
        if (value > 255) return -1;
    }
    return value;
}

const char *fx_rs_code_text(int32_t code, char buffer[8]) {
    // Codes from 256 up stand for keywords, and the result then points into the table with the
    // buffer untouched. Smaller codes are raw bytes: 10 becomes "0x0A" in the buffer, which must
    // outlive the use of the result.
    if (code >= 256) {
        for (const FxRsRow *row = fx_rs_value_table; row->keyword; row++)
            if (row->value == code) return row->effect;
        return "";
    }
    snprintf(buffer, 8, "0x%02X", static_cast<unsigned>(code) & 0xFFu);
    return buffer;
}

// A bad pair clears the success flag but reading goes on, so later pairs are still stored in
// rs_block. Pairs are added to what the block already holds; the caller resets it before each
// section.
uint8_t fx_parse_render_state(const char *script, int32_t *position, EffectCompiler *ctx) {
    PassRenderStates *block = &ctx->rs_block;
    uint8_t success = 1;
    std::string word, value;
    for (;;) {
        int32_t before = *position;
        if (!next_word(script, position, &word)) return success;
        to_upper(&word);
        if (is_header(word)) {
            *position = before;
            return success;
        }

        // A value word that is a header ends the section here, so that the
        // header still reaches the front end; the pair is an error.
        int32_t before_value = *position;
        // The texture name is not put in capitals, unlike state values, because it has to match
        // the declared name exactly.
        if (word.find("TEXTURE[") != std::string::npos) {
            int32_t binding = texture_binding_index(word);
            if (!next_word(script, position, &value)) return success;
            if (is_header(value)) {
                *position = before_value;
                set_error(ctx, binding >= 0 ? value : word);
                return 0;
            }
            if (binding < 0) {
                success = 0;
                set_error(ctx, word);
                continue;
            }
            const char *texture = declared_texture(ctx, value);
            // An undeclared name stores null, which also removes a texture that an earlier pair of
            // this section had bound to the same index.
            block->textures[binding] = texture;
            if (!texture) {
                success = 0;
                set_error(ctx, value);
            }
            continue;
        }

        // The slot is looked up before the value is read, but an unknown keyword is acted on only
        // afterwards, so that its value is not taken for the next keyword.
        int32_t slot = fx_rs_state_slot(word.c_str());
        if (!next_word(script, position, &value)) return success;
        to_upper(&value);
        if (is_header(value)) {
            *position = before_value;
            if (slot < 0) return success;
            set_error(ctx, value);
            return 0;
        }
        // An unknown state keyword is skipped together with its value.
        if (slot < 0) continue;
        int32_t code = fx_rs_value_code(value.c_str());
        // A refused value leaves the slot as it was, so a value set earlier in the section stays.
        if (code < 0) {
            success = 0;
            set_error(ctx, value);
            continue;
        }
        block->states[slot] = code;
    }
}

// The records lie technique by technique: pass 2 of technique 1 is at FX_MAX_PASSES * 1 + 2.
// Indexes out of range write nothing at all, not even the closing empty line.
void fx_emit_render_states(EffectCompiler *ctx, int32_t pass, int32_t technique) {
    if (pass < 0 || pass >= FX_MAX_PASSES || technique < 0 || technique >= FX_MAX_TECHNIQUES)
        return;
    const PassRenderStates &record = ctx->pass_states[FX_MAX_PASSES * technique + pass];
    for (int32_t i = 0; i < FX_RS_TEXTURE_SLOTS; i++)
        if (record.textures[i])
            fx_line_appendf(ctx, &ctx->lines, "Texture[%d] = <%s>;", i, record.textures[i]);
    char buffer[8];
    // The buffer is reused for each slot, so a code's text must be formatted into its line before
    // the next turn. Lines come out in slot order, whatever the order in the script.
    for (int32_t slot = 0; slot <= RS_LAST_PLAIN_SLOT; slot++) {
        int32_t code = record.states[slot];
        if (code == FX_RS_UNDEFINED) continue;
        fx_line_appendf(ctx, &ctx->lines, "%s = %s;", fx_rs_name_table[slot].effect,
                        fx_rs_code_text(code, buffer));
    }
    // Both presets follow the plain states, with the stencil preset first, so a state such as
    // StencilFunc can appear more than once in a pass.
    emit_preset(ctx, stencil_presets, record.states[RS_SLOT_STENCIL]);
    emit_preset(ctx, render_target_presets, record.states[RS_SLOT_RENDER_TARGET]);
    fx_line_appendf(ctx, &ctx->lines, "%s", "");
}
