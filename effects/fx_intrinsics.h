// The intrinsic functions of the effect language. The expression compiler
// tests an expression against the names in a fixed order, by a prefix test
// (so longer names come before the shorter names they begin with), and the
// first match compiles the call.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// The intrinsic names in the order they are tested.
extern const char *const fx_intrinsic_names[];
extern const int32_t fx_intrinsic_count;

// Compiles the expression when it begins with an intrinsic name: sets
// *handled and returns the operand holding the value. Leaves *handled false
// otherwise ("phase" emits its marker and lets the chain go on).
const char *fx_compile_intrinsic(EffectCompiler *ctx, const char *expression,
                                 const char *destination, List<FxLine> *list, bool *handled);

// The fractional part of the one-component source into t.y: expp under
// vs.1.1, frc in shader model 2, where expp computes a power.
void fx_emit_fraction(EffectCompiler *ctx, List<FxLine> *list, const char *t, const char *source);

// The trigonometric intrinsics: name is "atan", "tan", "asin", "sin", "acos" or "cos".
const char *fx_compile_trigonometry(EffectCompiler *ctx, const char *name, const char *expression,
                                    const char *destination, List<FxLine> *list);
