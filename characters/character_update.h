// The per-frame update of one live character: rate choice by distance and
// visibility, room, lights and marks, the LOOP script, the animation clock and
// the ends of animations, falls and death. Main thread only: the exchange
// block and the room marks are global.
#pragma once
#include <cstdint>

struct CharacterInstance;

// The default walking speed; Speed is reset to it every update.
constexpr float walk_speed = 0.04f;
// Instructions one script run (LOOP, CLOSE) may execute in an update.
constexpr int64_t CHAR_SCRIPT_BUDGET = 1000000;

void char_update(CharacterInstance *c);
// What a dying character carries goes to the floor: at once in a game of one,
// through the network game's drop in a network game.
void char_drop_carried(CharacterInstance *c);
// Runs one function of a character program under its own instruction budget;
// a run that exhausts it is reported once per type and stopped for this frame.
void char_run_script(CharacterInstance *c, struct ScriptFunction *function);
