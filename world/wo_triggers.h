// Proximity triggers: small tag programs of CASE lines left by TRIGGER markers,
// run for the viewed character whenever it comes near their position.
#pragma once
#include <cstdint>

#include "base/list.h"

struct CharacterInstance;

constexpr float WO_TRIGGER_RANGE = 10.0f;

struct WoTrigger {
    char *text;         // owned copy of the program
    float position[3];
};

// The level's triggers.
extern List<WoTrigger> wo_triggers;

// Appends a trigger for marker object i: its program is the marker text after
// the word TRIGGER, its position the marker's body position.
void wo_add_trigger(int32_t i);
// Runs every trigger within WO_TRIGGER_RANGE (strictly) of the character.
void wo_check_triggers(CharacterInstance *viewed);
// Evaluates the trigger's CASE lines for the character and applies the
// actions that hold (without object).
void wo_run_trigger(CharacterInstance *character, const WoTrigger *trigger);
// Deletes every trigger with its text.
void wo_free_triggers();
