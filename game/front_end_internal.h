// What the game sequence and the hero selection share with the front end.
#pragma once
#include <cstdint>

// Frees the tiles of the current screen picture when the shared tiles-ready
// flag is set.
void game_free_menu_tiles();
// Camera direction, near and far planes of the menu.
void front_end_reset_menu_camera();
// One background of the menu screens: picture (timer held at 1), particle
// background turned by `spin` and seen from `distance`, and the title.
void front_end_draw_background(float spin, float distance);
// Its two halves: the picture and the particles, then the title.
void front_end_draw_scenery(float spin, float distance);
void front_end_draw_title();
// The frame clock and the test hook of the front end's loops.
float front_end_frame_clock();
void front_end_run_frame_hook();
// Ends a frame begun with r3d_begin_frame and shows it.
void front_end_present();
