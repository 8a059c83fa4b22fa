// The hero selection screen: the heroes on a turning carousel, a line to turn
// it, a line to play and a line to go back.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct HeroSelection {
    int32_t selection = 0;      // line 0 play, 1 turn the carousel, 2 back
    int32_t chosen = 0;         // hero in front
    float angle = 0.0f;         // carousel angle, eases towards target_angle
    float target_angle = 0.0f;
    int32_t fading = 1;
    float fade_step = 0.1f;
    int32_t done = 0;
    const char *result = nullptr;
};

// The selection screen's state while it runs.
extern HeroSelection hero_selection;

constexpr float HERO_CAROUSEL_RADIUS = 0.8f;
constexpr float HERO_CAROUSEL_EASING = 0.05f;
// Where the heroes are drawn relative to the carousel: beside the menu lines.
constexpr Vec3 HERO_DRAW_SHIFT = {1.5f, 0.0f, -1.2f};

// Runs the screen; the chosen hero's character file, or null when the player
// goes back, when there is no hero or when the window is closed (the quit is
// posted again for the menu).
const char *game_select_hero();
// One frame's keys and easing (hero_count heroes).
void hero_select_handle_keys(HeroSelection *screen, int32_t hero_count);
void hero_select_advance_fade(HeroSelection *screen, float dt);
