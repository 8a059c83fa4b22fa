// The camera of the level being played: the eye, the point it looks at and
// the far limit of what it sees. The frame loop moves it every frame; the
// characters and the world objects measure their distances from it, the
// placed sounds are heard from it and the draws look through it.
#pragma once

// The eye; the level script reads and nudges it as Camera.x/y/z.
extern float camera_position[3];
// The point the camera looks at: the viewed character 1.5 units up.
extern float view_target[3];
// The far limit of the view tests and the base of the visibility walk's
// radii: the level's ZFAR (75.0 until a level sets it).
extern float view_far_distance;
