// The bots that a network game does not create, from data/bots_eviction.txt.
#pragma once
#include <cstdint>

constexpr int BOT_EVICTION_CAPACITY = 32;
constexpr int BOT_EVICTION_NAME_SIZE = 128;

// The bots' character files that a network game does not create, as read.
extern int32_t bot_eviction_count;
extern char bot_eviction_names[BOT_EVICTION_CAPACITY][BOT_EVICTION_NAME_SIZE];

// Reads a count, then that many whitespace-separated names (each cut at 127
// characters, at most 32). A missing file leaves the list empty and says so;
// so is the first word that cannot mean what it stands for: a count with more
// after its number or below 0, a name that was cut or is no character file's
// path, a word past the announced names.
void game_read_bot_eviction_list(const char *path);
// 1 when a network game is running and path equals one of the entries byte
// for byte; 0 otherwise.
int game_is_bot_evicted(const char *path);
