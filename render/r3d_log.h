// The renderer log. The game keeps no log file: r3d_log writes nothing. A
// test can install a hook that receives every line the program hands to it.
#pragma once

using R3dLogHook = void (*)(const char *line);

// Hands one line to the installed hook, if any; writes nothing.
void r3d_log(const char *text);

// Installs the hook (null removes it); returns the previous one.
R3dLogHook r3d_log_set_hook(R3dLogHook hook);
