// The sound device and effect slots on the manual clock: opening, slots,
// filling, play/stop/resume, the volume and pan laws, and the blood sound
// placed around the camera.
#include "audio/sound_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/sound_effects.h"
#include "gamedata/game_definitions.h"
#include "world/camera.h"
#include "world/game_sounds.h"

namespace {

// Opens the sound device on a clock that moves only when a test renders, so cursors and samples
// can be checked to the exact frame. The base fixture opens and closes the device around each
// test, and its helpers fill an effect with a recognisable ramp and pull mixed output. The two
// tests without a fixture set up their own backend, because they need a device that is missing or
// marked not ready. The blood sound fixture adds a camera and one registered effect, then reads
// volume and pan back from the buffer to check placement.
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        ASSERT_NE(snd_device, nullptr);
    }
    void TearDown() override {
        snd_shutdown();
        EXPECT_EQ(snd_device, nullptr);
        dsound_set_backend(DS_BACKEND_SDL);
    }

    // Advances the device by the given frames and returns them interleaved, so frame f sits at
    // indices 2f (left) and 2f + 1 (right).
    std::vector<int16_t> render(int frames) {
        std::vector<int16_t> out((size_t)frames * 2);
        dsound_render(snd_device, out.data(), frames);
        return out;
    }

    // A filled effect whose sample i is i + 1.
    SoundHandle *ramp_sound(int samples) {
        std::vector<int16_t> ramp(samples);
        for (int i = 0; i < samples; i++)
            ramp[i] = (int16_t)(i + 1);
        // Sizes are in bytes, two for each 16-bit mono sample.
        SoundHandle *handle = snd_create_buffer(samples * 2);
        snd_fill_buffer(handle, ramp.data(), samples * 2);
        return handle;
    }

    // The play position in bytes, not samples.
    static DWORD cursor(SoundHandle *handle) {
        DWORD play = 0;
        handle->buffer8->GetCurrentPosition(&play, nullptr);
        return play;
    }
};

TEST_F(SoundDeviceTest, SlotsAreTakenInOrderAndReused) {
    SoundHandle *a = snd_create_buffer(100);
    SoundHandle *b = snd_create_buffer(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    EXPECT_NE(a->buffer, nullptr);
    EXPECT_NE(a->buffer8, nullptr);
    EXPECT_EQ(snd_slot_handles[1], b);
    snd_release(a);
    EXPECT_EQ(snd_slot_used[0], 0);
    // The lowest free slot is taken: releasing a opened slot 0 while b still holds slot 1.
    SoundHandle *c = snd_create_buffer(100);
    EXPECT_EQ(c->slot, 0);
    snd_free(b);
    EXPECT_EQ(snd_slot_used[1], 0);
    EXPECT_EQ(dsound_buffer_count(snd_device), 1);
    // c is left for snd_shutdown to free.
}

TEST_F(SoundDeviceTest, The513thSoundGetsNoHandle) {
    std::vector<SoundHandle *> handles;
    for (int i = 0; i < SND_SLOT_COUNT; i++)
        handles.push_back(snd_create_buffer(4));
    EXPECT_EQ(handles.back()->slot, SND_SLOT_COUNT - 1);
    EXPECT_EQ(snd_create_buffer(4), nullptr);
    EXPECT_EQ(dsound_buffer_count(snd_device), SND_SLOT_COUNT);
    // A hole in the middle of a full table must be found again, not just a free slot at the end.
    snd_release(handles[7]);
    SoundHandle *again = snd_create_buffer(4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, 7);
    // TearDown calls snd_shutdown once more, so a second call has to be harmless. The pointers in
    // handles must not be used after this.
    snd_shutdown();
    for (int i = 0; i < SND_SLOT_COUNT; i++)
        EXPECT_EQ(snd_slot_used[i], 0);
}

TEST_F(SoundDeviceTest, AnEmptySoundHoldsASlotButNoBuffer) {
    SoundHandle *empty = snd_create_buffer(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->slot, 0);
    EXPECT_EQ(empty->buffer, nullptr);
    EXPECT_EQ(empty->buffer8, nullptr);
    int16_t sample = 1;
    // With no buffer behind the handle, each of these calls must do nothing, and play reports 0.
    snd_fill_buffer(empty, &sample, 2);
    EXPECT_EQ(snd_play(empty, 0), 0);
    snd_set_volume(empty, 0.5f);
    snd_set_pan(empty, 0.5f);
    snd_stop(empty);
    EXPECT_EQ(snd_is_playing(empty), 0);
    snd_release(empty);
    EXPECT_EQ(snd_slot_used[0], 0);
}

TEST_F(SoundDeviceTest, FilledSoundPlaysItsSamplesOnceAtFullLevel) {
    SoundHandle *sound = ramp_sound(100);
    EXPECT_EQ(snd_play(sound, 0), DS_OK);
    EXPECT_EQ(snd_is_playing(sound), 1);
    // Twenty frames more than the sound holds, so its end shows as zeros and as a stopped state.
    std::vector<int16_t> out = render(120);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2 * 99], 100);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(snd_is_playing(sound), 0);
}

TEST_F(SoundDeviceTest, PlayAgainResumesAPlayingSoundAndRestartsAFinishedOne) {
    SoundHandle *sound = ramp_sound(100);
    snd_play(sound, 0);
    render(40);
    snd_play(sound, 0);
    // The first 40 frames gave 1 to 40. Hearing 41 shows that the second play did not rewind.
    EXPECT_EQ(render(1)[0], 41);
    snd_stop(sound);
    // 41 samples of two bytes have been played, and stopping keeps that position for the next
    // play.
    EXPECT_EQ(cursor(sound), 82u);
    EXPECT_EQ(snd_is_playing(sound), 0);
    snd_play(sound, 0);
    EXPECT_EQ(render(1)[0], 42);
    render(200);
    EXPECT_EQ(snd_is_playing(sound), 0);
    snd_play(sound, 0);
    EXPECT_EQ(render(1)[0], 1);
    // Looping keeps it going past its end.
    snd_play(sound, 1);
    render(300);
    EXPECT_EQ(snd_is_playing(sound), 1);
}

TEST_F(SoundDeviceTest, VolumeAndPanMapLinearlyOntoHundredthsOfDecibels) {
    struct Case {
        float x;
        LONG volume, pan;
    } cases[] = {
        {0.0f, -10000, -10000}, {0.25f, -7500, -5000}, {0.5f, -5000, 0}, {0.75f, -2500, 5000}, {1.0f, 0, 10000},
    };
    SoundHandle *sound = snd_create_buffer(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        snd_set_volume(sound, c.x);
        snd_set_pan(sound, c.x);
        // 1 is a value no case expects, so a getter that writes nothing is noticed.
        LONG volume = 1, pan = 1;
        sound->buffer8->GetVolume(&volume);
        sound->buffer8->GetPan(&pan);
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(pan, c.pan);
    }
    // Truncation toward zero.
    EXPECT_EQ(snd_pan_units(0.33333f), -3333);
    // The exact value is about -6666.7, so rounding to nearest would give -6667.
    EXPECT_EQ(snd_volume_units(0.33333f), -6666);
}

TEST(SoundDeviceOpen, WithoutADeviceInitFailsAndPlayDoesNothing) {
    dsound_set_backend(DS_BACKEND_NONE);
    EXPECT_FALSE(snd_init(nullptr));
    EXPECT_EQ(snd_ready, 0);
    EXPECT_EQ(snd_device, nullptr);
    // A handle is still given out without a device, but it carries no buffer.
    SoundHandle *orphan = snd_create_buffer(100);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->buffer8, nullptr);
    EXPECT_EQ(snd_play(orphan, 1), 0);
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

TEST(SoundDeviceOpen, PlayWaitsForInitEvenWithABuffer) {
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    SoundHandle *sound = snd_create_buffer(100);
    // Cleared by hand while the buffer exists, so only this flag can hold play back.
    snd_ready = 0;
    EXPECT_EQ(snd_play(sound, 0), 0);
    // DS_OK is also 0, so the return value alone would not prove that nothing started.
    EXPECT_EQ(snd_is_playing(sound), 0);
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

class BloodSoundTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        // Never filled: these tests read only state, volume, pan and cursor, not samples.
        blood = snd_create_buffer(2000);
        sound_on = 1;
        sound_blood_index = 5;
        sound_handles[5] = blood;
        camera_position[0] = 10.0f;
        camera_position[1] = 2.0f;
        camera_position[2] = -3.0f;
        // Looking along +z: the side vector is (-1, 0, 0).
        view_target[0] = 10.0f;
        // The target lies one unit below the camera. That tilt leaves the side vector horizontal.
        view_target[1] = 1.0f;
        view_target[2] = 5.0f;
    }
    void TearDown() override {
        // Cleared before the base TearDown frees the handle, so the global table keeps no dangling
        // pointer.
        sound_handles[5] = nullptr;
        sound_on = 0;
        SoundDeviceTest::TearDown();
    }

    void play_relative(float dx, float dy, float dz) {
        snd_play_at_point(camera_position[0] + dx, camera_position[1] + dy, camera_position[2] + dz);
    }
    LONG volume() {
        LONG v = 1;
        blood->buffer8->GetVolume(&v);
        return v;
    }
    LONG pan() {
        LONG p = 1;
        blood->buffer8->GetPan(&p);
        return p;
    }

    SoundHandle *blood = nullptr;
};

// Volume is (40 - distance) / 32, held at 1 within 8 units. At 39.9 that is 0.003125, which maps
// to -9968.75 and truncates to -9968.
TEST_F(BloodSoundTest, VolumeFallsFrom8To40UnitsAndPanFollowsTheSide) {
    struct Case {
        float dx, dy, dz;
        bool plays;
        LONG volume, pan;
    } cases[] = {
        {0, 0, 8, true, 0, 0},             // straight ahead, full volume
        {0, 0, -8, true, 0, 0},            // straight behind: centred
        {0, 0, 0, true, 0, 0},             // at the camera
        {0, 0, 24, true, -5000, 0},        // half way: volume 0.5
        {0, 24, 0, true, -5000, 0},        // above: distance counts in 3D, no side
        {-24, 0, 0, true, -5000, -10000},  // on the side vector's side: full left
        {24, 0, 0, true, -5000, 10000},
        {0, 0, 40, false, 0, 0},           // 40 units: nothing
        {0, 0, 39.9f, true, -9968, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << "," << c.dz);
        // A blood sound that is still playing ignores new requests, so each case must start from a
        // stopped one.
        snd_stop(blood);
        // Marker values no case expects: if they survive, a refused request touched neither
        // setting.
        blood->buffer8->SetVolume(-1234);
        blood->buffer8->SetPan(1234);
        play_relative(c.dx, c.dy, c.dz);
        EXPECT_EQ(snd_is_playing(blood), c.plays ? 1 : 0);
        if (c.plays) {
            EXPECT_NEAR(volume(), c.volume, 1);
            EXPECT_NEAR(pan(), c.pan, 1);
        } else {
            EXPECT_EQ(volume(), -1234);
            EXPECT_EQ(pan(), 1234);
        }
    }
}

TEST_F(BloodSoundTest, APlayingBloodSoundIsLeftAlone) {
    play_relative(0, 0, 24);
    EXPECT_EQ(volume(), -5000);
    render(100);
    DWORD before = 0;
    blood->buffer8->GetCurrentPosition(&before, nullptr);
    // Nearer and fully to one side, this would give volume 0 and pan -10000 if it were accepted.
    play_relative(-8, 0, 0);
    EXPECT_EQ(volume(), -5000);
    EXPECT_EQ(pan(), 0);
    DWORD after = 0;
    blood->buffer8->GetCurrentPosition(&after, nullptr);
    // The 100 rendered frames moved the cursor off zero, so a restart would show here.
    EXPECT_EQ(after, before);
}

TEST_F(BloodSoundTest, NothingPlaysWithSoundOffOrWithoutABloodSound) {
    sound_on = 0;
    // One unit away is within full volume, so distance cannot be what keeps it quiet.
    play_relative(0, 0, 1);
    EXPECT_EQ(snd_is_playing(blood), 0);
    sound_on = 1;
    // The fixture registers its sound only at index 5, so this points away from it.
    sound_blood_index = 6;
    play_relative(0, 0, 1);
    EXPECT_EQ(snd_is_playing(blood), 0);
    sound_blood_index = GAME_SOUND_COUNT;
    play_relative(0, 0, 1);
    EXPECT_EQ(snd_is_playing(blood), 0);
}

}  // namespace
