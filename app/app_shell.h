// The program: the entry point WinMain, the main window with its procedure,
// and the reading of config.txt. It fills the shared state of
// base/app_state.h and hands the run to the game's front end.
#pragma once
#include "base/app_state.h"
#include "base/defs.h"

extern KeywordDescriptor config_keywords[];

extern const char APP_WINDOW_TITLE[];   // window title and class name

// The smallest window the game can use; a smaller SCREENX or SCREENY counts
// as absent.
constexpr int32_t APP_MIN_SCREEN_X = 320;
constexpr int32_t APP_MIN_SCREEN_Y = 240;

LRESULT CALLBACK app_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Reads config.txt (or another file of the same form) into the config globals
// and applies the window-size rules. The first line the reader does not
// understand is named in one message; it changes nothing.
void app_read_config(const char *path);

// The file whose presence says that the working folder holds the game's data
// tree: the game definitions, which name everything else.
constexpr const char APP_DATA_MARKER[] = "data/defines.txt";
// True when the working folder holds the game's data; otherwise one message
// names the folder and how to get the data, or, when the data is there but
// cannot be read, why.
bool app_data_present();
