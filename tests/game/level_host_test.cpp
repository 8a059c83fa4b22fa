// The level script's host table, its natives and the game's sound cues, heard
// through the sound effects on the audio layer's manual clock.
#include "game/level_host.h"
#include "world/camera.h"
#include "world/game_sounds.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/sound_device.h"
#include "audio/sound_effects.h"
#include "base/crt_rand.h"
#include "gamedata/game_definitions.h"
#include "tests/script/script_unit_fixture.h"

namespace {

// Runs small level scripts and calls the sound natives and cues directly, then reads back script
// globals, host variables and the status and volume of real sound buffers. The fixture puts three
// buffers into the global handle table at slots 3, 63 and 0, so a slot number in a script or cue
// leads to a buffer the test can inspect. A script test loads its text first, which compiles and
// links it, then runs LOOP once and compares. Handles, switches and period are process globals, so
// teardown puts them back for the next test.
constexpr LONG SENTINEL_VOLUME = -1234;

class LevelHostTest : public script_test::ScriptUnitTest {
protected:
    void SetUp() override
    {
        ScriptUnitTest::SetUp();
        // The backend has to be chosen before snd_init starts the audio layer.
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        // Taken before a test or its script can change period; TearDown writes it back.
        saved_period = period;
        sound_on = 1;
        for (int i = 0; i < GAME_SOUND_COUNT; i++)
            sound_handles[i] = sound_alt_handles[i] = nullptr;
        for (int i = 0; i < 3; i++) {
            sounds[i] = snd_create_buffer(4000);
            // This volume is neither full (0), silence (-10000) nor any result the tests expect
            // from a native, so finding it later proves the volume was not touched.
            sounds[i]->buffer8->SetVolume(SENTINEL_VOLUME);
        }
        sound_handles[3] = sounds[0];
        // Slot 63 is the last one in the table, so the highest valid index is used as well.
        sound_handles[63] = sounds[1];
        sound_handles[0] = sounds[2];
    }
    void TearDown() override
    {
        // The handles are cleared before the audio layer shuts down, so the table does not keep
        // pointers to its buffers.
        for (int i = 0; i < GAME_SOUND_COUNT; i++)
            sound_handles[i] = sound_alt_handles[i] = nullptr;
        sound_on = 0;
        sound_type_move = sound_type_destroy = sound_type_action = 0;
        period = saved_period;
        camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
        viewed_room = -1;
        snd_shutdown();
        dsound_set_backend(DS_BACKEND_SDL);
        // Removes the reader hook that load_level_script installs.
        defs_set_program_reader(nullptr);
        ScriptUnitTest::TearDown();
    }

    // Reads a level SCRIPT file from text with the level's keyword table and
    // links what it compiled against the level host tables.
    void load_level_script(const std::string &file)
    {
        // A fresh unit in the same record, as the next level's load does.
        script_free_program(program);
        // The PROG keyword reaches the script compiler through this hook, so it must be in place
        // before the stream is read, as must the compile target below.
        script_install_program_reader();
        const std::string text = script_test::to_crlf(file);
        TextStream stream;
        tstream_open_text(&stream, text.data(), static_cast<int32_t>(text.size()));
        script_compile_target = program;
        defs_read_stream(level_script_keywords, &stream);
        tstream_close(&stream);
        ASSERT_NE(program->loop, nullptr) << file;
        ASSERT_TRUE(script_link_program(program, level_host_symbols, level_host_members)) << file;
    }

    // Runs LOOP once. Global values stay in the program afterwards, where global_int finds them.
    void run_loop()
    {
        script_reset_arguments(program->loop);
        script_run_function(program->loop, &level_script_this_word);
    }

    // Looks a script global up by name, passing over unnamed ones. An unknown name fails the test
    // and gives -1.
    int32_t global_int(const char *name)
    {
        for (int i = 0; i < program->global_count; i++)
            if (program->globals[i].name && std::string(program->globals[i].name) == name)
                return program->globals[i].int_value;
        ADD_FAILURE() << "no global " << name;
        return -1;
    }

    static LONG volume(SoundHandle *sound)
    {
        // Starts at 1, which is above DirectSound's maximum of 0, so a failed GetVolume cannot
        // pass for a real volume.
        LONG v = 1;
        sound->buffer8->GetVolume(&v);
        return v;
    }
    static DWORD status(SoundHandle *sound)
    {
        DWORD s = 0;
        sound->buffer8->GetStatus(&s);
        return s;
    }

    // Calls a native as the script would, with a and b as integers in the first two argument
    // slots; b is 0 when the native needs only one.
    static int32_t call(int32_t (*native)(ScriptVariable *), int32_t a, int32_t b = 0)
    {
        ScriptVariable args[2] = {};
        args[0].int_value = a;
        args[1].int_value = b;
        return native(args);
    }

    SoundHandle *sounds[3] = {};
    int32_t saved_period = 1;
};

// Covers both directions of the host table: the script reads period, the camera and the room, then
// writes them back. Camera.x of 12.75 times 100 arrives in an int as 1275.
TEST_F(LevelHostTest, LevelScriptReadsTheHostAndDrivesItsSounds)
{
    period = 1;
    camera_position[0] = 12.75f;
    viewed_room = 9;
    // Text around the PROG block is not the reader's business.
    load_level_script(
        "LEVEL\n{\nNAME=\"ignored\"\n}\n"
        "PROG\n{\nint p;\nint cx;\nint room;\nint one;\nint zero;\n"
        "void LOOP()\n{\np = period;\ncx = Camera.x * 100;\nroom = iWorldObject;\n"
        "soundvolume(3, 50);\none = rand(1);\nzero = rand(0);\n"
        "Camera.y = 7.5;\niWorldObject = 2;\nperiod = 5;\n}\n}\n");
    run_loop();
    EXPECT_EQ(global_int("p"), 1);
    EXPECT_EQ(global_int("cx"), 1275);
    EXPECT_EQ(global_int("room"), 9);
    // rand(1) can only give 0, as any draw modulo 1 is 0, so the result does not depend on the
    // seed.
    EXPECT_EQ(global_int("one"), 0);
    EXPECT_EQ(global_int("zero"), 0);
    EXPECT_EQ(volume(sounds[0]), -5000);
    // Setting a volume must not start the sound.
    EXPECT_EQ(status(sounds[0]) & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(camera_position[1], 7.5f);
    EXPECT_EQ(viewed_room, 2);

    // The next level's program sees the period the last one left, and
    // soundplay restores full volume.
    load_level_script("PROG\n{\nint p;\nvoid LOOP()\n{\np = period;\nsoundplay(3);\nsoundloop(63);\n}\n}\n");
    run_loop();
    // The 5 was written by the first program, which has been freed by now; it survives because
    // period belongs to the host and not to the script.
    EXPECT_EQ(global_int("p"), 5);
    EXPECT_EQ(period, 5);
    EXPECT_EQ(volume(sounds[0]), 0);
    EXPECT_EQ(status(sounds[0]), DWORD(DSBSTATUS_PLAYING));
    EXPECT_EQ(volume(sounds[1]), 0);
    EXPECT_EQ(status(sounds[1]), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
}

TEST_F(LevelHostTest, PeriodStartsAtOneAndTheThisTableIsEmpty)
{
    // Compares the value SetUp saved, so it also relies on earlier tests having restored period.
    EXPECT_EQ(saved_period, 1);
    EXPECT_EQ(level_host_members[0].type, -1);
    EXPECT_EQ(level_script_keywords[0].kind, KW_PROGRAM);
    EXPECT_STREQ(level_script_keywords[0].keyword, "PROG");
    EXPECT_EQ(level_script_keywords[1].kind, KW_END_OF_TABLE);
}

TEST_F(LevelHostTest, SoundNativesSkipUnknownAndEmptySlotsAndSilence)
{
    // Slots run from 0 to 63, so -1 and 64 are the nearest misses. The last case uses slot 3,
    // which does hold a sound, so there only the switch can keep it silent.
    struct Case {
        const char *what;
        int32_t sound_on, number;
    } cases[] = {
        {"below the table", 1, -1},
        {"past the table", 1, 64},
        {"far past the table", 1, 1 << 30},
        {"empty slot", 1, 4},
        {"sound effects off", 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sound_on = c.sound_on;
        // Volumes are reset for each case, so a change is reported under the case that made it.
        for (SoundHandle *s : sounds)
            s->buffer8->SetVolume(SENTINEL_VOLUME);
        EXPECT_EQ(call(level_natives::soundplay, c.number), 0);
        EXPECT_EQ(call(level_natives::soundloop, c.number), 0);
        EXPECT_EQ(call(level_natives::soundvolume, c.number, 50), 0);
        for (SoundHandle *s : sounds) {
            EXPECT_EQ(status(s), 0u);
            EXPECT_EQ(volume(s), SENTINEL_VOLUME);
        }
    }
    // A sound that plays is not stopped while sound effects are off.
    sound_on = 1;
    // A looping sound does not end by itself, so whether it still plays depends only on the
    // soundstop calls that follow.
    call(level_natives::soundloop, 3);
    sound_on = 0;
    EXPECT_EQ(call(level_natives::soundstop, 3), 0);
    EXPECT_NE(status(sounds[0]) & DSBSTATUS_PLAYING, 0u);
    sound_on = 1;
    // Stopping a slot past the table must not stop the sound in slot 3.
    call(level_natives::soundstop, 64);
    EXPECT_NE(status(sounds[0]) & DSBSTATUS_PLAYING, 0u);
    call(level_natives::soundstop, 3);
    EXPECT_EQ(status(sounds[0]), 0u);
}

TEST_F(LevelHostTest, SoundVolumeIsHeldToSilenceAndFullVolume)
{
    // The percentage is held to 0..100 and maps to v * 100 - 10000: 50 gives -5000, and -20 counts
    // as 0 and gives -10000. The two huge values need the limit applied first, because 1 << 30
    // times 100 does not fit in 32 bits.
    struct Case {
        int32_t volume;
        LONG units;
    } cases[] = {
        {100, 0}, {50, -5000}, {0, -10000}, {150, 0}, {-20, -10000}, {1 << 30, 0}, {-(1 << 30), -10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        call(level_natives::soundvolume, 63, c.volume);
        EXPECT_EQ(volume(sounds[1]), c.units);
    }
}

TEST_F(LevelHostTest, RandDrawsTheRunTimeSequence)
{
    // Bounds of 32768 and above leave a draw of at most 32767 unchanged. A negative bound still
    // gives no negative result, since % takes the sign of the draw: 17 % -10 is 7.
    const int32_t bounds[] = {1000, 7, 1, 32768, -10, 2147483647, -2147483647 - 1};
    crt_srand(4242);
    int32_t expected[7];
    // The expected values come from the same seed, one draw per bound, so a native that drew twice
    // or not at all would shift the later ones.
    for (int i = 0; i < 7; i++)
        expected[i] = crt_rand() % bounds[i];
    crt_srand(4242);
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(bounds[i]);
        // rand(0) answers 0 without drawing, so the sequence goes on unchanged.
        EXPECT_EQ(call(level_natives::rand, 0), 0);
        int32_t value = call(level_natives::rand, bounds[i]);
        EXPECT_EQ(value, expected[i]);
        EXPECT_GE(value, 0);
    }
    // Seed 1 is the state a C run time starts in, so later tests do not inherit this sequence.
    crt_srand(1);
}

TEST_F(LevelHostTest, CuesPlayOnceAtTheCurrentVolume)
{
    SoundHandle *alt = snd_create_buffer(4000);
    // The cue variables hold slot numbers: action leads to sounds[0], move to sounds[1] and
    // destroy to sounds[2].
    sound_type_action = 3;
    sound_type_move = 63;
    sound_type_destroy = 0;

    game_play_sound_action();
    EXPECT_EQ(status(sounds[0]), DWORD(DSBSTATUS_PLAYING));
    // Unlike the script's soundplay, a cue leaves the buffer's volume as it was.
    EXPECT_EQ(volume(sounds[0]), SENTINEL_VOLUME);
    game_play_sound_move();
    EXPECT_EQ(status(sounds[1]), DWORD(DSBSTATUS_PLAYING));
    EXPECT_EQ(volume(sounds[1]), SENTINEL_VOLUME);

    // DESTROY: the alternative file when loaded, else the plain one.
    game_play_sound_destroy();
    EXPECT_EQ(status(sounds[2]), DWORD(DSBSTATUS_PLAYING));
    // The plain sound is stopped first, so its status of 0 below shows that the alternative played
    // in its place.
    snd_stop(sounds[2]);
    sound_alt_handles[0] = alt;
    game_play_sound_destroy();
    EXPECT_EQ(status(alt), DWORD(DSBSTATUS_PLAYING));
    EXPECT_EQ(status(sounds[2]), 0u);

    // All four are stopped before the silent cases. Nothing stops them again, so the final loop
    // covers both the switched-off round and the bad-slot round.
    for (SoundHandle *s : {sounds[0], sounds[1], sounds[2], alt})
        snd_stop(s);
    sound_on = 0;
    game_play_sound_action();
    game_play_sound_move();
    game_play_sound_destroy();
    sound_on = 1;
    sound_type_action = 64;
    sound_type_move = -1;
    sound_type_destroy = 4;  // empty in both tables
    game_play_sound_action();
    game_play_sound_move();
    game_play_sound_destroy();
    for (SoundHandle *s : {sounds[0], sounds[1], sounds[2], alt})
        EXPECT_EQ(status(s), 0u);
}

}  // namespace
