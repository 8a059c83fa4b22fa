// The operand formatter: turns every name a statement mentions into the text
// of a shader register (constant, input, output, relative constant access or
// temporary), keeping its swizzle and modifier, and remembers each name's
// register for the rest of the pass. Also the small operand-text helpers the
// code generator uses to build valid source operands.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Kinds of FxOperandEntry.
enum : int32_t {
    FX_OPERAND_CONSTANT = 1,
    FX_OPERAND_TEMPORARY = 2,
    FX_OPERAND_INPUT = 3,
    FX_OPERAND_OUTPUT = 4,
};

// An entry of the kind for the register text (flag set for every kind but constants).
FxOperandEntry fx_operand_entry(int32_t kind, const char *text);
// Appends a node holding the key and the entry at the tail of the cache.
ListNode<FxOperandItem> *list_fx_operand_append(List<FxOperandItem> *list, const char *key,
                                                const FxOperandEntry &entry);
// The first node whose key equals the text, or null.
ListNode<FxOperandItem> *list_fx_operand_find(List<FxOperandItem> *list, const char *key);

// The register text of an operand (a scratch text, valid until the statement
// ends). May append address-register lines to current_lines and add cache entries.
const char *fx_format_operand(EffectCompiler *ctx, const char *text);
// The same for the matrix operand of "*4", "*3" and the interpolation
// intrinsics: a relative access stays a c[n+a0.x] access (the instruction
// reads four or three registers from there).
const char *fx_format_matrix_operand(EffectCompiler *ctx, const char *text);

// ---- Operand-text helpers (results are scratch texts) ----

// The text from the "." that starts the operand's swizzle or mask, or "".
const char *fx_operand_suffix(const char *operand);
// The operand without its swizzle or mask (modifier kept).
const char *fx_operand_register(EffectCompiler *ctx, const char *operand);
// The operand with a swizzle applied on top of its own: component i of the
// result is component swizzle[i] of the operand.
const char *fx_swizzled(EffectCompiler *ctx, const char *operand, const char *swizzle);
// One component of the operand as a replicate source ("r1.y" for component 1
// of "r1.xyzw", "c3.x" for component 0 of "c3").
const char *fx_component(EffectCompiler *ctx, const char *operand, char component);
// The source of a scalar instruction (rcp, rsq, exp, log): an operand that
// selects one component keeps it, a wider swizzle keeps its last component,
// none selects `fallback`.
const char *fx_scalar_source(EffectCompiler *ctx, const char *operand, char fallback);
// The operand negated ("-x" for "x", "x" for "-x").
const char *fx_negated(EffectCompiler *ctx, const char *operand);
// A destination as a source operand that reads, in every component the
// destination writes, that same component: a write mask is dropped.
const char *fx_destination_source(EffectCompiler *ctx, const char *destination);
// A destination limited to some components: "r3" becomes "r3.xyz"; a
// destination that already has a mask keeps it.
const char *fx_masked(EffectCompiler *ctx, const char *destination, const char *mask);
// True when the two operands name the same register (modifiers and swizzles aside).
bool fx_same_register(const char *a, const char *b);
