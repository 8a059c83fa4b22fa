// The sound-effect switch and the listener's look-at point: game-flow values
// that the sound effects read (audio/sound_game_state.h). The sound table is
// defined with the definition file's destinations, the camera eye with the
// level script's host table.
#include "audio/sound_game_state.h"

// 1 once the sound device is open and the SOUND items are loaded (front end).
int32_t sound_on = 0;
// The point the camera looks at; the frame loop moves it with the view.
float view_target[3] = {0.0f, 0.0f, 1.0f};
