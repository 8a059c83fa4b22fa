// The speech box: the talk native sets the line a character says and how
// long it shows; the HUD draws speech_line while speech_time runs.
#pragma once
#include <cstdint>

extern const char *speech_line;  // the line said; null when none
extern int32_t speech_time;      // frames it shows yet
