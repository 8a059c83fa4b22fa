// [RENDER_STATE] sections: pairs of a state keyword and a value keyword parsed
// into the render states of a pass, and written out as effect states, with the
// stencil and render-target presets of the shadow-volume passes.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Parses one section, from the position just after its header, into the
// context's rs_block. Returns 1 when every pair was accepted, 0 after an error
// (the error text is then in rs_parse_error). The position ends at the start
// of the next header, or at the end of the script.
uint8_t fx_parse_render_state(const char *script, int32_t *position, EffectCompiler *ctx);

// Appends the render-state lines of pass `pass` of technique `technique` to lines.
void fx_emit_render_states(EffectCompiler *ctx, int32_t pass, int32_t technique);

// The code of a value word (capitals): a VALUE keyword's code, the value of a
// hexadecimal byte "0X.." (0 to 255), or -1.
int32_t fx_rs_value_code(const char *keyword);

// The text that stands for a code in the effect text: a VALUE keyword's effect
// text, or "0x" and two capital hexadecimal digits for a raw byte (written
// into buffer, which holds at least 8 bytes).
const char *fx_rs_code_text(int32_t code, char buffer[8]);
