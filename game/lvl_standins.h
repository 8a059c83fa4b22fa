// STAND-INS for two calls of the level loop that no built code provides yet:
// the arrival view's HUD panel and the release of the objects' render data
// when the device can multitexture. Each records its call in the level trace.
#pragma once

struct SceneRecord;

void hud_draw_panel();
void scene_release_object_render_data(SceneRecord *scene);
