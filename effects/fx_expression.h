// The expression compiler: the right-hand side of a statement becomes shader
// instructions that leave its value in the destination (or in a temporary the
// caller then moves into it). Sums, the product-level operators, intrinsic
// calls, macro calls and plain operands.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Compiles the expression for the destination operand text and returns the
// operand that holds the value.
const char *fx_compile_statement(EffectCompiler *ctx, const char *expression,
                                 const char *destination, List<FxLine> *list);

// ---- Shared by the operators and the intrinsics ----

// The text without the parentheses that enclose all of it.
const char *fx_unwrapped(EffectCompiler *ctx, const char *text);
// A new expression temporary "rN".
const char *fx_new_temp(EffectCompiler *ctx);
// A new expression temporary carrying the destination's write mask, so that a
// value computed for a masked destination fills every masked component.
const char *fx_new_temp_for(EffectCompiler *ctx, const char *destination);
// A simple operand formatted, anything else compiled into a new temporary.
const char *fx_resolve_argument(EffectCompiler *ctx, const char *text, List<FxLine> *list);
// A simple operand formatted, anything else compiled into the given destination.
const char *fx_resolve_into(EffectCompiler *ctx, const char *text, const char *destination,
                            List<FxLine> *list);
// m3x3 of the vector through the matrix into out, and returns where the
// product is: m3x3 writes x, y and z only, so an unmasked out gets w = 0 and
// an out with a mask other than .xyz receives it through a new temporary.
const char *fx_emit_m3x3(EffectCompiler *ctx, const char *out, const char *vector,
                         const char *matrix, List<FxLine> *list);
// The text between the expression's first "(" and its matching ")".
const char *fx_call_arguments(EffectCompiler *ctx, const char *expression);
// Splits an argument text at its top-level commas into exactly `count`
// pieces; a different number is recorded as a failure of the compile (the
// missing pieces are empty). Returns the number found.
int32_t fx_call_split(EffectCompiler *ctx, const char *name, const char *arguments,
                      const char **out, int32_t count);
