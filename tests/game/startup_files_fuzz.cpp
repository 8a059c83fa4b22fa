// libFuzzer target for the small files read at start-up. The first byte picks
// the file, the rest is its text: the story (data/story.txt), the install
// folder's profile (repertoire.ini) or the saved settings (config.data). Each
// input runs in a folder holding the sample data's start-up files. The seeds
// are the sample's story and profile and the settings the game writes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/log.h"
#include "game/game_sequence.h"
#include "gamedata/game_settings.h"
#include "gamerender/screens.h"
#include "platform/win32.h"
#include "support/fuzz_sample_files.h"

namespace {

std::string sample_root;
// The folders the profile's and the settings' inputs run in, emptied after
// each: the profile makes the install folder it names.
std::string profile_dir;
std::string settings_dir;

enum : uint8_t { STORY, PROFILE, SETTINGS, FILE_KINDS };

FuzzSeeds make_seeds()
{
    FuzzSeeds seeds;
    fuzz_add_file_seeds(&seeds, sample_root, {"data/story.txt"}, std::string(1, char(STORY)));
    fuzz_add_file_seeds(&seeds, sample_root, {"repertoire.ini"}, std::string(1, char(PROFILE)));
    std::snprintf(install_base_path, sizeof install_base_path, "%s/", sample_root.c_str());
    game_reset_settings();
    settings_resolution = 2;
    if (game_write_settings("config.data"))
        fuzz_add_file_seeds(&seeds, sample_root, {"config.data"}, std::string(1, char(SETTINGS)));
    return seeds;
}

void empty_folder(const std::string &dir)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(dir, error))
        std::filesystem::remove_all(entry.path(), error);
}

void read_story(const uint8_t *data, size_t size)
{
    FuzzWorkingDir in_sample(sample_root);
    fuzz_write_input("data/story.txt", data, size);
    game_read_story();
    if (story_line_count < 0 || story_line_count > STORY_LINE_CAPACITY)
        std::abort();
    for (int32_t i = 0; i < story_line_count; i++)
        if (!story_lines[i] || std::strlen(story_lines[i]) > size_t(STORY_LINE_LENGTH))
            std::abort();
    game_free_story();
}

// True when the GamePath the profile gives stays inside the working folder:
// a path from the root or one that climbs out would make folders elsewhere on
// this machine, so only the profile is read then.
bool profile_stays_inside()
{
    char buffer[INSTALL_PATH_SIZE];
    GetPrivateProfileStringA("Path", "GamePath", DEFAULT_GAME_PATH, buffer, sizeof buffer, ".\\repertoire.ini");
    std::string path = buffer;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (!path.empty() && path[0] == '/')
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(begin, end - begin, "..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

void read_profile(const uint8_t *data, size_t size)
{
    {
        FuzzWorkingDir in_profile(profile_dir);
        fuzz_write_input("repertoire.ini", data, size);
        if (profile_stays_inside()) {
            game_read_install_paths();
            char *cwd = ::getcwd(nullptr, 0);
            if (!cwd || profile_dir != cwd)
                std::abort();
            std::free(cwd);
            for (const char *path : {install_base_path, levels_path, captures_path, raw_dump_path})
                if (std::strlen(path) >= size_t(INSTALL_PATH_SIZE))
                    std::abort();
        }
    }
    empty_folder(profile_dir);
}

void read_settings(const uint8_t *data, size_t size)
{
    std::snprintf(install_base_path, sizeof install_base_path, "%s/", settings_dir.c_str());
    fuzz_write_input(settings_dir + "/config.data", data, size);
    game_reset_settings();
    game_read_settings();
    int32_t width = 0, height = 0;
    game_resolution_size(settings_resolution, &width, &height);
    if (width <= 0 || height <= 0)
        std::abort();
    empty_folder(settings_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    sample_root = fuzz_temp_dir("startup_files_fuzz");
    if (!fuzz_write_sample_part(sample_root, sample_write_startup))
        std::abort();
    fuzz_seed_corpus(argc, argv, make_seeds);
    profile_dir = sample_root + "/profile";
    settings_dir = sample_root + "/settings";
    std::filesystem::create_directory(profile_dir);
    std::filesystem::create_directory(settings_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % FILE_KINDS) {
    case STORY:
        read_story(data + 1, size - 1);
        break;
    case PROFILE:
        read_profile(data + 1, size - 1);
        break;
    default:
        read_settings(data + 1, size - 1);
        break;
    }
    return 0;
}
