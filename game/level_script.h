// The level's script in play: its compile from the level's SCRIPT file into
// level_program, with the reason for every refusal, and the runs of its OPEN,
// LOOP and CLOSE, each within an instruction budget as characters' scripts
// are, so that a script that never returns costs one stopped run instead of
// the game.
#pragma once
#include <cstdint>

#include "script/script.h"

// The level script, compiled at level load.
extern ScriptProgram level_program;

// Instructions one run of OPEN, LOOP or CLOSE may take, over every call it
// makes, before it is stopped for this frame.
constexpr int64_t LEVEL_SCRIPT_BUDGET = 1000000;

// Compiles the SCRIPT file at path into level_program and links it against
// the level host. False, with one message giving the reason, when the file
// cannot be read, holds no PROG block or no LOOP function, or does not compile
// or link (the compiler's own texts); level_program is then left empty. The
// compiler's warnings about a script that links are logged in one line.
bool level_script_compile(const char *path);

// Runs OPEN, LOOP or CLOSE of level_program (nothing for null) on the level
// script's THIS word within LEVEL_SCRIPT_BUDGET. A run stopped by the budget,
// or one that went deeper than SCRIPT_MAX_CALL_DEPTH calls, is reported once
// per level.
void level_script_run(ScriptFunction *function);
