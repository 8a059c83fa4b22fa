// data/defines.txt: every block with its defaults, both spellings of the
// shared level fields, capacities and level links, line endings.
#include "gamedata/game_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_levels.h"

namespace {

// A log sink whose user pointer is the vector given to log_set_sink. Each message becomes one
// "area: text" entry, so the tests can count messages and rely on their order.
void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// Building a std::string from a null pointer is undefined, so a missing text becomes "(null)" and
// shows up as an ordinary mismatch. Tests that expect a text to be absent compare the pointer with
// nullptr instead.
std::string str(const char *text) { return text ? text : "(null)"; }

// One text shared by several tests, with gaps and bad values put in on purpose. OBJ:1 has no
// block, OBJ:70 is past the table, the two sounds leave out different keys, NEXT3=300 leads
// outside the level table and LEVEL:5 has a name but no VEM. LEVEL:1 and LEVEL:2 have scene files
// so that the links from LEVEL:0 raise no message. An edit here can change the exact message
// counts, defaults and last level that the tests expect.
const char *const FULL_FILE =
    "# the game's definitions\n"
    "OBJECTS\n{\n"
    "NB=3\nLAST=2\n"
    "OBJ:0\n{\nNAME=\"key\"\nMESH=\"key.3d\"\nTEXTURE=\"key.png\"\n}\n"
    "OBJ:2\n{\nNAME=\"potion\"\nUNLIMITED=1\n}\n"
    "OBJ:70\n{\nNAME=\"dropped\"\nUNLIMITED=1\n}\n"
    "}\n"
    "HEROS\n{\nNB=1\nHERO:0\n{\nNAME=\"data/hero.txt\"\n}\n}\n"
    "MUSIC\n{\nNAME=\"menu.ogg\"\n}\n"
    "SOUND\n{\n"
    "NB=2\n"
    "SND:0\n{\nNAME=\"a.wav\"\nRATE=22050\n}\n"
    "SND:1\n{\nNAME=\"b.wav\"\nSNAME=\"b2.wav\"\nSRATE=11025\n}\n"
    "TYPE:0\n{\nMOVE=1\nTOK=2\nHIT=3\nDESTROY=4\nACTION=5\n}\n"
    "TYPE:1\n{\nMOVE=9\n}\n"
    "WALK=6\nPICKUP=7\nBLOOD=8\n"
    "}\n"
    "STUFFS\n{\nNB=1\nEVENT:0\n{\nNAME=\"fire\"\nEFFECT=3\n}\nEVENT:5\n{\nSOUND=2\n}\n}\n"
    "GAME\n{\n"
    "START=1\n"
    "LEVEL:0\n{\n"
    "NAME=\"Village\"\nCOMMENT1=\"one\"\nCOMMENT7=\"seven\"\nIMG1=\"i1.png\"\nIMG2=\"i2.png\"\n"
    "SCRIPT=\"lv0.txt\"\nVEM=\"village.vem\"\nSAVEVEM=\"village.pvs\"\nBANK=\"village.bank\"\n"
    "ZFAR=40\nZFARINT=12\nZFARINTERIOR=13\nCLOUDS=1\nDONTDRAWPLANECLOUDS=1\nRAIN=1\n"
    "SPECULAREXTERIOR=3\nSPECULARGRUGE=4\nSPECULARINTERIOR=0\nMAGICCARPET=1\nGETALLBUBBLE=1\n"
    "GRASS=2\nNIGHT=1\nCONFIG=3\nY_CLOUDS=-50\nACTOR=\"nobody\"\nMUSIC=\"village.xm\"\nVOLUME=9\n"
    "NEXT=1\nNEXT2=2\nNEXT3=300\nFOG_R=1\nFOG_G=2\nFOG_B=3\n"
    "INTERIOR_FOG_R=4\nINTERIOR_FOG_G=5\nINTERIOR_FOG_B=6\nGLOW=2\nPORTAL=1\nTUTOR=\"tuto.txt\"\n"
    "AMBIENT=(0.5,0.25,0.125,1.0)\nINTERIOR=(1.5,-2,3,4)\nDAYLIGHT=(0.1,0.2,0.3,0.4)\n"
    "}\n"
    "LEVEL:1\n{\nVEM=\"start.vem\"\n}\n"
    "LEVEL:2\n{\nVEM=\"second.vem\"\n}\n"
    "LEVEL:5\n{\nNAME=\"Cave\"\nNEXT=-1\n}\n"
    "}\n";

// The definitions live in globals, so each test starts from the defaults and puts them back
// afterwards. Otherwise one test's names and counts would reach the next.
class GameDefinitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are set before the sink is attached, so log holds only what comes after
        // them.
        game_set_definition_defaults();
        log_set_sink(collect_log, &log);
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture's log, so it must be detached before the
        // fixture goes away.
        log_set_sink(nullptr, nullptr);
        game_set_definition_defaults();
    }
    // Writes the text to defines.txt in the temporary folder and reads it from there. Each call
    // overwrites the same file, and the expected messages contain that file name. Neither the
    // tables nor log are reset here, so a test that needs a clean start between two texts must do
    // that itself.
    void read(const std::string &text)
    {
        const std::string path = test_temp_dir() + "/defines.txt";
        test_write_file(path, text);
        game_read_definitions(path.c_str());
    }
    std::vector<std::string> log;
};

// Puts a carriage return before each line feed, so "NB=3\n" becomes "NB=3\r\n". The input must
// have bare line feeds, as FULL_FILE does, or the carriage returns would double.
std::string with_cr_lf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Takes the text by value and changes that copy in place: each line feed turns into a lone
// carriage return and the length stays the same.
std::string with_cr(std::string text)
{
    for (char &c : text)
        if (c == '\n')
            c = '\r';
    return text;
}

TEST_F(GameDefinitions, ObjectsHeroesMusicAndStuffs)
{
    read(FULL_FILE);
    EXPECT_EQ(object_type_count, 3);
    EXPECT_EQ(object_type_last, 2);
    EXPECT_EQ(str(object_type_names[0]), "key");
    EXPECT_EQ(str(object_type_meshes[0]), "key.3d");
    EXPECT_EQ(str(object_type_textures[0]), "key.png");
    EXPECT_EQ(object_type_unlimited[0], 0);
    EXPECT_EQ(str(object_type_names[2]), "potion");
    EXPECT_EQ(object_type_unlimited[2], 1);
    // The count of 3 comes from the NB line and not from the blocks, so type 1 is counted although
    // nothing defines it and its name stays null.
    EXPECT_EQ(object_type_names[1], nullptr);
    EXPECT_EQ(object_type_meshes[2], nullptr);
    // OBJ:70 lies past the 64 object types: dropped, nothing else touched.
    for (int i = 3; i < OBJECT_TYPE_CAPACITY; ++i) {
        EXPECT_EQ(object_type_names[i], nullptr) << i;
        EXPECT_EQ(object_type_unlimited[i], 0) << i;
    }
    EXPECT_EQ(hero_count, 1);
    EXPECT_EQ(str(hero_names[0]), "data/hero.txt");
    EXPECT_EQ(str(music_name), "menu.ogg");
    EXPECT_EQ(stuff_count, 1);
    EXPECT_EQ(str(stuff_names[0]), "fire");
    EXPECT_EQ(stuff_sounds[0], -1);
    EXPECT_EQ(stuff_effects[0], 3);
    // EVENT:5 is kept although the block says NB=1, so NB does not limit which entries are stored.
    // Each of the two events gives only one of its fields, which shows the defaults of the other:
    // -1 for a sound and 0 for an effect.
    EXPECT_EQ(stuff_sounds[5], 2);
    EXPECT_EQ(stuff_effects[5], 0);
    // The link outside the table, and the named level without a scene file.
    ASSERT_EQ(log.size(), 2u);
    // Messages about links come before those about levels. The NEXT=-1 of LEVEL:5 adds none, since
    // -1 is the value for no link.
    EXPECT_NE(log[0].find("NEXT3 300"), std::string::npos) << log[0];
    // LEVEL:5 is reported although no link in the file leads to it, because it has a name. LEVEL:1
    // and LEVEL:2 have a scene file and no name, and are not reported.
    EXPECT_NE(log[1].find("LEVEL:5 \"Cave\" names no scene file"), std::string::npos) << log[1];
}

// TYPE:1 comes after TYPE:0 in the text and sets MOVE=9, so a reader that took in each TYPE block
// would end with 9 where 1 is expected.
TEST_F(GameDefinitions, SoundsAndTheirTypes)
{
    read(FULL_FILE);
    EXPECT_EQ(sound_count, 2);
    EXPECT_EQ(str(sound_names[0]), "a.wav");
    EXPECT_EQ(sound_alt_names[0], nullptr);
    EXPECT_EQ(sound_rates[0], 22050);
    // The main and alternative rates are independent, each with a default of 44100. SND:0 gives
    // only RATE, so its alternative stays at 44100 and does not follow 22050; SND:1 gives only
    // SRATE, so its main rate stays at 44100.
    EXPECT_EQ(sound_alt_rates[0], 44100);
    EXPECT_EQ(str(sound_alt_names[1]), "b2.wav");
    EXPECT_EQ(sound_rates[1], 44100);
    EXPECT_EQ(sound_alt_rates[1], 11025);
    // Only TYPE:0 counts.
    EXPECT_EQ(sound_type_move, 1);
    EXPECT_EQ(sound_type_tok, 2);
    EXPECT_EQ(sound_type_hit, 3);
    EXPECT_EQ(sound_type_destroy, 4);
    EXPECT_EQ(sound_type_action, 5);
    EXPECT_EQ(sound_walk_index, 6);
    EXPECT_EQ(sound_pickup_index, 7);
    EXPECT_EQ(sound_blood_index, 8);
}

TEST_F(GameDefinitions, LevelFieldsBothSpellingsAndVectors)
{
    read(FULL_FILE);
    const LevelTable &t = level_table;
    EXPECT_EQ(game_start_level, 1);
    EXPECT_EQ(str(t.name[0]), "Village");
    // The first index is the comment's number less one and the second is the level, so COMMENT7 of
    // LEVEL:0 lands in comment[6][0]. The missing COMMENT2 leaves comment[1][0] null.
    EXPECT_EQ(str(t.comment[0][0]), "one");
    EXPECT_EQ(t.comment[1][0], nullptr);
    EXPECT_EQ(str(t.comment[6][0]), "seven");
    EXPECT_EQ(str(t.img1[0]) + str(t.img2[0]), "i1.pngi2.png");
    EXPECT_EQ(str(t.script[0]), "lv0.txt");
    EXPECT_EQ(str(t.vem[0]), "village.vem");
    EXPECT_EQ(str(t.savevem[0]), "village.pvs");
    EXPECT_EQ(str(t.bank[0]), "village.bank");
    EXPECT_EQ(t.zfar[0], 40);
    // Both spellings write one field; the later line wins.
    EXPECT_EQ(t.zfar_interior[0], 13);
    // SPECULAREXTERIOR writes 3 and the later SPECULARGRUGE writes 4 over it.
    EXPECT_EQ(t.specular_exterior[0], 4);
    // A written 0 must be kept apart from an absent key, which would leave 1.
    EXPECT_EQ(t.specular_interior[0], 0);
    // The pairs copy the table's values when the list is built, so it has to come after the
    // reading. A failure reports only the position in the list: "field 12", for example, is next3,
    // where the 300 in the file has become -1.
    const std::vector<std::pair<int32_t, int32_t>> ints = {
        {t.clouds[0], 1}, {t.dont_draw_plane_clouds[0], 1}, {t.rain[0], 1}, {t.magic_carpet[0], 1},
        {t.get_all_bubble[0], 1}, {t.grass[0], 2}, {t.night[0], 1}, {t.config[0], 3}, {t.y_clouds[0], -50},
        {t.volume[0], 9}, {t.next[0], 1}, {t.next2[0], 2}, {t.next3[0], -1}, {t.fog_r[0], 1}, {t.fog_g[0], 2},
        {t.fog_b[0], 3}, {t.interior_fog_r[0], 4}, {t.interior_fog_g[0], 5}, {t.interior_fog_b[0], 6},
        {t.glow[0], 2}, {t.portal[0], 1},
    };
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(ints[i].first, ints[i].second) << "field " << i;
    EXPECT_EQ(str(t.actor[0]), "nobody");
    EXPECT_EQ(str(t.music[0]), "village.xm");
    EXPECT_EQ(str(t.tutor[0]), "tuto.txt");
    // The vectors mix whole numbers, decimals and a negative, as in (1.5,-2,3,4). The comparison
    // allows for the small rounding difference that parsing a value such as 0.1 can leave.
    const float ambient[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    const float interior[4] = {1.5f, -2.0f, 3.0f, 4.0f};
    const float daylight[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(t.ambient[0][k], ambient[k]);
        EXPECT_FLOAT_EQ(t.interior[0][k], interior[k]);
        EXPECT_FLOAT_EQ(t.daylight[0][k], daylight[k]);
    }
}

// LEVEL:5 has a block with only NAME and NEXT, while level 6 has no block at all. Both must show
// the same defaults, so opening a block changes nothing but the keys it gives.
TEST_F(GameDefinitions, AbsentLevelKeysKeepTheirDefaults)
{
    read(FULL_FILE);
    const LevelTable &t = level_table;
    for (int level : {5, 6}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(t.zfar[level], 15);
        EXPECT_EQ(t.zfar_interior[level], -1);
        EXPECT_EQ(t.specular_exterior[level], 1);
        EXPECT_EQ(t.specular_interior[level], 1);
        EXPECT_EQ(t.grass[level], -1);
        EXPECT_EQ(t.volume[level], 15);
        EXPECT_EQ(t.next[level], -1);
        EXPECT_EQ(t.next2[level], -1);
        EXPECT_EQ(t.next3[level], -1);
        // Several defaults are checked through their sum here and in the lines below. The three
        // fog colours together must make 90, and the three vectors must add up to -3 in each
        // component, as they do with -1 in each.
        EXPECT_EQ(t.fog_r[level] + t.fog_g[level] + t.fog_b[level], 90);
        EXPECT_EQ(t.interior_fog_r[level], -1);
        EXPECT_EQ(t.interior_fog_b[level], -1);
        EXPECT_EQ(t.glow[level], 10);
        EXPECT_EQ(t.clouds[level] + t.rain[level] + t.night[level] + t.config[level] + t.portal[level], 0);
        EXPECT_EQ(t.vem[level], nullptr);
        EXPECT_EQ(t.tutor[level], nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t.ambient[level][k] + t.interior[level][k] + t.daylight[level][k], -3.0f);
    }
    EXPECT_EQ(str(t.name[5]), "Cave");
    EXPECT_EQ(t.name[6], nullptr);
}

// Numbers outside the level table are replaced, not clamped to its nearest end: START=200 becomes
// 0, while NEXT=300 and NEXT2=-5 become -1.
TEST_F(GameDefinitions, LevelLinksAndStartOutsideTheTable)
{
    read("GAME\n{\nSTART=200\nLEVEL:3\n{\nNAME=\"x\"\nNEXT=300\nNEXT2=-5\nNEXT3=127\n}\n"
         "LEVEL:128\n{\nNAME=\"too far\"\n}\n}\n");
    EXPECT_EQ(game_start_level, 0);
    EXPECT_EQ(level_table.next[3], -1);
    EXPECT_EQ(level_table.next2[3], -1);
    // 127 is the last level of the table, so this link is kept even though the file does not
    // define that level.
    EXPECT_EQ(level_table.next3[3], 127);
    // Three links held, then the levels a game reaches without a scene file:
    // the start, which the file does not define, and LEVEL:3.
    EXPECT_EQ(log.size(), 5u);
    for (const std::string &line : log)
        EXPECT_NE(line.find("defines.txt"), std::string::npos) << line;
    // LEVEL:128 has a name too, but it lies one past the table and is dropped, so 3 remains the
    // highest.
    EXPECT_EQ(game_find_last_level(), 3);
}

// An NB above its array's size is lowered to that size and a negative one is raised to 0. LAST is
// treated differently: 65 lies past the 64 object types and falls back to 0, not to the last type.
TEST_F(GameDefinitions, CountsAreHeldToTheirArrays)
{
    read("OBJECTS\n{\nNB=500\nLAST=65\n}\nHEROS\n{\nNB=-4\n}\nSOUND\n{\nNB=65\n}\nSTUFFS\n{\nNB=129\n}\n");
    EXPECT_EQ(object_type_count, OBJECT_TYPE_CAPACITY);
    EXPECT_EQ(object_type_last, 0);
    EXPECT_EQ(hero_count, 0);
    EXPECT_EQ(sound_count, SOUND_ITEM_CAPACITY);
    EXPECT_EQ(stuff_count, STUFF_CAPACITY);
    // Five counts held, and the start level that the file does not define.
    EXPECT_EQ(log.size(), 6u);
}

// A level counts only when it has a NAME. LEVEL:9 with just a VEM leaves the answer at 0, which is
// also the answer when nothing is named; FULL_FILE then gives 5.
TEST_F(GameDefinitions, LastLevelIsTheHighestNamedOne)
{
    EXPECT_EQ(game_find_last_level(), 0);
    read("GAME\n{\nLEVEL:9\n{\nVEM=\"no name.vem\"\n}\n}\n");
    EXPECT_EQ(game_find_last_level(), 0);
    read(FULL_FILE);
    EXPECT_EQ(game_find_last_level(), 5);
}

// A file cut short, or with damaged bytes, is read as far as it goes; a level
// a game can reach without its scene file is named with the file, where it
// could otherwise only show later as a scene "data/vem/" that cannot be read.
TEST_F(GameDefinitions, LevelsAGameReachesWithoutASceneAreNamed)
{
    const std::string sample = sample_defines_text();
    // The two offsets set the cuts. Ending the text at hall leaves LEVEL:0 with a link to a level
    // that is not there; ending it at hall_scene keeps the name of LEVEL:1 but loses its scene
    // file.
    const size_t hall = sample.find("LEVEL:1");
    ASSERT_NE(hall, std::string::npos);
    const size_t hall_scene = sample.find("VEM=", hall);
    ASSERT_NE(hall_scene, std::string::npos);
    std::string damaged_name = sample;
    // The new name holds an escape byte and a byte outside ASCII, which the message must show as
    // the text \x1B and \xB0 and not pass on raw. In the literal, the "[" and the "l" end the two
    // hex escapes.
    damaged_name.replace(damaged_name.find("The Hall"), 8, "The\x1b[2JHa\xb0ll");
    // Taking out the four characters of the key leaves its value on a line without a key, so the
    // level has a name and no scene. The position is searched again because the new name is four
    // bytes longer and has moved what follows, so hall_scene no longer fits.
    damaged_name.erase(damaged_name.find("VEM=", damaged_name.find("LEVEL:1")), 4);
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> said;  // one line each, in order
    };
    // The uncut sample must raise no message at all. Half of the text must reach past the heroes
    // and stop before LEVEL:0 has a NAME or VEM, so a change in the sample's proportions can upset
    // that case.
    const Case cases[] = {
        {"the sample", sample, {}},
        {"cut in half", sample.substr(0, sample.size() / 2),
         {"defines.txt defines no level 0 (no NAME, no VEM), where the game starts"}},
        {"cut in the hall", sample.substr(0, hall_scene),
         {"defines.txt: LEVEL:1 \"The Hall\" names no scene file (VEM)"}},
        {"cut before the hall", sample.substr(0, hall),
         {"defines.txt defines no level 1 (no NAME, no VEM), where LEVEL:0 NEXT leads"}},
        {"damaged name", damaged_name,
         {"defines.txt: LEVEL:1 \"The\\x1B[2JHa\\xB0ll\" names no scene file (VEM)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case clears the tables and the log itself.
        // Otherwise a level from an earlier text could fill the gap that a cut is meant to leave.
        game_set_definition_defaults();
        log.clear();
        read(c.text);
        ASSERT_EQ(log.size(), c.said.size());
        for (size_t k = 0; k < c.said.size(); ++k)
            EXPECT_NE(log[k].find(c.said[k]), std::string::npos) << log[k];
        EXPECT_EQ(hero_count, 2);  // the blocks before a cut are kept
    }
}

// One message is expected and no more: a file that cannot be opened does not also bring the
// complaint about an undefined start level that an empty table would give.
TEST_F(GameDefinitions, MissingFileKeepsDefaultsAndSaysSo)
{
    game_read_definitions((test_temp_dir() + "/none.txt").c_str());
    EXPECT_EQ(hero_count, 0);
    EXPECT_EQ(level_table.name[0], nullptr);
    EXPECT_EQ(level_table.glow[0], 10);
    EXPECT_EQ(sound_rates[63], 44100);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("none.txt"), std::string::npos);
}

TEST_F(GameDefinitions, LineEndingsReadTheSame)
{
    // Names are held as strings, not as the table's pointers, because the defaults set between
    // readings free the texts of the reading before. The fields come from different blocks and
    // kinds of value, so a carriage return left on a name or a number would show.
    struct Snapshot {
        std::string name, vem, music;
        int32_t zfar_interior, next3, volume;
        float ambient1;
        int32_t sound_rate0, type_action;
    };
    auto snapshot = [] {
        return Snapshot{str(level_table.name[0]), str(level_table.vem[0]), str(level_table.music[0]),
                        level_table.zfar_interior[0], level_table.next3[0], level_table.volume[0],
                        level_table.ambient[0][1], sound_rates[0], sound_type_action};
    };
    read(FULL_FILE);
    const Snapshot lf = snapshot();
    for (const std::string &text : {with_cr_lf(FULL_FILE), with_cr(FULL_FILE)}) {
        // Without this, values left from the line feed reading could hide a text that was not read
        // at all.
        game_set_definition_defaults();
        read(text);
        const Snapshot other = snapshot();
        EXPECT_EQ(other.name, lf.name);
        EXPECT_EQ(other.vem, lf.vem);
        EXPECT_EQ(other.music, lf.music);
        EXPECT_EQ(other.zfar_interior, lf.zfar_interior);
        EXPECT_EQ(other.next3, lf.next3);
        EXPECT_EQ(other.volume, lf.volume);
        EXPECT_EQ(other.ambient1, lf.ambient1);
        EXPECT_EQ(other.sound_rate0, lf.sound_rate0);
        EXPECT_EQ(other.type_action, lf.type_action);
    }
    // Three readings that all failed would agree with one another, so these two lines check that
    // the first one really took in the file.
    EXPECT_EQ(lf.name, "Village");
    EXPECT_EQ(lf.volume, 9);
}

TEST_F(GameDefinitions, DefaultsFreeAnEarlierReading)
{
    read(FULL_FILE);
    ASSERT_NE(level_table.name[0], nullptr);
    // A value set by hand, and not by the reader, shows that the defaults overwrite whatever the
    // numbers hold at the time.
    level_table.glow[0] = 99;
    game_set_definition_defaults();
    EXPECT_EQ(level_table.name[0], nullptr);
    EXPECT_EQ(object_type_names[0], nullptr);
    EXPECT_EQ(music_name, nullptr);
    EXPECT_EQ(level_table.glow[0], 10);
    EXPECT_EQ(stuff_sounds[0], -1);
}

} // namespace
