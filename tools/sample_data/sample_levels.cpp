// data/defines.txt, the level scripts and the tutorial, and the part's entry.
#include <cstdarg>
#include <cstdio>

#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// Every piece of text here is built through this helper, and the attribute makes GCC and Clang
// check the arguments against the pattern.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    // One call yields at most 1023 characters; vsnprintf cuts off the rest without an error. The
    // blocks are therefore appended piece by piece, and a longer script or message needs this size
    // looked at first.
    char buffer[1024];
    va_list args;
    va_start(args, pattern);
    vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string objects_block() {
    // NB is written by hand and must agree with the loop below and with the size of
    // kSampleObjectTypes.
    std::string s = format("OBJECTS\n{\nNB=3\nLAST=%d\n", kSampleObjectLast);
    for (int32_t i = 0; i < 3; i++)
        s += format("OBJ:%d\n{\nNAME=\"%s\"\nMESH=\"%s\"\nTEXTURE=\"%s\"\n}\n", i, kSampleObjectTypes[i].name,
                    kSampleObjectTypes[i].mesh, kSampleObjectTypes[i].texture);
    return s + "}\n";
}

std::string heros_block() {
    std::string s = "HEROS\n{\nNB=2\n";
    for (int32_t i = 0; i < 2; i++) s += format("HERO:%d\n{\nNAME=\"%s\"\n}\n", i, kSampleHeroFiles[i]);
    return s + "}\n";
}

std::string sound_block() {
    // Taken from the array, so NB and the SND items follow when a file is added. An item's number
    // is its array position, so SampleSound must list its values in the same order:
    // SAMPLE_SOUND_BELL is 8, and item 8 is bell.wav.
    const int32_t count = int32_t(sizeof kSampleSoundFiles / sizeof kSampleSoundFiles[0]);
    std::string s = format("SOUND\n{\nNB=%d\n", count);
    for (int32_t i = 0; i < count; i++)
        s += format("SND:%d\n{\nNAME=\"%s\"\nRATE=%d\n}\n", i, kSampleSoundFiles[i], kSampleSoundRate);
    // The cues refer to the SND items above by number, giving MOVE=0, TOK=1 and so on up to
    // BLOOD=7.
    s += format("TYPE:0\n{\nMOVE=%d\nTOK=%d\nHIT=%d\nDESTROY=%d\nACTION=%d\n}\n", SAMPLE_SOUND_MOVE, SAMPLE_SOUND_TOK,
                SAMPLE_SOUND_HIT, SAMPLE_SOUND_DESTROY, SAMPLE_SOUND_ACTION);
    s += format("WALK=%d\nPICKUP=%d\nBLOOD=%d\n", SAMPLE_SOUND_WALK, SAMPLE_SOUND_PICKUP, SAMPLE_SOUND_BLOOD);
    return s + "}\n";
}

std::string stuffs_block() {
    return format("STUFFS\n{\nNB=1\nEVENT:0\n{\nNAME=\"%s\"\nSOUND=%d\nEFFECT=0\n}\n}\n", kSampleStuffEvent,
                  SAMPLE_SOUND_BELL);
}

// Holds what level_item cannot look up by level number; pictures, scene and script come from the
// arrays in the headers.
struct LevelEntry {
    const char *name;
    const char *comments[3];
    // Number of the LEVEL item to go on to, or -1 in the last one.
    int32_t next;
    const char *music;  // null: none
    const char *tutor;  // null: none
    int32_t glow;
};

// Here n is both the item's number and the index into the two-entry name arrays, so it must be 0
// or 1.
std::string level_item(int32_t n, const LevelEntry &e) {
    std::string s = format("LEVEL:%d\n{\nNAME=\"%s\"\n", n, e.name);
    for (int32_t c = 0; c < 3; c++) s += format("COMMENT%d=\"%s\"\n", c + 1, e.comments[c]);
    s += format("IMG1=\"%s\"\nIMG2=\"%s\"\n", kSampleLoadingPictures[n][0], kSampleLoadingPictures[n][1]);
    // Cuts the scene name at its first dot: "yard.vem" becomes "yard", which gives
    // SAVEVEM="yard.pvs".
    const std::string base = std::string(kSampleLevelScenes[n]).substr(0, std::string(kSampleLevelScenes[n]).find('.'));
    s += format("VEM=\"%s\"\nSAVEVEM=\"%s.pvs\"\nBANK=\"textures.bank\"\nSCRIPT=\"%s\"\n", kSampleLevelScenes[n],
                base.c_str(), kSampleLevelScripts[n]);
    s += "ZFAR=40\nZFARINT=40\nCLOUDS=0\nRAIN=0\nNIGHT=0\nSPECULAREXTERIOR=0\nSPECULARINTERIOR=1\n";
    // Two decimals are enough for the present 0.27, 0.26 and 0.25; a finer value would be rounded
    // here and no longer equal the constant used elsewhere.
    s += format("FOG_R=40\nFOG_G=36\nFOG_B=32\nAMBIENT=(%.2f,%.2f,%.2f,1.0)\n", kSampleAmbient[0], kSampleAmbient[1],
                kSampleAmbient[2]);
    // A null pointer must not reach %s, so the key is left out altogether, and VOLUME goes with
    // MUSIC.
    if (e.music) s += format("MUSIC=\"%s\"\nVOLUME=60\n", e.music);
    if (e.tutor) s += format("TUTOR=\"%s\"\n", e.tutor);
    s += format("GLOW=%d\nNEXT=%d\n}\n", e.glow, e.next);
    return s;
}

std::string game_block() {
    const LevelEntry yard = {"The Yard",
                             {"Take the gem on your way.", "Stop on it: 4, then Space.",
                              "Space opens the door."},
                             1,
                             kSampleLevelMusic,
                             nullptr,
                             2};
    const LevelEntry hall = {"The Hall",
                             {"A long hall runs east.", "A banner sways on its wall.",
                              "The way out waits at its far end."},
                             -1,
                             nullptr,
                             kSampleTutorialFile,
                             1};
    // The numbers passed here must fit the NEXT values: the yard's 1 leads to the hall.
    return "GAME\n{\nSTART=0\n" + level_item(0, yard) + level_item(1, hall) + "}\n";
}

}  // namespace

std::string sample_defines_text() {
    return "# Brimholt game definitions: object types, heroes, sounds and levels\n" + objects_block() + heros_block() +
           format("MUSIC\n{\nNAME=\"%s\"\n}\n", kSampleMenuMusic) + sound_block() + stuffs_block() + game_block();
}

// The yard's script drips water now and then and rings the bell on opening;
// the hall's knocks at a slower pace. LOOP runs every `period` seconds.
std::string sample_level_script(int32_t level) {
    // Any level but 0 gets the hall's script. Sound numbers are filled in from SampleSound, so the
    // yard's text reads soundplay(8) for the bell and soundplay(9) for the drip.
    if (level == 0)
        return format(
            "PROG\n{\n"
            "int drips;\n"
            "void OPEN()\n{\nperiod = 2;\ndrips = 0;\nsoundplay(%d);\n}\n"
            "void LOOP()\n{\n"
            "if (rand(3) == 0) {\nsoundplay(%d);\ndrips = drips + 1;\n}\n"
            "}\n"
            "void CLOSE()\n{\nperiod = 1;\n}\n"
            "}\n",
            SAMPLE_SOUND_BELL, SAMPLE_SOUND_DRIP);
    // Unlike drips, which counts only the sounds played, knocks goes up on every LOOP, before the
    // random test.
    return format(
        "PROG\n{\n"
        "int knocks;\n"
        "void OPEN()\n{\nperiod = 3;\nknocks = 0;\n}\n"
        "void LOOP()\n{\n"
        "knocks = knocks + 1;\n"
        "if (rand(2) == 0) {\nsoundplay(%d);\n}\n"
        "}\n"
        "void CLOSE()\n{\nperiod = 1;\n}\n"
        "}\n",
        SAMPLE_SOUND_TOK);
}

// Positions in hundredths of a unit, on the corridor's floor and axis.
std::string sample_tutorial_text() {
    std::string s =
        "TUTORIAL\n{\n"
        "START=\"Welcome to the hall. Hold Up to walk east; Left and Right turn. Space closes this "
        "message.\"\n";
    const char *messages[2] = {"Well done. Keep walking east: a banner sways in the wind further on.",
                               "The way out lies ahead: walk on to the end of the hall."};
    // Message i belongs to kSampleHallStepX[i]. The positions 8.0 and 18.0 become POSX=800 and
    // 1800, and the floor at 2.0 becomes POSY=200; the cast drops any fraction of a hundredth.
    for (int32_t i = 0; i < 2; i++)
        s += format("STEP:%d\n{\nMSG=\"%s\"\nPOSX=%d\nPOSY=%d\nPOSZ=0\n}\n", i, messages[i],
                    int32_t(kSampleHallStepX[i] * 100), int32_t(kSampleFloorY * 100));
    return s + "}\n";
}

// Results are not tested between the writes: a failure stays recorded in out->ok while the
// remaining files are still attempted.
void sample_write_levels(SampleOutput *out) {
    sample_write_text(out, "data/defines.txt", sample_defines_text());
    for (int32_t level = 0; level < 2; level++)
        sample_write_text(out, kSampleLevelScripts[level], sample_level_script(level));
    sample_write_text(out, kSampleTutorialFile, sample_tutorial_text());
    sample_write_bytes(out, kSampleBankFile, scene_write_file(sample_bank_scene()));
    // The scene arrays hold bare names, as VEM needs them, so the folder is added here; the script
    // names already carry theirs.
    sample_write_bytes(out, std::string("data/vem/") + kSampleLevelScenes[0], scene_write_file(sample_yard_scene()));
    sample_write_bytes(out, std::string("data/vem/") + kSampleLevelScenes[1], scene_write_file(sample_hall_scene()));
    sample_write_level_models(out);
    sample_write_object_textures(out);
    sample_write_level_sounds(out);
}
