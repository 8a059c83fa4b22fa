// The scene's animated objects, its plants: one phase per plant, set out of
// step at level start and advanced every frame, from which both forms of the
// plant take their sway angles (and its shadow decal its offset).
#pragma once

struct SceneRecord;

// Plant i of n starts at sin(i x 5 pi / n) x 5.
void level_start_animated_phases(SceneRecord *scene);
// Every phase p moves on by frame_time x 0.01; both forms of the plant are
// then turned by (sin(1.5 p), sin(-2.5 p), sin(3.5 p)) x 7 degrees.
void level_advance_animated_objects(SceneRecord *scene, float frame_time);
