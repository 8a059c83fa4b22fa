// The timed items' particle clouds (world/timed_items.h) in the scene draws.
#pragma once

// Draws each item's cloud in its own frame (the item's rotation, then its
// position), additive over the depth buffer without writing it.
void game_draw_timed_items();
