#include "game/world_object_standins.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> wo_standin_calls;

namespace {
void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void record(const char *fmt, ...)
{
    char line[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    wo_standin_calls.emplace_back(line);
}
}  // namespace

void wo_break(int32_t i, CharacterInstance *character) { record("wo_break %d %s", i, character ? "character" : "none"); }

void wo_spawn_bubble(int32_t type, const float position[3])
{
    record("wo_spawn_bubble %d at %g %g %g", type, double(position[0]), double(position[1]), double(position[2]));
}

void wo_setup_chains_and_links(int32_t i) { record("wo_setup_chains_and_links %d", i); }



void game_fireball_add_free(const float from[3], const float direction[3])
{
    record("game_fireball_add_free %g %g %g along %g %g %g", double(from[0]), double(from[1]), double(from[2]),
           double(direction[0]), double(direction[1]), double(direction[2]));
}
