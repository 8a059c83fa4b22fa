// Profile strings (INI files) and file operations. Paths may use backslashes,
// as the game's own texts do; they are turned into slashes first.
#include "platform/win32.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A null path becomes an empty one, so the file call fails instead of a null pointer being read.
std::string native_path(LPCSTR path)
{
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\')
            c = '/';
    return p;
}

std::string trim(const std::string &s)
{
    // The casts below matter: isspace is undefined for negative char values other than EOF.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool same_name(const std::string &a, const char *b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Looks key up in section; names compare without regard to case, and a value
// in double quotes loses its quotes, as Windows reads them.
bool find_profile_value(const std::string &path, LPCSTR section, LPCSTR key, std::string *value)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char line[4096];
    bool in_section = false, found = false;
    // The first match ends the search; a section that appears twice is searched in both places.
    while (!found && std::fgets(line, sizeof line, f)) {
        std::string l = trim(line);
        if (l.empty() || l[0] == ';')
            continue;
        if (l[0] == '[') {
            size_t close = l.find(']');
            // A header without its closing bracket matches nothing, and still ends the section
            // before it.
            in_section = close != std::string::npos && same_name(trim(l.substr(1, close - 1)), section);
            continue;
        }
        if (!in_section)
            continue;
        // The first equals sign splits the line, so "a = b=c" gives a the value "b=c".
        size_t eq = l.find('=');
        if (eq == std::string::npos || !same_name(trim(l.substr(0, eq)), key))
            continue;
        std::string v = trim(l.substr(eq + 1));
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        *value = v;
        found = true;
    }
    std::fclose(f);
    return found;
}

} // namespace

// A missing file, section or key, or a null section or key, all lead to the default value. The
// result is the number of characters copied, without the terminator.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, DWORD size,
                               LPCSTR path)
{
    if (!out || size == 0)
        return 0;
    std::string value;
    if (!section || !key || !find_profile_value(native_path(path), section, key, &value))
        value = default_value ? default_value : "";
    // One byte is kept for the terminator: "abcdef" with size 4 is cut to "abc" and returns 3.
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL DeleteFileA(LPCSTR path)
{
    return ::unlink(native_path(path).c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, void *)
{
    // This also returns FALSE when the directory already exists or its parent doesn't; missing
    // parents are not created.
    return ::mkdir(native_path(path).c_str(), 0755) == 0 ? TRUE : FALSE;
}
