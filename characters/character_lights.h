// The two choices the update makes that tie a character to the scene: the
// three scene lights that light it, re-chosen when its zone changes, and the
// room marks that count as visible while its script runs. The marks are
// shared scene state: each character's update overwrites them with its own.
#pragma once
#include <cstdint>

struct CharacterInstance;

// Lights farther than this from the character are not taken from its zone.
constexpr float CHAR_LIGHT_KEEP_DISTANCE = 15.0f;
// The marking plane lies this far behind a non-hero character.
constexpr float CHAR_MARK_PLANE_BACK = 3.0f;

// The zone of the character: the room holding the point 1.5 above its feet.
int32_t char_zone_of(const CharacterInstance *c);
// Re-chooses room_light_1..3 (nearest first, -1 none) from zone z's light
// slots when z differs from the character's room; otherwise keeps them.
void char_choose_lights(CharacterInstance *c, int32_t z);
// Sets the room marks for c's script run: the rooms near the hero, or for any
// other character the zones reachable from WO in front of the plane behind
// it (saved in zone_marks and restored while WO stays its zone). Marked
// sphere zones are cleared in both cases.
void char_mark_rooms(CharacterInstance *c, int32_t z);
