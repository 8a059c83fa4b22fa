// config.data and the install folders: defaults, round trips, damaged files,
// and the GamePath forms of repertoire.ini.
#include "gamedata/game_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_files.h"

namespace {

// The user pointer must be the address of a vector of strings, because the cast below is
// unchecked. SetUp passes the fixture's log member, so every collected line becomes one "area:
// text" entry.
void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

bool is_folder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string cwd()
{
    // With a null buffer and size 0, glibc allocates a buffer large enough for the path. It
    // belongs to the caller, hence the copy into s before the free.
    char *p = ::getcwd(nullptr, 0);
    std::string s = p;
    std::free(p);
    return s;
}

// Builds the expected file image byte by byte, low byte first, so it doesn't depend on the host's
// byte order. The cast to unsigned keeps shifts of negative values well defined: -3 becomes FD FF
// FF FF.
std::string le_ints(std::initializer_list<int32_t> values)
{
    std::string bytes;
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>(static_cast<uint32_t>(v) >> (8 * k));
    return bytes;
}

class GameSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are globals, so values left by an earlier test would leak in without this
        // reset. The sink is attached last, so the log starts empty for the test body.
        game_reset_settings();
        dir = test_temp_dir();
        log_set_sink(collect_log, &log);
    }
    // The sink holds a pointer to this fixture's log member and must be detached before the
    // fixture is destroyed.
    void TearDown() override { log_set_sink(nullptr, nullptr); }

    // Points the install folder at dir without repertoire.ini's help.
    void use_install_folder() { std::snprintf(install_base_path, sizeof install_base_path, "%s/", dir.c_str()); }

    std::string dir;
    std::vector<std::string> log;
};

TEST_F(GameSettings, MissingConfigIsCreatedWithDefaultsAndRunsAt640x480)
{
    TestWorkingDir in(dir);
    game_read_install_paths();
    EXPECT_EQ(test_read_file(std::string(install_base_path) + "config.data"), le_ints({1, 1, 0, 1, 0}));
    game_read_settings();
    int32_t w = 0, h = 0;
    game_resolution_size(settings_resolution, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(GameSettings, RoundTripKeepsEveryValueInOrder)
{
    // The five values are all different, so two fields swapped in the file order would show. 7 and
    // -3 also show that values other than 0 and 1 are stored unchanged.
    use_install_folder();
    settings_sound_effects = 0;
    settings_music = 7;
    settings_bump_maps = 1;
    settings_glow = -3;
    settings_resolution = 2;
    ASSERT_TRUE(game_write_settings("config.data"));
    EXPECT_EQ(test_read_file(dir + "/config.data"), le_ints({0, 7, 1, -3, 2}));
    // Without this reset the globals would still hold the written values, and the checks below
    // would pass even if nothing were read.
    game_reset_settings();
    game_read_settings();
    EXPECT_EQ(settings_sound_effects, 0);
    EXPECT_EQ(settings_music, 7);
    EXPECT_EQ(settings_bump_maps, 1);
    EXPECT_EQ(settings_glow, -3);
    EXPECT_EQ(settings_resolution, 2);
}

TEST_F(GameSettings, ShortFileKeepsDefaultsForWhatItLacks)
{
    use_install_folder();
    // 7 bytes: the first value whole, the second cut.
    test_write_file(dir + "/config.data", le_ints({0, 0}).substr(0, 7));
    // Three of the second value's four bytes are present, all zero. Music must still end as its
    // default 1, so an incomplete integer is dropped rather than padded.
    game_read_settings();
    EXPECT_EQ(settings_sound_effects, 0);
    EXPECT_EQ(settings_music, 1);
    EXPECT_EQ(settings_bump_maps, 0);
    EXPECT_EQ(settings_glow, 1);
    EXPECT_EQ(settings_resolution, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("config.data"), std::string::npos);
}

TEST_F(GameSettings, ResolutionOutsideTheTablesBecomesZero)
{
    use_install_folder();
    // Index 3 is the first one past the end, since 2 is accepted below; -1 covers the negative
    // side.
    for (int32_t index : {7, -1, 3}) {
        test_write_file(dir + "/config.data", le_ints({1, 1, 0, 1, index}));
        // Starting from a valid non-zero index shows that a bad index is replaced by 0, not merely
        // ignored.
        settings_resolution = 1;
        game_read_settings();
        EXPECT_EQ(settings_resolution, 0) << index;
    }
    test_write_file(dir + "/config.data", le_ints({1, 1, 0, 1, 2}));
    game_read_settings();
    EXPECT_EQ(settings_resolution, 2);
}

TEST_F(GameSettings, ExistingConfigIsNotOverwritten)
{
    TestWorkingDir in(dir);
    // The relative path lands in the temp folder only because TestWorkingDir has already switched
    // to it. Each stored value differs from its default, so a rewrite with defaults would change
    // the file.
    ASSERT_EQ(::mkdir("inst", 0755), 0);
    test_write_file("inst/config.data", le_ints({0, 0, 1, 0, 1}));
    game_read_install_paths();
    EXPECT_EQ(test_read_file("inst/config.data"), le_ints({0, 0, 1, 0, 1}));
}

struct GamePathCase {
    const char *label;
    std::string ini_path;          // GamePath as written ("" for no file); "@" stands for the temp folder
    std::string expected_base;     // "@" stands for the temp folder
    std::string made;              // folder that must exist afterwards, "@" for the temp folder
    bool refused;
};

// Only the first "@" is replaced, which is enough because no case holds more than one. With dir
// "/tmp/a", "@/abs/x/" becomes "/tmp/a/abs/x/".
std::string expand(std::string text, const std::string &dir)
{
    const size_t at = text.find('@');
    if (at != std::string::npos)
        text.replace(at, 1, dir);
    return text;
}

TEST_F(GameSettings, GamePathForms)
{
    const std::string root = dir;
    const GamePathCase cases[] = {
        {"no file", "", "@/inst/", "@/inst", false},
        {"relative", "games/inst/", "@/games/inst/", "@/games/inst", false},
        {"rooted", "@/abs/x/", "@/abs/x/", "@/abs/x", false},
        {"no trailing separator", "plain", "@/plain/", "@/plain", false},
        {"backslashes", "back\\slash\\", "@/back/slash/", "@/back/slash", false},
        {"drive letter", "C:\\Games\\X\\", "@/inst/", "@/inst", true},
    };
    for (const GamePathCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for each case keeps folders and config.data made by one case from
        // satisfying the next. The fixture's own folder is kept in root and put back after the
        // loop.
        dir = test_temp_dir();
        log.clear();
        const std::string before = cwd();
        {
            TestWorkingDir in(dir);
            if (!c.ini_path.empty())
                test_write_file("repertoire.ini", "[Path]\r\nGamePath=" + expand(c.ini_path, dir) + "\r\n");
            game_read_install_paths();
            EXPECT_EQ(cwd(), dir);
        }
        // The inner scope has ended, so TestWorkingDir has restored the old folder. The check
        // inside that scope covers something else: reading the paths must not itself change the
        // working folder.
        EXPECT_EQ(cwd(), before);
        const std::string base = expand(c.expected_base, dir);
        EXPECT_EQ(std::string(install_base_path), base);
        EXPECT_EQ(std::string(levels_path), base + "Levels/");
        EXPECT_EQ(std::string(captures_path), base + "Captures/");
        EXPECT_EQ(std::string(raw_dump_path), base + "raw_data.dump");
        EXPECT_EQ(std::string(start_directory), dir);
        const std::string made = expand(c.made, dir);
        EXPECT_TRUE(is_folder(made + "/Levels"));
        EXPECT_TRUE(is_folder(made + "/Captures"));
        EXPECT_EQ(test_read_file(made + "/config.data"), le_ints({1, 1, 0, 1, 0}));
        // A refused GamePath falls back to the inst folder and logs one line; the accepted forms,
        // and a missing ini file, log nothing.
        EXPECT_EQ(log.size(), c.refused ? 1u : 0u);
    }
    dir = root;
}

} // namespace
