// Process entry: hands the command line, with backslashes turned into slashes,
// to the program's WinMain (declared in platform/win32.h, defined by app/).
// The process exits with WinMain's result.
#include <string>

#include "platform/win32.h"

int main(int argc, char **argv)
{
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    for (char &c : command_line)
        if (c == '\\')
            c = '/';
    return WinMain(nullptr, nullptr, &command_line[0], SW_SHOW);
}
