// The five user settings kept in config.data, and the install folders that
// hold it: the base folder named by repertoire.ini, its Levels and Captures
// folders and the scene's texture swap file.
#pragma once
#include <cstdint>

// config.data: five little-endian int32 in this order, 20 bytes, no header.
extern int32_t settings_sound_effects;  // 1: sound effects on
extern int32_t settings_music;          // 1: menu and level music on
extern int32_t settings_bump_maps;      // 1: bump maps built at level load
extern int32_t settings_glow;           // 1: glow post-pass
extern int32_t settings_resolution;     // 0: 640 x 480, 1: 800 x 600, 2: 1024 x 768
// The live glow switch that the frame render reads (F2 toggles it).
extern int32_t glow_enabled;

constexpr int SETTINGS_FILE_SIZE = 20;
constexpr int RESOLUTION_COUNT = 3;

// Puts the five settings back to 1, 1, 0, 1, 0.
void game_reset_settings();
// Reads install_base_path + "config.data". A missing file keeps every value;
// a short one keeps the values it lacks. A resolution index outside 0..2
// becomes 0, since it indexes the resolution tables.
void game_read_settings();
// Writes the five settings whole to install_base_path + name; false (with a
// message) when the file cannot be written.
bool game_write_settings(const char *name);
// The screen size of a resolution index (0 when it is out of range).
void game_resolution_size(int32_t index, int32_t *width, int32_t *height);

constexpr int START_DIRECTORY_SIZE = 512;
constexpr int INSTALL_PATH_SIZE = 1024;

// The working folder at start-up; the install folder (with its trailing
// separator) and, inside it, the saved levels, the screenshots and the
// scene's texture swap file.
extern char start_directory[START_DIRECTORY_SIZE];
extern char install_base_path[INSTALL_PATH_SIZE];
extern char levels_path[INSTALL_PATH_SIZE];
extern char captures_path[INSTALL_PATH_SIZE];
extern char raw_dump_path[INSTALL_PATH_SIZE];

// The install folder used when repertoire.ini names none: relative to the
// working folder.
extern const char *const DEFAULT_GAME_PATH;

// Reads GamePath from section "Path" of "repertoire.ini" in the working
// folder, makes the folder chain one component at a time with "Captures" and
// "Levels" inside, builds the four paths and writes config.data with the
// current settings when it cannot be read. The working folder is always
// restored. A GamePath with a drive letter names nothing here: it is refused
// with a message and the default folder is used.
void game_read_install_paths();
