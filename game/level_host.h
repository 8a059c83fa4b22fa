// What a level's script sees of the game: its host table (four variables and
// five natives), its empty THIS member table and the keyword table its SCRIPT
// file is read with. The natives play sounds by the rules of the game's cues
// (game_sounds.h): nothing sounds while sound effects are off, and empty or
// unknown slots are skipped.
#pragma once
#include <cstdint>

#include "base/defs.h"
#include "script/script.h"

// The LOOP period in whole seconds. Starts at 1 and is never reset: a value a
// level's script sets stays for the following levels.
extern int32_t period;
// The room (world-object index) of the viewed character, written by the frame
// loop before LOOP runs.
extern int32_t viewed_room;
// The one word the level script's THIS views point at; nothing reads it.
extern int32_t level_script_this_word;

// period, Camera.x/y/z (camera_position), iWorldObject (viewed_room), an end
// row, then soundplay, soundstop, soundloop, soundvolume and rand, and the end
// row.
extern const ScriptSymbol level_host_symbols[];
// Empty: a level script has no THIS members.
extern const ScriptThisMember level_host_members[];
// One PROG row: everything else in a level's SCRIPT file is ignored.
extern const KeywordDescriptor level_script_keywords[];

// The level script's natives. Each takes its arguments' records and returns 0
// (rand: its draw). Sound numbers are SOUND items 0..63 of the definition file.
namespace level_natives {
// Plays the sound once at full volume.
int32_t soundplay(ScriptVariable *args);
// Stops the sound.
int32_t soundstop(ScriptVariable *args);
// Plays the sound looping at full volume.
int32_t soundloop(ScriptVariable *args);
// Sets the sound's volume to volume / 100, held to 0..1.
int32_t soundvolume(ScriptVariable *args);
// The next shared C run-time draw modulo nb; 0 (and no draw) for nb = 0.
int32_t rand(ScriptVariable *args);
}  // namespace level_natives
