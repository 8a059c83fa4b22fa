// STAND-IN for the one value of the game flow that the game rendering reads
// and no built code provides yet: the scroll of the rain layers, which the
// level loop sets to 0 at level start and advances every frame by an amount
// the frame loop does not state yet. Delete this file (and its .cpp) when the
// frame loop advances it; callers keep the name.
#pragma once

// Scroll of the rain layers.
extern float weather_scroll;
