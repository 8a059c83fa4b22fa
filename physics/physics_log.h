// The physics log: lines of text written to "physic.log" on request.
#pragma once
#include <cstdio>

#include "base/list.h"

constexpr const char *PHYS_LOG_FILE_NAME = "physic.log";

// Zero-terminated texts, written in order by phys_write_log.
extern List<char *> physics_log_lines;

// Writes every line followed by a newline and closes the file (null is ignored).
void phys_write_log(FILE *file);
