// Passes around the scene draws: the bobbing arrow over the nearest target
// object in view, the target's pulsing copy in the glow target, and the
// underwater zones drawn into render target 2.
#pragma once
#include <cstdint>

// Kind-word bit of a world object that is a target.
constexpr int32_t TARGET_KIND_BIT = 0x200;

// The nearest target world object in a visible zone closer than 10000 to the
// camera (the lower index among equals), or -1.
int32_t draw_find_target();

// The arrow over the target, depth test off.
void draw_target_marker();
// The target itself scaled by 1 + sin of the clock (into the glow target).
void draw_target_glow();
// The zones named "UNDERWATER" into render target 2 over a cleared
// background; nothing when that target does not exist.
void draw_underwater_target();
