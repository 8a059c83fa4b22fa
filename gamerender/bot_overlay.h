// The bot debug overlay (one character's rooms, lights, animation keys,
// nearby object and carried counts as text lines at the top left) and the
// search of the zone that holds a world object.
#pragma once
#include <cstdint>

struct CharacterInstance;

// One overlay line: its text and height.
struct OverlayLine {
    char text[160];
    float y;
};
// Lines of the overlay when every optional line is shown.
constexpr int32_t BOT_DEBUG_MAX_LINES = 19;
// The overlay's lines in order, into `out` (room for BOT_DEBUG_MAX_LINES);
// returns how many.
int32_t bot_debug_lines(const CharacterInstance *character, OverlayLine *out);
// Draws them in white at x 10, scale 0.6.
void draw_bot_debug(const CharacterInstance *character);

// The zone holding world object i: its stored zone while its body rests
// (unless `rescan`), its owner's zone when it hangs from another object, else
// a search of the rooms and open zones around its body's position; -1 none.
int32_t wo_find_object_room_rescan(int32_t object, int32_t rescan);
