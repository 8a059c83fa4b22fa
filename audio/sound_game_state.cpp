/*
 * Weak default values, with sound switched off, which a strong definition of the same name
 * replaces at link time.
 */
#include "audio/sound_game_state.h"

__attribute__((weak)) float camera_position[3] = {0.0f, 0.0f, 0.0f};
__attribute__((weak)) float view_target[3] = {0.0f, 0.0f, 1.0f};
__attribute__((weak)) int32_t sound_on = 0;
__attribute__((weak)) SoundHandle *sound_handles[GAME_SOUND_COUNT] = {};
__attribute__((weak)) int32_t sound_blood_index = 0;
