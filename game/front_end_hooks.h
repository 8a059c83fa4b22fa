// What the program (app/) calls of the game flow.
#pragma once

// Runs the whole game on the main thread; returns true when the player quits,
// false when the game could not start (it has said why).
bool game_front_end();
// Called by the window procedure on every activation change, after the
// minimised and active flags are set: pauses or resumes the music and restarts
// the frame timer.
void game_on_window_activate();
