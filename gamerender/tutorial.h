// The tutorial of a level: numbered steps, each a point on the ground marked
// by a glowing square and an optional message shown in a box when the hero
// reaches it; Space dismisses the box and activates the next step. An
// optional START message comes first.
#pragma once
#include <cstdint>

#include "base/defs.h"
#include "base/matrix.h"

enum : int32_t {
    TUTORIAL_STEP_CAPACITY = 512,
    TUTORIAL_NO_POSITION = -666666,
};

// The tutorial file's steps: each one's message (null: none) and point in
// hundredths of a unit (TUTORIAL_NO_POSITION: unset), and the START message.
extern char *tutorial_msg[TUTORIAL_STEP_CAPACITY];
extern int32_t tutorial_posx[TUTORIAL_STEP_CAPACITY];
extern int32_t tutorial_posy[TUTORIAL_STEP_CAPACITY];
extern int32_t tutorial_posz[TUTORIAL_STEP_CAPACITY];
extern char *tutorial_start;

extern int32_t tutorial_step;      // the active step; -1 while the START message is up
extern int32_t message_shown;      // 1 while the tutorial box is up
extern const char *message_text;   // the box's text (a tutorial text, not a copy)

// The keyword table of a tutorial file.
extern const KeywordDescriptor tutorial_keywords[];

// Clears the tables and reads a tutorial file; a file that cannot be read
// leaves a tutorial without steps (with a message).
void tutorial_read_file(const char *path);
// Frees the tables' texts and clears the state.
void tutorial_clear();

// Pass 1 draws the box while a message is up and takes Space; pass 0 draws the
// active step's marker and tests the hero's arrival while no message is up.
void tutorial_draw_message_box(int32_t pass);

// The arrival test of pass 0 for a hero at `hero` (world units).
void tutorial_check_arrival(const Vec3 &hero);
// True while the active step has a point (the tutorial is not over).
bool tutorial_step_active();

// Where the hero stands: the level load installs it; without it pass 0
// draws the marker but nobody arrives. Returns false when there is no hero.
typedef bool (*TutorialHeroLocator)(Vec3 *position);
void tutorial_set_hero_locator(TutorialHeroLocator locator);
