// What the interpreter writes besides tree destinations: vector and pointer
// assignments, memory built-ins and the object actions of vectors, matrices
// and hashes, each from the parsed form of its instruction texts.
#pragma once
#include "script/script.h"

void script_run_vector_assignment(ScriptFunction *function, const ScriptTextCode *code);
void script_run_pointer_assignment(ScriptFunction *function, const ScriptTextCode *code);
void script_run_memory_code(ScriptFunction *function, const ScriptTextCode *code);
void script_run_matrix_action(ScriptFunction *function, const ScriptTextCode *code);
void script_run_vector_action(ScriptFunction *function, const ScriptTextCode *code);
void script_run_hash_action(ScriptFunction *function, const ScriptTextCode *code);
// Chooses the run loop's shortcut for an instruction whose trees are bound.
void script_choose_instruction_shape(ScriptInstruction *instruction);
