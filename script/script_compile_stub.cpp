// Stand-in for the script compiler until it exists: a PROG unit is skipped up to
// and including the line that holds its closing brace.
#include "script/script_stub.h"

#include <cstring>

ScriptProgram *script_compile_target = nullptr;

int script_find_char(char c, const char *text)
{
    if (!text || !*text)
        return -1;
    const char *p = std::strchr(text, c);
    return p ? static_cast<int>(p - text) : -1;
}

bool script_compile_unit(TextStream *stream)
{
    char line[512];
    int depth = 0;
    bool opened = false;
    while (!tstream_at_end(stream)) {
        line[0] = '\0';
        tstream_read_line(stream, line, sizeof line);
        for (const char *p = line; *p; ++p) {
            if (*p == '{') {
                ++depth;
                opened = true;
            } else if (*p == '}') {
                --depth;
            }
        }
        if (opened && depth <= 0)
            return true;
    }
    return false;
}
