// The DirectSound layer on the manual clock: locking, mixing levels, cursors,
// looping, reference counts; and one SDL device on the dummy driver.
#include "platform/dsound.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Root-mean-square level of the two output channels, in 16-bit sample units.
struct Rms {
    double left = 0, right = 0;
};

// Expects interleaved left/right samples. The sums are kept in double because squares of 16-bit
// samples would soon overflow an int. An empty vector divides zero by zero and gives NaN, so
// callers must pass at least one frame.
Rms rms_of(const std::vector<int16_t> &stereo) {
    Rms r;
    size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; i++) {
        r.left += (double)stereo[2 * i] * stereo[2 * i];
        r.right += (double)stereo[2 * i + 1] * stereo[2 * i + 1];
    }
    r.left = std::sqrt(r.left / (double)frames);
    r.right = std::sqrt(r.right / (double)frames);
    return r;
}

// With the manual backend, sound advances when a test calls render(), so cursor positions and
// samples can be compared exactly and no test has to wait.
class DsoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend has to be chosen before the device is created, since creation depends on it:
        // with DS_BACKEND_NONE, DirectSoundCreate8 fails.
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        // The pointer is null when creation failed or when a test has already released the device
        // itself.
        if (device)
            device->Release();
        // The backend is process-wide state, so it is put back for tests that do not use this
        // fixture.
        dsound_set_backend(DS_BACKEND_SDL);
    }

    // A buffer of the given shape; flags default to an effect buffer's.
    IDirectSoundBuffer *make(DWORD bytes, WORD channels = 1, WORD bits = 16, DWORD rate = 44100,
                             DWORD flags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                           DSBCAPS_CTRLVOLUME) {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = channels;
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = bits;
        // Bytes per frame: 2 channels of 16 bits give 4, 1 channel of 8 bits gives 1. Creation
        // refuses a format whose block align does not match.
        format.nBlockAlign = (WORD)(channels * bits / 8);
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        DSBUFFERDESC desc = {};
        desc.dwSize = DSBUFFERDESC_SIZE;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer *buffer = nullptr;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The caller owns the returned reference and must release it.
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return buffer;
    }

    // Copies data to the start of the buffer. A failing ASSERT here leaves this helper but not the
    // calling test, which carries on with the buffer unfilled.
    static void fill(IDirectSoundBuffer *buffer, const void *data, DWORD bytes) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        // A lock from offset 0 that fits the buffer comes back as one region, so the second
        // pointer needs no copy.
        ASSERT_EQ(n1, bytes);
        std::memcpy(p1, data, bytes);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }

    std::vector<int16_t> render(int frames) {
        // Prefilled with a non-zero value so that samples the mixer fails to write show up,
        // instead of passing for silence.
        std::vector<int16_t> out((size_t)frames * 2, 12345);
        dsound_render(device, out.data(), frames);
        return out;
    }

    static DWORD cursor(IDirectSoundBuffer *buffer) {
        // Starts at a value the tests do not expect, so a call that leaves it untouched is
        // noticed. The result is in bytes, not frames.
        DWORD play = 99, write = 99;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }

    static bool playing(IDirectSoundBuffer *buffer) {
        DWORD status = 0;
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        // Tests the one bit, because a looping buffer reports DSBSTATUS_LOOPING in the same word.
        return (status & DSBSTATUS_PLAYING) != 0;
    }

    // A test that releases the device must also set this to null, or TearDown would release it a
    // second time.
    IDirectSound8 *device = nullptr;
};

TEST_F(DsoundTest, LockSplitsRangesThatRunPastTheEnd) {
    IDirectSoundBuffer *buffer = make(1000);
    // first and second are the expected sizes of the two regions. In a 1000-byte buffer, offset
    // 950 with 100 bytes gives 50 up to the end and 50 from the start.
    struct Case {
        DWORD offset, bytes, flags;
        HRESULT result;
        DWORD first, second;
    } cases[] = {
        {0, 100, 0, DS_OK, 100, 0},
        {900, 100, 0, DS_OK, 100, 0},    // ends exactly at the end: one region
        {950, 100, 0, DS_OK, 50, 50},    // crosses the end
        {0, 1000, 0, DS_OK, 1000, 0},
        {500, 1000, 0, DS_OK, 500, 500},
        {0, 0, DSBLOCK_ENTIREBUFFER, DS_OK, 1000, 0},
        {1000, 10, 0, DSERR_INVALIDPARAM, 0, 0},
        {0, 0, 0, DSERR_INVALIDPARAM, 0, 0},
        {0, 1001, 0, DSERR_INVALIDPARAM, 0, 0},
    };
    void *base = nullptr;
    DWORD whole = 0;
    // With DSBLOCK_ENTIREBUFFER the zero offset and size are ignored. This yields the buffer's
    // base address, against which the region pointers below are checked.
    ASSERT_EQ(buffer->Lock(0, 0, &base, &whole, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(buffer->Unlock(base, whole, nullptr, 0), DS_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, c.flags), c.result);
        // A refused lock hands out no regions, so there is nothing to measure or unlock.
        if (c.result != DS_OK)
            continue;
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        EXPECT_EQ(p1, (uint8_t *)base + c.offset);
        // A wrapped region begins at the base of the buffer; without a wrap the second pointer is
        // null.
        EXPECT_EQ(p2, c.second ? base : nullptr);
        EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Without a second pointer a wrapping lock stops at the end.
    void *p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(buffer->Lock(950, 100, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 50u);
    // Unlock refuses pointers that are not the buffer's.
    int16_t elsewhere[4];
    EXPECT_EQ(buffer->Unlock(elsewhere, 8, nullptr, 0), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DsoundTest, VolumeAndPanSetTheLevelOfEachSide) {
    // 4410 frames at 44100 Hz hold exactly 100 cycles of the 1000 Hz tone, so the loop joins
    // smoothly and the RMS has no error from a partial cycle.
    const int frames = 4410;
    std::vector<int16_t> sine(frames);
    for (int i = 0; i < frames; i++)
        sine[i] = (int16_t)std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    // The RMS of a sine is its amplitude over the square root of two, here about 11314.
    const double full = 16000.0 / std::sqrt(2.0);
    // Volume is in hundredths of a decibel, so the gain is 10^(volume/2000): -2000 gives 0.1,
    // while -10000 is full silence. A positive pan lowers the left side and a negative one the
    // right. The two multiply: volume -2000 with pan 2000 gives 0.1 * 0.1 = 0.01 on the left and
    // 0.1 on the right.
    struct Case {
        LONG volume, pan;
        double left, right;  // expected gains
    } cases[] = {
        {0, 0, 1.0, 1.0},
        {-2000, 0, 0.1, 0.1},
        {-5000, 0, std::pow(10.0, -2.5), std::pow(10.0, -2.5)},
        {-10000, 0, 0.0, 0.0},
        {0, -10000, 1.0, 0.0},
        {0, 10000, 0.0, 1.0},
        {0, -2000, 1.0, 0.1},
        {-2000, 2000, 0.01, 0.1},
    };
    IDirectSoundBuffer *buffer = make(frames * 2);
    fill(buffer, sine.data(), frames * 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        LONG v = 1, p = 1;
        EXPECT_EQ(buffer->GetVolume(&v), DS_OK);
        EXPECT_EQ(buffer->GetPan(&p), DS_OK);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
        // Stop keeps the cursor, so the start is set explicitly and no case depends on where the
        // one before it ended.
        ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        Rms r = rms_of(render(frames));
        buffer->Stop();
        // The tolerance is 1% plus one sample unit. The fixed part covers rounding to whole
        // samples at low gains and leaves some room where the expected level is zero.
        EXPECT_NEAR(r.left, full * c.left, full * c.left * 0.01 + 1.0);
        EXPECT_NEAR(r.right, full * c.right, full * c.right * 0.01 + 1.0);
    }
    // Both values lie one step outside the range: volume may not exceed 0 and pan may not go below
    // -10000.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(-10001), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DsoundTest, OneShotBufferStopsAtItsEndWithTheCursorBackAtZero) {
    // The ramp starts at 1, so a zero in the output can be told apart from the first sample.
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[i] = (int16_t)(i + 1);
    IDirectSoundBuffer *buffer = make(2000);
    fill(buffer, ramp.data(), 2000);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    std::vector<int16_t> out = render(600);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2 * 599], 600);
    EXPECT_TRUE(playing(buffer));
    // 600 mono 16-bit frames make 1200 bytes.
    EXPECT_EQ(cursor(buffer), 1200u);
    out = render(600);
    // Only 400 frames were left, so output frame 399 carries the last sample and the remaining 200
    // frames are silence.
    EXPECT_EQ(out[2 * 399], 1000);
    EXPECT_EQ(out[2 * 400], 0);  // silence after the end
    EXPECT_EQ(out[2 * 599 + 1], 0);
    EXPECT_FALSE(playing(buffer));
    EXPECT_EQ(cursor(buffer), 0u);
    // Playing again starts over.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(render(1)[0], 1);
    buffer->Release();
}

TEST_F(DsoundTest, ACursorSetIntoTheLastPartialFrameStaysInsideTheBuffer) {
    // Five bytes hold two whole 16-bit frames and one stray byte.
    const uint8_t bytes[5] = {0x10, 0x00, 0x20, 0x00, 0x7f};
    IDirectSoundBuffer *buffer = make(5);
    fill(buffer, bytes, 5);
    ASSERT_EQ(buffer->SetCurrentPosition(4), DS_OK);
    // Whole frames start at bytes 0 and 2. Byte 4 is frame-aligned but has just one byte behind
    // it, so the cursor is pulled back to the last whole frame.
    EXPECT_EQ(cursor(buffer), 2u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    std::vector<int16_t> out = render(3);
    // The frame at byte 2 plays once on both sides, then the buffer ends without reading the stray
    // byte.
    EXPECT_EQ(out, std::vector<int16_t>({0x20, 0x20, 0, 0, 0, 0}));
    EXPECT_FALSE(playing(buffer));
    buffer->Release();
}

TEST_F(DsoundTest, StopKeepsTheCursorAndPlayResumesFromIt) {
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[i] = (int16_t)(i * 10);
    IDirectSoundBuffer *buffer = make(2000);
    fill(buffer, ramp.data(), 2000);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    render(300);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(cursor(buffer), 600u);
    // Rendering while stopped must give silence and must not move the cursor.
    std::vector<int16_t> out = render(100);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[199], 0);
    EXPECT_EQ(cursor(buffer), 600u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // Byte 600 is frame 300, whose sample is 300 * 10 = 3000.
    EXPECT_EQ(render(1)[0], 3000);
    buffer->Release();
}

TEST_F(DsoundTest, LoopingBufferWrapsAndKeepsPlaying) {
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[i] = (int16_t)i;
    IDirectSoundBuffer *buffer = make(2000);
    fill(buffer, ramp.data(), 2000);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 2500 frames are two full passes of 1000 plus 500 more, so the last sample is 499 and the
    // cursor stops at 500 * 2 = 1000 bytes.
    std::vector<int16_t> out = render(2500);
    EXPECT_EQ(out[2 * 999], 999);
    EXPECT_EQ(out[2 * 1000], 0);
    EXPECT_EQ(out[2 * 2499], 499);
    EXPECT_TRUE(playing(buffer));
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, (DWORD)(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    EXPECT_EQ(cursor(buffer), 1000u);
    buffer->Release();
}

TEST_F(DsoundTest, StereoBuffersPassThroughAndTheSumSaturates) {
    const int16_t frames[4] = {1000, -2000, 30000, -30000};
    IDirectSoundBuffer *ring = make(8, 2, 16, 44100, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC);
    fill(ring, frames, 8);
    // The buffer was created without the volume and pan control flags, so both setters are
    // refused, even for the neutral pan of 0.
    EXPECT_EQ(ring->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(ring->SetPan(0), DSERR_CONTROLUNAVAIL);
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Two frames are the whole loop, so the cursor is back at zero afterwards and the second
    // buffer starts in step with this one.
    std::vector<int16_t> out = render(2);
    EXPECT_EQ(out, std::vector<int16_t>({1000, -2000, 30000, -30000}));
    IDirectSoundBuffer *second = make(8, 2, 16, 44100, DSBCAPS_STATIC);
    fill(second, frames, 8);
    ASSERT_EQ(second->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    out = render(2);
    // The samples add up one by one: 1000 + 1000 = 2000, while 30000 + 30000 = 60000 is held at
    // 32767 instead of wrapping to a negative value.
    EXPECT_EQ(out, std::vector<int16_t>({2000, -4000, 32767, -32768}));
    second->Release();
    ring->Release();
}

TEST_F(DsoundTest, OtherRatesAndEightBitSamplesAreConverted) {
    // 22050 Hz plays each input frame over two output frames, interpolating.
    const int16_t ramp[4] = {0, 1000, 2000, 3000};
    IDirectSoundBuffer *slow = make(8, 1, 16, 22050);
    fill(slow, ramp, 8);
    ASSERT_EQ(slow->Play(0, 0, 0), DS_OK);
    std::vector<int16_t> out = render(10);
    std::vector<int16_t> left;
    for (int i = 0; i < 10; i++)
        left.push_back(out[2 * i]);
    // The source advances half a frame per output frame, giving midpoints such as 500 between 0
    // and 1000. The last frame has no successor to blend with, so 3000 is held once more before
    // silence.
    EXPECT_EQ(left, std::vector<int16_t>({0, 500, 1000, 1500, 2000, 2500, 3000, 3000, 0, 0}));
    EXPECT_FALSE(playing(slow));
    slow->Release();

    const uint8_t bytes[4] = {128, 255, 0, 64};
    IDirectSoundBuffer *eight = make(4, 1, 8);
    fill(eight, bytes, 4);
    ASSERT_EQ(eight->Play(0, 0, 0), DS_OK);
    out = render(4);
    // Eight-bit samples are unsigned with silence at 128 and become (b - 128) * 256: 255 gives 127
    // * 256 = 32512, 0 gives -32768 and 64 gives -16384.
    EXPECT_EQ(out, std::vector<int16_t>({0, 0, 32512, 32512, -32768, -32768, -16384, -16384}));
    eight->Release();
}

TEST_F(DsoundTest, BothInterfacesShareOneReferenceCount) {
    IDirectSoundBuffer *buffer = make(100);
    void *raw = nullptr;
    // A successful query adds a reference, so buffer and buffer8 each need their own Release.
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer8, &raw), DS_OK);
    IDirectSoundBuffer8 *buffer8 = static_cast<IDirectSoundBuffer8 *>(raw);
    // This counts buffers, not references: it stays at 1 while two references are held and drops
    // when the last one goes.
    EXPECT_EQ(dsound_buffer_count(device), 1);
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound8, &raw), DSERR_NOINTERFACE);
    // A failed query must clear the output pointer, which still held the address from the
    // successful one.
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(buffer8->Release(), 1u);
    EXPECT_EQ(dsound_buffer_count(device), 1);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(dsound_buffer_count(device), 0);

    // Releasing the device first leaves its buffers usable until released.
    IDirectSoundBuffer *orphan = make(100);
    device->Release();
    // Keeps TearDown from releasing the device again.
    device = nullptr;
    EXPECT_EQ(orphan->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(orphan->Release(), 0u);
}

TEST_F(DsoundTest, CreationRefusesWhatItCannotPlay) {
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_STATIC, 100, 0, &format, GUID_NULL};
    // Starts as a non-null junk pointer so that the checks below prove a refused creation writes
    // null. It must not be dereferenced.
    IDirectSoundBuffer *buffer = reinterpret_cast<IDirectSoundBuffer *>(&format);
    int outer = 0;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, &outer), DSERR_NOAGGREGATION);
    EXPECT_EQ(buffer, nullptr);
    desc.dwBufferBytes = 0;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);
    // The size is made valid again so that the next refusal comes from the format.
    desc.dwBufferBytes = 100;
    format.nChannels = 3;
    // Three 16-bit channels do take 6 bytes, so the block align is consistent and it is the
    // channel count that is refused.
    format.nBlockAlign = 6;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    // A sample rate of zero.
    format = {WAVE_FORMAT_PCM, 1, 0, 0, 2, 16, 0};
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0};  // wrong block align
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    // A missing format is a bad parameter, not a bad format, hence the different error code.
    desc.lpwfxFormat = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(dsound_buffer_count(device), 0);
}

TEST_F(DsoundTest, InjectedLostLocksFailUntilUsedUp) {
    IDirectSoundBuffer *buffer = make(100);
    dsound_fail_next_locks(buffer, 2);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    // Restore succeeds but does not cancel the injected failures: the second lock still fails, and
    // the third works because the count of two is used up.
    EXPECT_EQ(buffer->Restore(), DS_OK);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
    buffer->Release();
}

TEST_F(DsoundTest, StateChangesFromAnotherThreadWhileMixing) {
    std::vector<int16_t> data(4000, 1000);
    IDirectSoundBuffer *ring = make(8000, 2, 16, 44100, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC);
    IDirectSoundBuffer *effect = make(8000);
    fill(ring, data.data(), 8000);
    fill(effect, data.data(), 8000);
    // The ring stays stopped: bytes under a playing cursor are the writer's to
    // avoid, and only the buffer state is shared here.

    std::atomic<bool> done{false};
    // A plain int is enough, because join() orders the writer's increments before the read.
    int locked = 0; // read after join
    std::thread writer([&] {
        for (int i = 0; i < 2000; i++) {
            DWORD play = 0;
            ring->GetCurrentPosition(&play, nullptr);
            void *p1, *p2;
            DWORD n1, n2;
            // The stopped ring's cursor stays at 0, so this locks 400 bytes at offset 4000, half a
            // buffer away from it.
            if (ring->Lock((play + 4000) % 8000, 400, &p1, &n1, &p2, &n2, 0) == DS_OK) {
                locked++;
                std::memset(p1, 0, n1);
                if (p2)
                    std::memset(p2, 0, n2);
                ring->Unlock(p1, n1, p2, n2);
            }
            effect->SetVolume(-(LONG)(i % 100) * 10);
            effect->SetPan((LONG)(i % 200) * 10 - 1000);
            // Odd steps loop and even steps play once, so the mode changes while the other thread
            // may be mixing the buffer.
            effect->Play(0, 0, i & 1 ? DSBPLAY_LOOPING : 0u);
            DWORD status = 0;
            effect->GetStatus(&status);
            if (i % 7 == 0)
                effect->Stop();
        }
        done = true;
    });
    // This thread mixes without pause until the writer is finished, so that renders overlap with
    // the state changes.
    while (!done)
        render(256);
    writer.join();
    // Every lock succeeded and the last changes (step 1999) are the ones kept.
    EXPECT_EQ(locked, 2000);
    LONG volume = 0, pan = 0;
    DWORD status = 0;
    EXPECT_EQ(effect->GetVolume(&volume), DS_OK);
    EXPECT_EQ(effect->GetPan(&pan), DS_OK);
    EXPECT_EQ(effect->GetStatus(&status), DS_OK);
    // Step 1999 sets volume to -(99 * 10) = -990 and pan to 199 * 10 - 1000 = 990. It is odd, so
    // the buffer loops and can't run out, and 1999 % 7 is 4, so it isn't stopped.
    EXPECT_EQ(volume, -990);
    EXPECT_EQ(pan, 990);
    EXPECT_EQ(status, (DWORD)(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    effect->Release();
    ring->Release();
}

TEST(DsoundDevices, EnumerationCountsDevicesWithAGuid) {
    struct Count {
        int with_guid = 0, without = 0;
    };
    // The lambda captures nothing, which lets it convert to a plain callback pointer; the counts
    // travel through context. Returning TRUE asks for the next device.
    auto counter = [](GUID *guid, LPCSTR description, LPCSTR, LPVOID context) -> BOOL {
        EXPECT_NE(description, nullptr);
        Count *count = static_cast<Count *>(context);
        (guid ? count->with_guid : count->without)++;
        return TRUE;
    };
    IDirectSound8 *device = nullptr;

    dsound_set_backend(DS_BACKEND_NONE);
    Count none;
    EXPECT_EQ(DirectSoundEnumerateA(counter, &none), DS_OK);
    EXPECT_EQ(none.with_guid, 0);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    dsound_set_backend(DS_BACKEND_MANUAL);
    Count manual;
    EXPECT_EQ(DirectSoundEnumerateA(counter, &manual), DS_OK);
    EXPECT_EQ(manual.with_guid, 1);
    // The entry without a GUID stands for the default device and is listed beside the real one.
    EXPECT_EQ(manual.without, 1);
    dsound_set_backend(DS_BACKEND_SDL);
}

// The real backend on SDL's dummy driver: a looping buffer's cursor moves by
// itself. Waits for movement without asserting any rate.
TEST(DsoundDevices, SdlDeviceMixesOnItsOwnThread) {
    // The final 0 keeps a driver already set in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    dsound_set_backend(DS_BACKEND_SDL);
    struct Found {
        GUID guid;
        int count = 0;
    } found;
    DirectSoundEnumerateA(
        [](GUID *guid, LPCSTR, LPCSTR, LPVOID context) -> BOOL {
            Found *f = static_cast<Found *>(context);
            // Keeps the first device that has a GUID. The null test comes first, so the default
            // entry isn't counted, and the GUID is copied by value for use after the enumeration.
            if (guid && f->count++ == 0)
                f->guid = *guid;
            return TRUE;
        },
        &found);
    if (found.count == 0)
        GTEST_SKIP() << "no SDL audio driver: " << SDL_GetError();
    IDirectSound8 *device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(&found.guid, &device, nullptr), DS_OK);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // 112896 bytes at 4 bytes per frame are 28224 frames, or 0.64 seconds of sound.
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC, 112896, 0, &format,
                         GUID_NULL};
    IDirectSoundBuffer *ring = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &ring, nullptr), DS_OK);
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD play = 0;
    // Polls for at least 5 seconds (1000 waits of 5 ms) before giving up, and stops at the first
    // non-zero position. The ring is left unfilled, since movement of the cursor is all that is
    // checked.
    for (int i = 0; i < 1000 && play == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ring->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u);
    ring->Release();
    // The buffer is released first; the device's count must then reach zero, which shows that
    // nothing still holds it.
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
