/*
 * Keeps five user settings and the install folder paths in globals, and moves the settings between
 * those globals and a 20-byte file. game_read_install_paths has to run before the settings are
 * read or written, because both directions build the file name from install_base_path, which
 * starts out empty. One pointer table fixes the order of the values in the file for both. While it
 * makes folders, the path set-up changes the working folder of the whole process, then returns to
 * the one it saved.
 */
#include "gamedata/game_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"
#include "platform/win32.h"

int32_t settings_sound_effects = 1;
int32_t settings_music = 1;
int32_t settings_bump_maps = 0;
int32_t settings_glow = 1;
int32_t settings_resolution = 0;
// Not part of the settings table, so resetting, reading or writing the settings leaves it alone.
int32_t glow_enabled = 1;

char start_directory[START_DIRECTORY_SIZE];
char install_base_path[INSTALL_PATH_SIZE];
char levels_path[INSTALL_PATH_SIZE];
char captures_path[INSTALL_PATH_SIZE];
char raw_dump_path[INSTALL_PATH_SIZE];

const char *const DEFAULT_GAME_PATH = "inst/";

namespace {

constexpr int SETTINGS_COUNT = SETTINGS_FILE_SIZE / 4;

// The position here is the position in the file: entry i takes bytes 4i to 4i + 3, so the
// resolution, entry 4, takes bytes 16 to 19. Reordering the entries changes the meaning of files
// already saved.
int32_t *settings_fields[SETTINGS_COUNT] = {
    &settings_sound_effects, &settings_music, &settings_bump_maps, &settings_glow, &settings_resolution,
};

// Adds no separator of its own; it counts on install_base_path ending in a slash.
std::string settings_path(const char *name) { return std::string(install_base_path) + name; }

// Copies text into a fixed buffer; false (the buffer holding what fits) when
// it is too long.
bool copy_path(char *dest, size_t size, const std::string &text)
{
    // One byte is kept for the terminator, so a buffer of 1024 takes 1023 characters. size must be
    // at least 1, or the subtraction wraps.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return n == text.size();
}

std::string working_directory()
{
    // Given a null buffer, getcwd allocates the result itself, hence the free. When it fails the
    // result is empty, and freeing null does nothing.
    char *cwd = ::getcwd(nullptr, 0);
    std::string result = cwd ? cwd : "";
    std::free(cwd);
    return result;
}

// Makes every folder of path below the current one and enters it, one
// component at a time. Stops at the first folder that cannot be entered, so
// nothing is made in the wrong place; false then.
bool make_folder_chain(const std::string &path, size_t start)
{
    size_t begin = start;
    while (begin < path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(begin, end - begin);
        // Steps over the slash before the empty test, so the continue below cannot stay on the
        // same spot. "a//b/" gives "a", an empty component that is skipped, and "b".
        begin = end + 1;
        if (component.empty())
            continue;
        // The result is ignored because the call also fails when the folder already exists; the
        // chdir after it decides whether the folder can be used.
        CreateDirectoryA(component.c_str(), nullptr);
        if (::chdir(component.c_str()) != 0)
            return false;
    }
    return true;
}

// The GamePath of repertoire.ini (or the default), with slashes only and a
// trailing separator.
std::string read_game_path()
{
    char buffer[INSTALL_PATH_SIZE];
    // The ini path is relative, so this has to run before any chdir.
    GetPrivateProfileStringA("Path", "GamePath", DEFAULT_GAME_PATH, buffer, sizeof buffer, ".\\repertoire.ini");
    std::string path = buffer;
    if (path.size() >= 2 && path[1] == ':') {
        log_message("game", "repertoire.ini: GamePath \"%s\" names a drive; the folder \"%s\" is used instead",
                    path.c_str(), DEFAULT_GAME_PATH);
        path = DEFAULT_GAME_PATH;
    }
    // make_folder_chain splits at '/' only, and the test for an absolute path looks for '/' too.
    for (char &c : path)
        if (c == '\\')
            c = '/';
    // Without it the file names would run into the folder's own name.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

void game_reset_settings()
{
    settings_sound_effects = 1;
    settings_music = 1;
    settings_bump_maps = 0;
    settings_glow = 1;
    settings_resolution = 0;
}

void game_read_settings()
{
    const std::string path = settings_path("config.data");
    std::vector<uint8_t> bytes;
    if (!file_read_all(path.c_str(), &bytes)) {
        log_message("game", "%s cannot be read; the default settings stay", path.c_str());
        return;
    }
    if (bytes.size() < static_cast<size_t>(SETTINGS_FILE_SIZE))
        log_message("game", "%s holds %zu bytes of %d; the missing settings keep their defaults", path.c_str(),
                    bytes.size(), SETTINGS_FILE_SIZE);
    // A value is taken only when all four of its bytes are present: a file of 10 bytes sets the
    // first two settings and its last two bytes are ignored. Bytes after the 20th are not used.
    for (int i = 0; i < SETTINGS_COUNT && bytes.size() >= static_cast<size_t>(4 * (i + 1)); ++i) {
        const uint8_t *b = &bytes[4 * i];
        *settings_fields[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                                   static_cast<uint32_t>(b[2]) << 16 |
                                                   static_cast<uint32_t>(b[3]) << 24);
    }
    // Tests the value in memory, whether or not the file held one.
    if (settings_resolution < 0 || settings_resolution >= RESOLUTION_COUNT) {
        log_message("game", "%s: resolution index %d is not 0, 1 or 2; 0 is used", path.c_str(),
                    settings_resolution);
        settings_resolution = 0;
    }
}

bool game_write_settings(const char *name)
{
    uint8_t bytes[SETTINGS_FILE_SIZE];
    for (int i = 0; i < SETTINGS_COUNT; ++i) {
        // Unsigned, so the shifts are well defined for negative values too. The lowest byte goes
        // first: 1 is stored as 1, 0, 0, 0.
        const uint32_t v = static_cast<uint32_t>(*settings_fields[i]);
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    const std::string path = settings_path(name);
    if (!file_write_all(path.c_str(), bytes, sizeof bytes)) {
        log_message("game", "%s cannot be written", path.c_str());
        return false;
    }
    return true;
}

void game_resolution_size(int32_t index, int32_t *width, int32_t *height)
{
    static const int32_t widths[RESOLUTION_COUNT] = {640, 800, 1024};
    static const int32_t heights[RESOLUTION_COUNT] = {480, 600, 768};
    const bool valid = index >= 0 && index < RESOLUTION_COUNT;
    *width = valid ? widths[index] : 0;
    *height = valid ? heights[index] : 0;
}

void game_read_install_paths()
{
    // Taken before any chdir: it is both the folder to return to and the prefix that makes a
    // relative GamePath absolute.
    const std::string saved = working_directory();
    if (!copy_path(start_directory, sizeof start_directory, saved))
        log_message("game", "the working folder's name is longer than %d characters; it is cut",
                    START_DIRECTORY_SIZE - 1);

    const std::string game_path = read_game_path();
    std::string prefix;
    size_t scan = 0;
    bool entered = true;
    // "/games/x/" starts from the root, with scan 1 passing over the first slash and no prefix.
    // "inst/" read in "/tmp" becomes "/tmp/inst/".
    if (!game_path.empty() && game_path[0] == '/') {
        entered = ::chdir("/") == 0;
        scan = 1;
    } else {
        prefix = saved + "/";
    }
    // On success the process stands in the innermost folder, which is why the two names below can
    // be relative.
    if (entered && make_folder_chain(game_path, scan)) {
        CreateDirectoryA("Captures", nullptr);
        CreateDirectoryA("Levels", nullptr);
    } else {
        log_message("game", "the install folder \"%s\" cannot be made or entered", game_path.c_str());
    }

    const std::string base = prefix + game_path;
    bool fits = copy_path(install_base_path, sizeof install_base_path, base);
    // The copy stands to the left of && so that it runs even when an earlier path did not fit; the
    // other way round, the remaining buffers would stay unfilled.
    fits = copy_path(levels_path, sizeof levels_path, base + "Levels/") && fits;
    fits = copy_path(captures_path, sizeof captures_path, base + "Captures/") && fits;
    fits = copy_path(raw_dump_path, sizeof raw_dump_path, base + "raw_data.dump") && fits;
    if (!fits)
        log_message("game", "the install folder's paths are longer than %d characters; they are cut",
                    INSTALL_PATH_SIZE - 1);

    if (!saved.empty() && ::chdir(saved.c_str()) != 0)
        log_message("game", "the working folder \"%s\" cannot be entered again", saved.c_str());

    if (!file_exists(settings_path("config.data").c_str()))
        game_write_settings("config.data");
}
