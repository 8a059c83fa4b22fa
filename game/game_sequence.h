// One game as the player sees it: the hero, the story of a new game, the
// levels one after another, then back to the menu.
#pragma once
#include <cstdint>

#include "characters/character_instance.h"  // CHAR_CARRIED_TYPES

constexpr int32_t STORY_LINE_CAPACITY = 1024;
constexpr int32_t STORY_LINE_LENGTH = 1023;  // longer lines are cut there

// What the hero carries from one level to the next: its fireball and thunder
// charges, its life and its inventory.
constexpr float CARRIED_LIFE_NONE = 5555.0f;  // a new game: the hero keeps its own life
extern int32_t carried_charges[2];
extern float carried_life;
extern int32_t carried_inventory[CHAR_CARRIED_TYPES];
// The screen height the story screen lays its lines out for.
extern int32_t story_screen_height;

// Plays a game from `start_level` (0: a new game, with the story).
void game_play(int32_t start_level);
// Reads data/story.txt into story_lines up to "[END]" or the end of the file;
// a missing file gives an empty story.
void game_read_story();
// Frees every story line; story_line_count becomes -1.
void game_free_story();
// The next level after result r (1, 2, 3) of level L; -1 ends the game.
int32_t game_next_level(int32_t level, int32_t result);
