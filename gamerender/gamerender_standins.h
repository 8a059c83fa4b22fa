// STAND-IN, to be replaced at merge by the game flow's own records: the few
// per-frame values of the game flow that the game rendering reads, declared
// here until the game flow defines them. Delete this file (and its .cpp) when
// the game flow lands; callers keep their names.
#pragma once
#include <cstdint>

// The last frame time in 1/60-second units.
extern float game_frame_time;
