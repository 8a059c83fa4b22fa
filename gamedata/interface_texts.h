// The interface texts of the menus and the game's messages, and the credit
// lines after them, from data/credits.txt. They live for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int INTERFACE_TEXT_COUNT = 24;
constexpr int CREDIT_LINE_CAPACITY = 1024;
constexpr int CREDIT_LINE_LENGTH = 1023;   // longer lines are cut there

// Numbered 1 to 24 as the lines of the file (entry 0 is the empty text).
// Never null: a text the file lacks is empty.
extern char *interface_texts[INTERFACE_TEXT_COUNT + 1];
extern char *credit_lines[CREDIT_LINE_CAPACITY];
extern int32_t credit_line_count;

// Reads data/credits.txt: 24 texts with their tabs and line ends removed, one
// line skipped, then credit lines up to the line "[END]" or the end of the
// file. Texts keep their bytes. A missing file leaves every text empty and
// says so; so is the first line that holds control bytes, and a file that
// ends without "[END]".
void game_read_interface_texts();
// True when the line holds a byte that no screen text shows: a control byte
// other than a tab or a line end (which the text readers drop), or DEL.
bool game_text_has_control_bytes(const char *line, size_t length);
