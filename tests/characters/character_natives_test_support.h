// Calling character natives as a script does: argument records zeroed, then
// the declared ones filled; and the OBJECTS types the inventory natives name.
#pragma once
#include <initializer_list>

#include "characters/character_host.h"
#include "gamedata/game_definitions.h"

namespace natives_test {

struct Arg {
    int32_t i = 0;
    float f = 0.0f;
    const char *text = nullptr;
    Arg(int32_t v) : i(v) {}
    Arg(double v) : f(static_cast<float>(v)) {}
    Arg(const char *t) : text(t) {}
};

inline int32_t call(int32_t (*native)(ScriptVariable *), std::initializer_list<Arg> args = {})
{
    ScriptVariable slots[8] = {};
    int k = 0;
    for (const Arg &a : args) {
        slots[k].int_value = a.i;
        slots[k].float_value = a.f;
        slots[k].data = const_cast<char *>(a.text);
        k++;
    }
    return native(slots);
}

// Object types 0 .. n-1 by name.
inline void set_object_types(std::initializer_list<const char *> names)
{
    object_type_count = 0;
    for (const char *name : names)
        object_type_names[object_type_count++] = const_cast<char *>(name);
}

inline void clear_object_types()
{
    for (int32_t k = 0; k < object_type_count; k++)
        object_type_names[k] = nullptr;
    object_type_count = 0;
}

}  // namespace natives_test
