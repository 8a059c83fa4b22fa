// Code-section and [MACROS] bodies: statements read up to their ";" (or line by
// line for macros) with white space removed, if/else blocks lowered into masked
// blends, and macros registered by name.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// One destination assigned inside an if/else block.
struct FxBranchEntry {
    char *then_expr;               // heap text or null
    char *else_expr;               // heap text or null
    char key[FX_BRANCH_KEY_SIZE];  // the destination
};

// Reads the body of a code section from the position (just after its header)
// and returns it lowered: one statement per line, each followed by a line
// feed (heap text). The position ends at the next header or the end. Failures
// (an over-long statement, a condition that cannot be lowered) are recorded in
// ctx, which may be null.
char *fx_read_code_section(const char *script, int32_t *position, EffectCompiler *ctx);
// The same for a [MACROS] body, which is read line by line.
char *fx_read_macro_section(const char *script, int32_t *position, EffectCompiler *ctx);
// Lowers the if/else blocks of a ";"-separated body into the line form.
char *fx_lower_conditional(const char *text, EffectCompiler *ctx);

// Records one statement of a then block (which = 1) or an else block (which = 0).
void fx_record_branch_assignment(const char *statement, List<FxBranchEntry> *branches,
                                 int32_t which, EffectCompiler *ctx);
FxBranchEntry *list_fx_branch_find_or_add(List<FxBranchEntry> *branches, const char *key);
FxBranchEntry *list_fx_branch_append(List<FxBranchEntry> *branches, const char *key);
void list_fx_branch_clear(List<FxBranchEntry> *branches);

// Registers every macro of a lowered [MACROS] text in the context's macros.
void fx_register_macros(EffectCompiler *ctx, const char *text);
ListNode<FxMacro> *list_fx_macro_append(List<FxMacro> *macros, const FxMacro &macro);

// Splits a macro's parameter or argument text into its operands: pieces
// separated by blanks, tabs, line feeds, or commas outside parentheses and
// brackets. Returns the number of pieces (heap texts stored in out), or -1 when
// there are more than `capacity` (nothing is stored then).
int32_t fx_split_macro_operands(const char *text, char **out, int32_t capacity);
