// STAND-IN for a call of the level unload that no built code provides: the
// release of the objects' render data when the device can multitexture. It
// records its call in the level trace.
#pragma once

struct SceneRecord;

void scene_release_object_render_data(SceneRecord *scene);
