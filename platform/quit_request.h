// The program's quit request, made by SIGTERM or SIGINT. The first signal sets
// it: the message pump turns it into a close of every window, as a quit from
// the desktop, and the script interpreter and the loaders' long loops read it
// so that a run or a load that would keep the next frame from coming is cut
// short; one made before the main window was there keeps the game from
// starting. A second signal ends the process at once, as the signal's default
// action.
#pragma once

// Installs the handlers of SIGTERM and SIGINT. Called before the video system
// starts, which then leaves both signals to them.
void quit_request_install_signals();

// Whether the program was asked to end. One relaxed atomic load: loops may
// ask it often.
bool quit_requested();

// Sets the request without a signal; forgets it and the signals received
// (tests).
void quit_request_set();
void quit_request_clear();
