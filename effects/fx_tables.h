// The compiler's shared tables: output lines, vertex defines and their
// registers, pixel constants, textures, temporaries, scratch texts, and the
// lookups in the render-state keyword tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "effects/fx_context.h"

// ---- Output lines ----

// Appends a copy of the whole 512-byte line at the tail of the list.
ListNode<FxLine> *list_fx_line_append(List<FxLine> *list, const char line[FX_LINE_SIZE]);
// Formats one line and appends it; a line that does not fit 511 characters is
// cut and recorded as a capacity failure of the context.
void fx_line_appendf(EffectCompiler *ctx, List<FxLine> *list, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Frees every line node.
void list_fx_line_clear(List<FxLine> *list);

// ---- Vertex defines ----

enum FxDefineType : int32_t { FX_DEFINE_MATRIX = 1, FX_DEFINE_VECTOR = 2, FX_DEFINE_DWORD = 3 };

// Registers a define of the type spans: 4 for a matrix, 1 for everything else.
int32_t fx_define_register_count(int32_t type);
// Puts the name (a heap text, taken over) at register vs_const_next and
// advances it. Returns false, frees the name and records the failure when the
// define's registers would not fit the 256 of the table.
bool fx_define_append(EffectCompiler *ctx, char *name, int32_t type);
// The stored name of the last define called name, or null; on a match sets
// found_index to its register and found_size to its register count.
const char *fx_find_define(EffectCompiler *ctx, const char *name);
// Stores the value text (a heap text, taken over) at the register of the last
// define called name and returns found_index; an absent name stores nothing
// (the value is freed) and leaves found_index as it was.
int32_t fx_define_set_value(EffectCompiler *ctx, const char *name, char *value);

// ---- Pixel constants ----

// Appends the name (taken over) at index ps_const_count; false (name freed,
// failure recorded) when the 256 entries are used.
bool fx_pixel_constant_append(EffectCompiler *ctx, char *name);
const char *fx_find_pixel_constant(EffectCompiler *ctx, const char *name);
int32_t fx_pixel_constant_set_value(EffectCompiler *ctx, const char *name, char *value);
// Frees every pixel constant and empties the table.
void fx_pixel_constants_clear(EffectCompiler *ctx);

// ---- Textures ----

// Stores the name (taken over) at index texture_count; false (name freed,
// failure recorded) when the 16 samplers are used.
bool fx_texture_append(EffectCompiler *ctx, char *name);

// ---- Value texts ----

// A heap copy of the text (the tables take such copies over); aborts when
// memory runs out.
char *fx_heap_copy(const char *text);
// "%3.8ff,%3.8ff,%3.8ff,%3.8ff": the value text of a vertex constant (heap).
char *fx_vertex_value_text(const float values[4]);
// "%3.8f,%3.8f,%3.8f,%3.8f": the value text of a pixel constant (heap).
char *fx_pixel_value_text(const float values[4]);

// The five constant vectors every effect receives after the script's defines:
// trigo_mod, trigo_cst, trigo_cst2, trigo_cst3, trigo_cst4.
void fx_append_builtin_constants(EffectCompiler *ctx);
// The three pixel constants of shader-model-2 techniques: sc1, sc2, zerocinq.
void fx_append_model2_pixel_constants(EffectCompiler *ctx);

// ---- Temporaries ----

// Temporaries are handed out in increasing numbers, never r11 (the mask of
// the lowered conditionals) nor a reserved register; running past the
// model's register file (6 in ps.1.4, 12 elsewhere) is a capacity failure.
int32_t fx_next_temp_register(EffectCompiler *ctx);
// The register of a new named temporary (from temp_base).
int32_t fx_next_named_register(EffectCompiler *ctx);
int32_t fx_temp_register_limit(const EffectCompiler *ctx);
// Empties the operand cache and sets temp_base to 0.
void fx_operand_cache_clear(EffectCompiler *ctx);

// ---- Scratch texts ----

// Scratch texts stay valid until the next restart, which the statement
// compiler calls before every statement. They have no count limit.
void fx_scratch_restart(EffectCompiler *ctx);
// A fresh 64-byte text (63 characters and the terminator).
char *fx_scratch_slot(EffectCompiler *ctx);
// A fresh text of n bytes.
char *fx_scratch_alloc(EffectCompiler *ctx, size_t n);
// A scratch copy of the first n characters of text.
char *fx_scratch_copy(EffectCompiler *ctx, const char *text, size_t n);
// A scratch text formatted to whatever length it needs.
char *fx_scratch_printf(EffectCompiler *ctx, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Frees every scratch chunk (context release).
void fx_scratch_free(EffectCompiler *ctx);

// ---- Render-state tables ----

// One row of the VALUE or NAME table: keyword, code or slot, effect text.
struct FxRsRow {
    const char *keyword;
    int32_t value;
    const char *effect;
};

// The VALUE table (68 rows) and the NAME table (63 rows, in slot order), each
// ended by a row whose keyword is null.
extern const FxRsRow fx_rs_value_table[];
extern const FxRsRow fx_rs_name_table[];

// Sets all 63 states to FX_RS_UNDEFINED and the 16 texture bindings to none.
void fx_rs_block_reset(PassRenderStates *block);
// The effect text of a value keyword, or null.
const char *fx_rs_value_name(const char *keyword);
// The effect state of a state keyword, or null (also null for the two preset states).
const char *fx_rs_state_name(const char *keyword);
// The slot of a state keyword, or -1.
int32_t fx_rs_state_slot(const char *keyword);
// "0" to "9" give 0 to 9, "A" to "F" 10 to 15, anything else 0.
int32_t fx_hex_digit_value(char c);
