// STAND-INS, to be deleted when their owners land. The start-up rows of
// records that belong to subsystems not built yet: the game rendering's draw
// lists. Each holds the least the game flow relies on and records its calls,
// so the start-up order can be checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/list.h"

struct RenderObject;

// Every stand-in call, in order, by name ("draw_lists.init", ...).
extern std::vector<std::string> startup_standin_calls;

// ---- Game rendering: draw lists ----

constexpr int DRAW_LIST_COUNT = 128;
struct DrawList {
    List<RenderObject *> objects;
};
extern DrawList draw_lists[DRAW_LIST_COUNT];

void draw_lists_init();
