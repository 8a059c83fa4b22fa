// Character definition files into types: one type per path, the defaults and
// the kept keywords, grounding, the column point, centring, the model-less
// kind, failures, and the release of the bots' types at the level end.
#include "characters/character_type.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/sound_device.h"
#include "characters/character_host.h"
#include "characters/character_model.h"
#include "geometry/mesh.h"
#include "platform/dsound.h"
#include "tests/characters/character_fixtures.h"
#include "tools/writers/model_writer.h"
#include "world/game_sounds.h"

namespace {

using character_test::CharacterFiles;

// A frame is a flat array with MESH_FRAME_FLOATS floats per vertex. The position comes first, at
// offsets 0 to 2, and the normal follows at 3.
const float *entry(const Mesh *m, int frame, int vertex) { return m->frames[frame] + MESH_FRAME_FLOATS * vertex; }

TEST_F(CharacterFiles, OnePathGivesOneType)
{
    const std::string hero = write_definition("hero", hero_data());
    ASSERT_TRUE(char_load_type(hero.c_str()));
    CharacterType *t = char_find_type(hero.c_str());
    ASSERT_NE(t, nullptr);
    // Loading the same path again succeeds but adds nothing: the count stays 1 and the earlier
    // pointer is still the one found.
    ASSERT_TRUE(char_load_type(hero.c_str()));
    EXPECT_EQ(type_count(), 1);
    EXPECT_EQ(char_find_type(hero.c_str()), t);
    // The whole path has to match; one extra character finds nothing.
    EXPECT_EQ(char_find_type((hero + "x").c_str()), nullptr);
    EXPECT_STREQ(t->path, hero.c_str());
    EXPECT_FLOAT_EQ(t->life, 50.0f);
    EXPECT_FLOAT_EQ(t->max_life, 50.0f);
    EXPECT_FLOAT_EQ(t->scale, 1000.0f);
    EXPECT_STREQ(t->anim_names[TYPE_ANIM_STAND], "stand");
    EXPECT_EQ(t->frame_counts[COUNT_STAND], 3);
    // The program is compiled and linked: OPEN and LOOP exist, the natives follow.
    ASSERT_NE(t->program.open, nullptr);
    ASSERT_NE(t->program.loop, nullptr);
    // Without a renderer no texture is made.
    EXPECT_EQ(t->texture, -1);
    EXPECT_EQ(t->shade_texture, -1);
    EXPECT_EQ(t->bump_texture, -1);
    EXPECT_EQ(t->has_weapon, 0);
    // The smoothed model is a mesh of its own, not a second pointer to the plain one.
    EXPECT_NE(t->smooth_model, t->model);
}

TEST_F(CharacterFiles, AnEmptyDataBlockTakesTheDefaultsAndKeepsTheKeptKeywords)
{
    // This first file sets values that differ from the defaults, so the empty file loaded next
    // shows which ones carry over. CDEATH=9 and CSURF=4 survive, while CATTACK=2 falls back to 8,
    // GENDER=2 to 666 and DRAW=0 to 1. The order of the two loads is what the test depends on.
    ASSERT_TRUE(char_load_type(write_definition("hero", hero_data("FIRED=1\nGENDER=2\nDRAW=0\nNON_PLAYER=1\n"
                                                                  "ANIM\n{\nCDEATH=9\nCSURF=4\nCATTACK=2\n"
                                                                  "VATTACK=5\nSPEED=500\n}\n")).c_str()));
    const std::string empty = write_definition("empty", "");
    ASSERT_TRUE(char_load_type(empty.c_str()));
    const CharacterType *t = char_find_type(empty.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->frame_counts[COUNT_STAND], 20);
    EXPECT_EQ(t->frame_counts[COUNT_HURT], 4);
    EXPECT_EQ(t->frame_counts[COUNT_RUN], 6);
    EXPECT_EQ(t->frame_counts[COUNT_JUMP], 6);
    EXPECT_EQ(t->frame_counts[COUNT_TALK], 0);
    EXPECT_EQ(t->frame_counts[COUNT_ATTACK], 8);
    EXPECT_EQ(t->frame_counts[COUNT_SNDATTACK], 0);
    EXPECT_EQ(t->gender, 666);
    EXPECT_EQ(t->attack_poses, 1);
    EXPECT_EQ(t->fired, 0);
    EXPECT_EQ(t->kind, 0);
    EXPECT_FLOAT_EQ(t->anim_speed, 0.08f);
    EXPECT_EQ(t->draw, 1);
    EXPECT_EQ(t->shadows, 1);
    EXPECT_EQ(t->history_init, -1);
    for (int32_t speed : t->anim_speeds)
        EXPECT_EQ(speed, 1);
    for (char *name : t->anim_names)
        EXPECT_EQ(name, nullptr);
    // Kept from the file before: SCALE, VIE, CDEATH, CSURF and the model.
    EXPECT_FLOAT_EQ(t->scale, 1000.0f);
    EXPECT_FLOAT_EQ(t->life, 50.0f);
    EXPECT_EQ(t->frame_counts[COUNT_DEATH], 9);
    EXPECT_EQ(t->frame_counts[COUNT_SURF], 4);
    ASSERT_NE(t->model, nullptr);
    // The empty block names no model, so these five frames come from the model named by the file
    // before.
    EXPECT_EQ(t->model->frame_count, 5);
}

TEST_F(CharacterFiles, AModelLessKindLoadsNoModelButLinksItsProgram)
{
    // The block names a model file that does not exist. Kind 666 never needs it, so the load
    // succeeds and, as checked at the end, no message is raised about the file.
    const std::string wisp =
        write_definition("wisp", "NON_PLAYER=666\nGHOST=1\nFICHIER_MD2=\"" + path("missing.md2") + "\"\n");
    ASSERT_TRUE(char_load_type(wisp.c_str()));
    const CharacterType *t = char_find_type(wisp.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 666);
    EXPECT_EQ(t->model, nullptr);
    EXPECT_EQ(t->smooth_model, nullptr);
    EXPECT_EQ(t->texture, -1);
    EXPECT_EQ(t->history_init, 0);
    ASSERT_NE(t->program.loop, nullptr);
    // Linked: the natives follow the program's own functions.
    bool natives = false;
    // Entries of the function table may be null, hence the check before use. Natives are the
    // entries of kind 2, and finding one of them by name shows that linking has appended them.
    for (const ScriptFunction *f : t->program.function_table)
        natives |= f && f->kind == 2 && std::string(f->name) == "ennemi_x";
    EXPECT_TRUE(natives);
    EXPECT_TRUE(messages.empty());
}

// A program that does not link leaves the type loaded with no script, and the
// one message says why, in the compiler's words.
TEST_F(CharacterFiles, AProgramThatDoesNotLinkIsReportedWithItsReason)
{
    const std::string file = path("riddle.txt");
    // The file is written directly, not through write_definition, because it needs a PROG block of
    // its own, calling a native that is not defined. The kind of 666 keeps models out of the test.
    test_write_file(file, character_test::crlf("DATA\n{\nNON_PLAYER=666\n}\nPROG\n{\nvoid LOOP()\n{\nmystery_native(3);\n}\n}\n"));
    ASSERT_TRUE(char_load_type(file.c_str()));
    const CharacterType *t = char_find_type(file.c_str());
    ASSERT_NE(t, nullptr);
    // LOOP is defined in the file, yet its pointer is null: a program that fails to link leaves no
    // entry point to call.
    EXPECT_EQ(t->program.loop, nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("does not link"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("mystery_native"), std::string::npos) << messages[0];
}

TEST_F(CharacterFiles, AModelThatDoesNotLoadFailsTheType)
{
    struct Case {
        const char *name;
        std::string data;
    };
    // Both files start with a plausible signature and then stop, so they get past a glance at the
    // header but cannot yield a model.
    test_write_file(path("broken.md2"), std::string("IDP2 and nothing more"));
    test_write_file(path("broken.3d"), std::string("3Dv1.0 nothing"));
    // The cases cover a missing file, a damaged file of each format, and a weapon that is missing
    // beside the body model hero.md2. A type with a bad weapon fails as a whole; it is not loaded
    // unarmed.
    const Case cases[] = {
        {"absent", "FICHIER_MD2=\"" + path("absent.md2") + "\"\n"},
        {"broken", "FICHIER_MD2=\"" + path("broken.md2") + "\"\n"},
        {"engine", "FICHIER_MD2=\"" + path("broken.3d") + "\"\n"},
        {"weapon", "FICHIER_MD2=\"" + path("hero.md2") + "\"\nFICHIER_MD2_W=\"" + path("absent_w.md2") + "\"\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Messages pile up across loads, so they are cleared for the last one to belong to this
        // case.
        messages.clear();
        const std::string file = write_definition(k.name, k.data);
        EXPECT_FALSE(char_load_type(file.c_str()));
        EXPECT_EQ(char_find_type(file.c_str()), nullptr);
        // A failed load leaves no half-built entry behind, neither counted nor found by path.
        EXPECT_EQ(type_count(), 0);
        ASSERT_FALSE(messages.empty());
        // The message has to name the definition file, not just the model, so that the faulty
        // character can be traced.
        EXPECT_NE(messages.back().find(file), std::string::npos) << messages.back();
    }
    messages.clear();
    // A missing definition file fails before any model is tried and is reported once.
    EXPECT_FALSE(char_load_type(path("nothing.txt").c_str()));
    ASSERT_EQ(messages.size(), 1u);
}

TEST_F(CharacterFiles, FramesStandOnTheGroundAndTheFeetStayCentred)
{
    const std::string hero = write_definition("hero", hero_data());
    ASSERT_TRUE(char_load_type(hero.c_str()));
    const CharacterType *t = char_find_type(hero.c_str());
    const Mesh *m = t->model;
    // The result is the index of the matching frame, here 0, and is used below to pick the ground
    // frame.
    const int32_t stand = char_name_matches(m, "stand01");
    ASSERT_EQ(stand, 0);
    // Up is -Y: no vertex of the first STAND frame lies below y = 0.
    float lowest = -1e9f;
    // With up at -Y the lowest vertex has the greatest y, so the search takes a maximum from a
    // very negative start.
    for (int v = 0; v < m->vertex_count; v++)
        lowest = std::fmax(lowest, entry(m, stand, v)[1]);
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    EXPECT_FLOAT_EQ(entry(m, 1, 3)[1], -10.0f);  // the head, in every frame
    // The smoothed copy is grounded alike.
    float smooth_lowest = -1e9f;
    for (int v = 0; v < t->smooth_model->vertex_count; v++)
        smooth_lowest = std::fmax(smooth_lowest, entry(t->smooth_model, stand, v)[1]);
    EXPECT_NEAR(smooth_lowest, 0.0f, 1e-4f);

    // The feet drift by one unit per frame in the file; every frame's foot
    // centroid now lies at x = z = 0, the head keeping its place over them.
    for (int f = 0; f < m->frame_count; f++) {
        float x = 0, z = 0;
        // Vertices 0 to 2 are the feet, so adding a third of each gives their centroid. Vertex 3
        // is the head.
        for (int v = 0; v < 3; v++)
            x += entry(m, f, v)[0] / 3, z += entry(m, f, v)[2] / 3;
        EXPECT_NEAR(x, 0.0f, 1e-5f) << f;
        EXPECT_NEAR(z, 0.0f, 1e-5f) << f;
        // Centring shifts a frame as a whole, so the head stays 2 units in x from the first foot
        // in every frame.
        EXPECT_NEAR(entry(m, f, 3)[0] - entry(m, f, 0)[0], 2.0f, 1e-5f) << f;
    }

    // The column point: above the top of frame 0, the lowest vertex within
    // 0.2 of it in x and z (the point under the head), taken before centring.
    EXPECT_FLOAT_EQ(t->column_point.x, 2.0f);
    // The head is at y = -10, so the column point lies 7 units beneath it. Its x and z remain 2
    // because they were read before the feet were moved to the origin.
    EXPECT_FLOAT_EQ(t->column_point.y, -3.0f);
    EXPECT_FLOAT_EQ(t->column_point.z, 2.0f);
    EXPECT_GT(m->size, 0.0f);
}

TEST_F(CharacterFiles, WithoutItsFirstStandFrameAModelGroundsOnFrameZero)
{
    // Neither frame name begins with the STAND name, so the search for a ground frame comes back
    // empty and frame 0 is used.
    write_model("odd.md2", character_test::body({"idle1", "idle2"}));
    const std::string odd =
        write_definition("odd", "SCALE=500\nFICHIER_MD2=\"" + path("odd.md2") + "\"\nANIM\n{\nSTAND=\"stand\"\n}\n");
    ASSERT_TRUE(char_load_type(odd.c_str()));
    const Mesh *m = char_find_type(odd.c_str())->model;
    float lowest = -1e9f;
    for (int v = 0; v < m->vertex_count; v++)
        lowest = std::fmax(lowest, entry(m, 0, v)[1]);
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    // SCALE is in thousandths: 500 halves the model, which puts the head at -10 x 0.5 = -5.
    EXPECT_FLOAT_EQ(entry(m, 0, 3)[1], -5.0f);  // scale 0.5
}

TEST_F(CharacterFiles, PlainFrameNamesGroundOnTheBaseName)
{
    write_model("plain.md2", character_test::body({"walk", "stand", "jump"}));
    // DONOTCOMPLETEKEYNAMES=1 makes the search use the name "stand" as written, where the other
    // tests look for a numbered frame such as "stand01". Here that is frame 1, not the first.
    const std::string plain = write_definition(
        "plain", "FICHIER_MD2=\"" + path("plain.md2") + "\"\nANIM\n{\nSTAND=\"stand\"\nDONOTCOMPLETEKEYNAMES=1\n}\n");
    ASSERT_TRUE(char_load_type(plain.c_str()));
    const CharacterType *t = char_find_type(plain.c_str());
    EXPECT_EQ(t->plain_frame_names, 1);
    // Frame 1 is the ground frame: its feet are at 0, frame 0's feet too
    // (every frame moves by the same amount).
    EXPECT_NEAR(entry(t->model, 1, 0)[1], 0.0f, 1e-6f);
}

TEST_F(CharacterFiles, TheWeaponIsGroundedAndMovedByItsGrip)
{
    // The sword is given the same body and the same number of frames as the hero model, so any
    // difference between the two meshes is the grip offset alone.
    write_model("sword.md2", character_test::body({"s1", "s2", "s3", "s4", "s5"}));
    const std::string hero = write_definition(
        "armed", hero_data("FICHIER_MD2_W=\"" + path("sword.md2") + "\"\nDECALWEAPON1=(1.0,0.5,0.25)\n"));
    ASSERT_TRUE(char_load_type(hero.c_str()));
    const CharacterType *t = char_find_type(hero.c_str());
    ASSERT_NE(t->weapon_model, nullptr);
    EXPECT_EQ(t->has_weapon, 1);
    // The same body as the model: grounded by the model's ground, then
    // moved by -DECALWEAPON1, and centred with the model.
    for (int f = 0; f < t->model->frame_count; f++)
        for (int v = 0; v < 5; v++) {
            // The offset is subtracted on each axis: a grip of (1.0, 0.5, 0.25) puts every weapon
            // vertex at the model's place minus those amounts, in all frames.
            EXPECT_NEAR(entry(t->weapon_model, f, v)[0], entry(t->model, f, v)[0] - 1.0f, 1e-5f);
            EXPECT_NEAR(entry(t->weapon_model, f, v)[1], entry(t->model, f, v)[1] - 0.5f, 1e-5f);
            EXPECT_NEAR(entry(t->weapon_model, f, v)[2], entry(t->model, f, v)[2] - 0.25f, 1e-5f);
        }
}

TEST_F(CharacterFiles, TheLevelEndFreesTheBotsAndKeepsTheHeroes)
{
    const std::string hero = write_definition("hero", hero_data());
    const std::string bot = write_definition("bot", hero_data("NON_PLAYER=1\n"));
    // Kinds 1 and 667 are both released, so what counts is being a non-player and not one
    // particular value. The two definitions without NON_PLAYER are the heroes.
    const std::string other = write_definition("other", hero_data("NON_PLAYER=667\n"));
    const std::string second_hero = write_definition("hero2", hero_data());
    // Bots and heroes alternate in load order, so entries are removed both before and between the
    // ones that stay.
    for (const std::string &file : {bot, hero, other, second_hero})
        ASSERT_TRUE(char_load_type(file.c_str()));
    char_free_nonplayer_types();
    EXPECT_EQ(type_count(), 2);
    // The heroes must still be found by their paths after their neighbours have gone.
    EXPECT_NE(char_find_type(hero.c_str()), nullptr);
    EXPECT_NE(char_find_type(second_hero.c_str()), nullptr);
    EXPECT_EQ(char_find_type(bot.c_str()), nullptr);
    EXPECT_EQ(char_find_type(other.c_str()), nullptr);
    // The next level loads the bot again.
    ASSERT_TRUE(char_load_type(bot.c_str()));
    // The two heroes that stayed plus the reloaded bot make three; releasing a type does not bar
    // its path from being loaded again.
    EXPECT_EQ(type_count(), 3);
}

TEST_F(CharacterFiles, NonPlayerNormalsAreComputedAgainBeforeCreation)
{
    const std::string bot = write_definition("bot", hero_data("NON_PLAYER=1\n"));
    ASSERT_TRUE(char_load_type(bot.c_str()));
    CharacterType *t = char_find_type(bot.c_str());
    // The normal of vertex 0 starts three floats into its entry, right after the position.
    float *normal = t->model->frames[0] + 3;
    // A zero normal has length 0, so the unit length below can only come from a fresh computation,
    // not from what the load left behind.
    normal[0] = normal[1] = normal[2] = 0.0f;
    char_refresh_type_normals(t);
    EXPECT_NEAR(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2], 1.0f, 1e-4f);
}

// A mono 8-bit WAV file of a few samples.
std::string tiny_wav()
{
    std::string out = "RIFF";
    // Writes the low n bytes of v with the least significant first, the byte order WAV files use.
    auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data header and 8 samples make 44, or 36 + 8.
    le(36 + 8, 4);
    out += "WAVEfmt ";
    // The 16-byte format chunk holds PCM (1), one channel, 11025 samples a second, 11025 bytes a
    // second, 1 byte per sample frame and 8 bits per sample. The two rates agree because a sample
    // is a single byte.
    le(16, 4), le(1, 2), le(1, 2), le(11025, 4), le(11025, 4), le(1, 2), le(8, 2);
    out += "data";
    le(8, 4);
    // Samples of 8 bits are unsigned, so silence is 0x80 and not 0.
    return out + std::string(8, '\x80');
}

TEST_F(CharacterFiles, SoundsAndSpeechTextsStayWithinTheirTables)
{
    // The sound system must be up before the type is loaded, since sounds are loaded along with
    // it. The manual backend is selected first because snd_init starts on the backend in force.
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    test_write_file(path("step.wav"), tiny_wav());
    std::string sounds = "SOUND\n{\nNB=6\n";
    for (int n = 0; n < 6; n++)
        sounds += "SND:" + std::to_string(n) + "\n{\nFILE=\"" + path("step.wav") + "\"\nRATE=11025\n}\n";
    // NB=40 promises more texts than the table holds. Entry 31 is the last that fits, and 32 is
    // the first that must be dropped.
    sounds += "}\nSPEECH\n{\nNB=40\nTALK:0\n{\nTXT=\"hello\"\n}\nTALK:31\n{\nTXT=\"last\"\n}\n"
              "TALK:32\n{\nTXT=\"dropped\"\n}\n}\n";
    const std::string talker = write_definition("talker", hero_data(), sounds);
    // The switch is global, so its value is kept here and put back at the end for later tests.
    const int32_t saved = sound_on;
    sound_on = 1;
    ASSERT_TRUE(char_load_type(talker.c_str()));
    const CharacterType *t = char_find_type(talker.c_str());
    for (int n = 0; n < CHAR_SOUNDS; n++)
        EXPECT_NE(t->sounds[n], nullptr) << n;
    // The count is capped at the table's 32 entries, whatever NB says.
    EXPECT_EQ(t->speech_count, 32);
    EXPECT_STREQ(t->speech[0], "hello");
    EXPECT_STREQ(t->speech[31], "last");
    // Entries the file does not mention stay null, so a reader must check before using one.
    EXPECT_EQ(t->speech[1], nullptr);
    // With sound effects off no sound is loaded.
    sound_on = 0;
    // A path of its own is needed: loading the talker again would only find the type that already
    // has its sounds.
    const std::string quiet = write_definition("quiet", hero_data(), sounds);
    ASSERT_TRUE(char_load_type(quiet.c_str()));
    for (SoundHandle *sound : char_find_type(quiet.c_str())->sounds)
        EXPECT_EQ(sound, nullptr);
    sound_on = saved;
    // The types hold sound handles, so they are released while the sound system is still running.
    char_free_types();
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

TEST_F(CharacterFiles, TheAlternativeModelSetsOfWeapon3)
{
    // Both models have five frames. The armour has its own "stand01" to be grounded on, while the
    // axe has no such name and must take its ground from the armour.
    write_model("armour.md2", character_test::body({"stand01", "stand02", "stand03", "x", "y"}));
    write_model("axe.md2", character_test::body({"a", "b", "c", "d", "e"}));
    const std::string knight = write_definition(
        "knight", hero_data("WEAPON3=1\nFICHIER_W1_MD2=\"" + path("armour.md2") + "\"\nFICHIER_W1_MD2_W=\"" +
                            path("axe.md2") + "\"\nDECALWEAPON2=(0.0,2.0,0.0)\n"));
    ASSERT_TRUE(char_load_type(knight.c_str()));
    const CharacterType *t = char_find_type(knight.c_str());
    EXPECT_EQ(t->weapon3, 1);
    ASSERT_NE(t->w1_model, nullptr);
    ASSERT_NE(t->w1_weapon_model, nullptr);
    EXPECT_NE(t->w1_smooth_model, t->w1_model);
    // No W2 keyword is given, so that set stays null; WEAPON3=1 alone does not require it.
    EXPECT_EQ(t->w2_model, nullptr);
    EXPECT_EQ(t->w2_weapon_model, nullptr);
    // Grounded on its own STAND frame; its weapon alike, moved by -DECALWEAPON2.
    EXPECT_NEAR(entry(t->w1_model, 0, 0)[1], 0.0f, 1e-5f);
    // The foot is grounded at 0 and then moved by the grip: 0 - 2.0 = -2.0. This set uses
    // DECALWEAPON2, where the main weapon uses DECALWEAPON1.
    EXPECT_NEAR(entry(t->w1_weapon_model, 0, 0)[1], -2.0f, 1e-5f);
}

TEST_F(CharacterFiles, EngineModelsAreScaledTwentyTimesMore)
{
    test_write_file(path("statue.3d"),
                    plain_model({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 1, 1, 1}},
                                {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}));
    // The factor applied is 0.25 x 20 = 5, so a vertex one unit along x ends at 5 and one along y
    // likewise.
    Mesh *m = char_load_model(path("statue.3d").c_str(), 0.25f, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 4);
    EXPECT_FLOAT_EQ(m->vertices[1].pos.x, 5.0f);
    EXPECT_FLOAT_EQ(m->vertices[2].pos.y, 5.0f);
    const Vec3 &n = m->vertices[0].normal;
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
    // The mesh returned by a direct load belongs to the caller, unlike a type's model.
    mesh_destroy(m);
    // A type made from it: no frames to ground on, nothing found by name.
    const std::string statue = write_definition(
        "statue", "SCALE=250\nFICHIER_MD2=\"" + path("statue.3d") + "\"\nANIM\n{\nSTAND=\"stand\"\n}\n");
    // SCALE=250 gives the same 0.25. The STAND name matches nothing in a model without frames, and
    // the load must still succeed.
    ASSERT_TRUE(char_load_type(statue.c_str()));
    EXPECT_EQ(char_find_type(statue.c_str())->model->vertex_count, 4);
}

TEST(CharacterModelFiles, ExtensionsAreReadUpperCased)
{
    struct Case {
        const char *path, *extension;
    };
    // The extension starts after the last dot of the whole path, even when that dot is in a
    // directory name: "data/3d.x/model" gives "X/M". Longer ones are cut to three characters, so
    // "mdlong" gives "MDL". No dot, or nothing after it, gives an empty string.
    const Case cases[] = {{"a/b.md2", "MD2"}, {"x.Md2", "MD2"}, {"data/3d.x/model", "X/M"}, {"none", ""},
                          {"a.b.mdlong", "MDL"}, {"trailing.", ""}};
    for (const Case &k : cases) {
        // Room for three characters and the terminator, the most the function writes.
        char out[4];
        file_extension_upper(k.path, out);
        EXPECT_STREQ(out, k.extension) << k.path;
    }
}

}  // namespace
