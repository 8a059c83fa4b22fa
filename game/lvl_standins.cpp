// STAND-INS, to be deleted when their owners land.
#include "game/lvl_standins.h"

#include "game/level_state.h"

void scene_release_object_render_data(SceneRecord *) { level_trace("scene_release_object_render_data"); }
