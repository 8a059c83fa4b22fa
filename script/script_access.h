// Checked access to the storage that script operands name: variable records
// by prefix and index, array elements, text bytes, struct words, THIS words and
// host variables. Every accessor returns null for an address outside the block,
// so a read gives 0 and a store is dropped.
#pragma once
#include <cstring>

#include "script/script.h"

// Integers of at most 2^24 in magnitude are exactly the floats' whole numbers
// where sums, differences, products and remainders of them are exact too.
constexpr int64_t SCRIPT_EXACT_LIMIT = int64_t{1} << 24;

inline bool script_is_exact(int64_t value)
{
    return static_cast<uint64_t>(value + SCRIPT_EXACT_LIMIT) <= static_cast<uint64_t>(2 * SCRIPT_EXACT_LIMIT);
}

inline ScriptVariable *script_record(ScriptFunction *function, char prefix, int32_t index)
{
    switch (prefix) {
    case 'V':
        return static_cast<uint32_t>(index) < SCRIPT_MAX_LOCALS ? &function->locals[index] : nullptr;
    case 'P':
        return static_cast<uint32_t>(index) < SCRIPT_MAX_PARAMETERS ? &function->arguments[index] : nullptr;
    case 'G':
        return static_cast<uint32_t>(index) < SCRIPT_MAX_GLOBALS && function->program_globals
                   ? &function->program_globals[index]
                   : nullptr;
    }
    return nullptr;
}

inline float script_load_float(const void *address)
{
    float value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

inline int32_t script_load_int(const void *address)
{
    int32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

inline void script_put_float(void *address, float value)
{
    std::memcpy(address, &value, sizeof value);
}

inline void script_put_int(void *address, int32_t value)
{
    std::memcpy(address, &value, sizeof value);
}

inline int32_t *script_int_element(const ScriptVariable *variable, int32_t i)
{
    if (!variable->int_data || i < 0 || i >= variable->element_count)
        return nullptr;
    return variable->int_data + i;
}

inline float *script_float_element(const ScriptVariable *variable, int32_t i)
{
    if (!variable->float_data || i < 0 || i >= variable->element_count)
        return nullptr;
    return variable->float_data + i;
}

inline char *script_text_byte(const ScriptVariable *variable, int32_t i)
{
    if (!variable->data || i < 0 || i >= variable->data_size)
        return nullptr;
    return variable->data + i;
}

inline const ScriptStructType *script_struct_type_of(const ScriptFunction *function, const ScriptVariable *variable)
{
    int32_t count = function->program_struct_count ? *function->program_struct_count : 0;
    if (variable->struct_type < 0 || variable->struct_type >= count || variable->struct_type >= SCRIPT_MAX_STRUCT_TYPES)
        return nullptr;
    return &function->program_struct_types[variable->struct_type];
}

// Words of one struct value and the number of elements of a struct variable.
inline int32_t script_struct_words(const ScriptStructType *type)
{
    return type->size / 4;
}

inline int32_t script_struct_elements(const ScriptVariable *variable)
{
    return variable->element_count > 0 ? variable->element_count : 1;
}

// Word j of member m of element e of a struct variable; null outside the
// element, the member or the storage. *member_kind receives the member's kind.
inline void *script_struct_word(const ScriptFunction *function, const ScriptVariable *variable, int32_t element,
                                int32_t member, int32_t j, int *member_kind)
{
    if (!variable->int_data)
        return nullptr;
    const ScriptStructType *type = script_struct_type_of(function, variable);
    if (!type || member < 0 || member >= type->member_count || member >= SCRIPT_MAX_MEMBERS)
        return nullptr;
    int32_t words = script_struct_words(type);
    if (words <= 0 || element < 0 || element >= script_struct_elements(variable))
        return nullptr;
    int32_t offset = type->member_offsets[member];
    int32_t end = member + 1 < type->member_count ? type->member_offsets[member + 1] : words;
    if (j < 0 || j >= end - offset || offset + j >= words)
        return nullptr;
    *member_kind = type->member_kinds[member];
    return variable->int_data + static_cast<int64_t>(element) * words + offset + j;
}

// Word index of the THIS record, when the member table names it.
inline void *script_this_word(const ScriptFunction *function, int32_t index)
{
    if (!function->this_base || index < 0 || index >= function->this_member_count)
        return nullptr;
    return static_cast<int32_t *>(function->this_base) + index;
}

inline bool script_this_is_int(const ScriptFunction *function, int32_t index)
{
    return index >= 0 && index < function->this_member_count && function->this_members[index].type == 1;
}

inline const ScriptSymbol *script_host_row(const ScriptFunction *function, int32_t index)
{
    if (!function->host_symbols || index < 0 || index >= function->host_variable_count)
        return nullptr;
    return &function->host_symbols[index];
}
