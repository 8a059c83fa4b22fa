// STAND-INS, to be deleted when their owners land (see the header).
#include "game/startup_standins.h"

#include <cstdlib>
#include <cstring>


std::vector<std::string> startup_standin_calls;

namespace {

void record(const char *name) { startup_standin_calls.emplace_back(name); }

} // namespace

DrawList draw_lists[DRAW_LIST_COUNT];

void draw_lists_init()
{
    record("draw_lists.init");
    for (DrawList &list : draw_lists)
        list_init(&list.objects);
}
