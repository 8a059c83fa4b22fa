// Two full-screen pages drawn over a level's frame: the level card (the
// level's picture, name and description) and the inventory (the hero's
// gender, life, mana and a grid of carried objects, each a small 3D model in
// its own cell). Both keep their proportions at every resolution.
#pragma once
#include <cstdint>

struct CharacterInstance;

enum : int32_t {
    HUD_MIN_CELLS = 15,
};

// The space advance the level's texts (status panel, messages, tutorial box)
// are drawn and wrapped with, left set by the loading screen and the level
// card. The glyph sheet is built large and scaled down when drawn: a space of
// 4 shows no gap between words at the level's small scales; the menu's 14 does.
constexpr int32_t LEVEL_TEXT_SPACE_ADVANCE = 14;

// The bag's grid on a W x H screen drawn into a target Wt wide.
struct HudLayout {
    float cell;     // v: 0.14 H
    int32_t columns;
    float left;     // A
    float right;    // R
    float top;      // T: the bag's top
};
HudLayout hud_layout(int32_t width, int32_t height, int32_t target_width);

// "Male", "Female", or "?" for any other value.
const char *hud_gender_text(int32_t gender);
// Whole percent of life left; 0 when the maximum is 0 or less or the share is
// not a finite number.
int32_t hud_life_percent(float life, float max_life);

void screen_draw_level_card();
void hud_draw_inventory(const CharacterInstance *character);
