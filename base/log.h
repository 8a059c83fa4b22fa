#pragma once
// The one channel for clear failure messages (a damaged file, a refused
// capacity, a missing device): one line per message on stderr, as
// "<area>: <text>", where area names the subsystem ("png", "scene", "physics").
// Texts the game defines for its own log files (the renderer's lib3d_log.txt,
// physic.log) keep their own writers; this channel is for reports to the
// person running the program. Safe to call from any thread. A message is
// written as text_printable shows it, whatever outside names and lines it
// quotes: a control byte or a broken character comes out as \xHH.

#include "base/text_format.h"

// Writes one message line.
void log_message(const char *area, const char *fmt, ...) TEXT_FORMAT_CHECK(2, 3);

// Tests capture messages by installing a sink (null restores stderr). The sink
// gets the area and the formatted text without a line end.
typedef void (*LogSink)(const char *area, const char *text, void *user);
void log_set_sink(LogSink sink, void *user);
