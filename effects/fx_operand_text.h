// Small text operations of the code generator over statement texts without
// white space: splitting sums and argument lists, recognising simple operands
// and intrinsic names, modified operands, output registers, and appending an
// instruction line. Returned texts are scratch texts of the context, valid
// until the next statement starts.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Splits at the first "+" or "-" from the left at which both sides are
// balanced in parentheses and brackets. Returns 0 (no split point), 1 for "-"
// or 2 for "+"; left and right are always set.
int32_t fx_split_terms(EffectCompiler *ctx, const char *text, const char **left,
                       const char **right);
// Cuts the text at every ",", storing the pieces in order in out; a trailing
// "," gives no empty last piece and an empty text no piece. Returns the
// number of pieces; pieces beyond `capacity` are dropped and recorded as a
// capacity failure.
int32_t fx_split_arguments(EffectCompiler *ctx, const char *text, const char **out,
                           int32_t capacity);
// The operand without its "-" or "1-" modifier.
const char *fx_skip_modifier(const char *text);
// True when the text, after a leading "-" or "1-", holds none of + - * / | ( ^.
bool fx_is_simple_operand(const char *text);
// True when the text begins with the name.
bool fx_line_has_keyword(const char *text, const char *name);
// The operand plain (mode 0), negated "-x" (1) or complemented "1-x" (2).
const char *fx_modified_operand(EffectCompiler *ctx, int32_t mode, const char *text);
// True when the destination (without its modifier and swizzle) is an output alias.
bool fx_is_output_operand(const EffectCompiler *ctx, const char *destination);
// Appends one instruction line to the list.
void fx_emit_pixel_line(const char line[FX_LINE_SIZE], EffectCompiler *ctx, List<FxLine> *list);
