// DirectSound objects over our mixer: the device (one SDL audio device, or the
// manual clock for tests), its secondary buffers with reference counting, and
// device enumeration.
#include "platform/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dsound_mixer.h"
#include "platform/quiet_stderr.h"

// Plays sound buffers through one mixing core per device. DirectSoundCreate8 makes the DsCore,
// opens SDL output on it when that backend is selected, and wraps it in a DsDevice, whose
// CreateSoundBuffer registers DsBuffer objects in the core's list. SDL's audio thread or
// dsound_render then calls DsCore::mix, which runs the listed buffers' voices into a scratch array
// and saturates the sum into the output. The core's mutex guards the list and the voice state,
// while callers write sample memory between Lock and Unlock without holding it. The backend is
// read at creation, so changing it later leaves existing devices alone.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDirectSound8 = {0x42d5a801, 0x0d50, 0x4c1e, {0x9b, 0x1a, 0x0b, 0x68, 0x6d, 0x73, 0x64, 0x08}};
const IID IID_IDirectSoundBuffer = {0x42d5a802, 0x0d50, 0x4c1e, {0x9b, 0x1a, 0x0b, 0x68, 0x6d, 0x73, 0x64, 0x01}};
const IID IID_IDirectSoundBuffer8 = {0x42d5a803, 0x0d50, 0x4c1e, {0x9b, 0x1a, 0x0b, 0x68, 0x6d, 0x73, 0x64, 0x08}};

// Device GUIDs carry the SDL output device index in the low bits of Data1.
static const uint32_t kDeviceGuidTag = 0x42d5a000;
// The largest index that fits the 12 bits device_index masks out. It is reserved for the default
// device, so enumeration must stop below it.
static const uint32_t kDefaultDeviceIndex = 0xfff;

static std::atomic<int> g_backend{DS_BACKEND_SDL};

void dsound_set_backend(DsBackend backend) {
    g_backend.store(backend);
}

DsBackend dsound_backend() {
    return (DsBackend)g_backend.load();
}

namespace {

class DsBuffer;

// What a device and its buffers share. It outlives the device object while
// buffers still hold it, so releasing in any order is safe.
struct DsCore {
    std::mutex mutex;
    // Plain pointers that hold no reference: a counted one would keep a buffer from ever reaching
    // zero. Each buffer takes itself off the list in its last Release.
    std::vector<DsBuffer *> buffers;  // guarded by mutex
    std::vector<int32_t> accum;       // mixing scratch, guarded by mutex
    // Zero means there is nothing to close, as with the manual backend; DsDevice::Release tests
    // it.
    SDL_AudioDeviceID sdl_device = 0;

    void mix(int16_t *out, int frames);
};

// One block of sample memory plus the voice that plays it. Flags, format and size are const, so
// methods read them without the lock; the voice and the volume, pan and frequency values need it.
class DsBuffer final : public IDirectSoundBuffer8 {
public:
    // Relies on the checks in CreateSoundBuffer: the format pointer is dereferenced and
    // nBlockAlign is a divisor. An odd size is rounded up to whole words, so 5 bytes get 3 words.
    DsBuffer(std::shared_ptr<DsCore> core, const DSBUFFERDESC &desc)
        : core_(std::move(core)), flags_(desc.dwFlags), format_(*desc.lpwfxFormat), size_(desc.dwBufferBytes) {
        // Stored as 16-bit words so the mixer may read 16-bit samples directly.
        memory_.reset(new int16_t[(size_ + 1) / 2]());
        // Stays valid for the buffer's whole life, because memory_ is allocated once and not
        // replaced.
        voice_.data = reinterpret_cast<const uint8_t *>(memory_.get());
        voice_.channels = format_.nChannels;
        voice_.bits = format_.wBitsPerSample;
        // Counts whole frames only: 10 bytes of 16-bit stereo, 4 bytes a frame, give 2 frames, and
        // the last 2 bytes belong to none.
        voice_.frames = size_ / format_.nBlockAlign;
        ds_voice_set_rate(&voice_, format_.nSamplesPerSec);
        // Matches the initial volume_ and pan_, which are full volume and centre.
        ds_voice_set_gains(&voice_, 0, 0);
    }

    DsVoice *voice() { return &voice_; }
    void fail_next_locks(int count) { failing_locks_.store(count); }

    HRESULT QueryInterface(const IID &iid, void **out) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (ds_guid_equal(iid, IID_IDirectSoundBuffer) || ds_guid_equal(iid, IID_IDirectSoundBuffer8) ||
            ds_guid_equal(iid, IID_IUnknown)) {
            AddRef();
            *out = static_cast<IDirectSoundBuffer8 *>(this);
            return S_OK;
        }
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }

    DWORD AddRef() override { return refs_.fetch_add(1) + 1; }

    // fetch_sub yields the previous count, so exactly one caller sees zero and destroys the
    // object.
    DWORD Release() override {
        DWORD left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            {
                // Waits for a running mix to finish and keeps later ones from finding this buffer
                // before its memory goes. The inner scope must end before the delete: this may be
                // the last holder of the core, and destroying the core would destroy a mutex that
                // is still locked.
                std::lock_guard<std::mutex> lock(core_->mutex);
                auto &list = core_->buffers;
                list.erase(std::remove(list.begin(), list.end(), this), list.end());
            }
            delete this;
        }
        return left;
    }

    // Turns the voice's whole-frame position into bytes and drops the fraction: frame 100 of
    // 16-bit stereo reads as 400.
    HRESULT GetCurrentPosition(DWORD *play, DWORD *write) override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        // The mixer has consumed everything before the play cursor, so writing may
        // start right there.
        DWORD cursor = voice_.frame * format_.nBlockAlign;
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
        return DS_OK;
    }

    HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written) override {
        if (!format && !written)
            return DSERR_INVALIDPARAM;
        // Set before the size check, so a caller can pass a null format to ask for the size, and
        // still learns it when its own size is too small.
        if (written)
            *written = sizeof(WAVEFORMATEX);
        if (format) {
            if (size < sizeof(WAVEFORMATEX))
                return DSERR_INVALIDPARAM;
            *format = format_;
        }
        return DS_OK;
    }

    HRESULT GetVolume(LONG *volume) override {
        if (!volume)
            return DSERR_INVALIDPARAM;
        // The controls follow one rule: getter and setter both fail unless the matching capability
        // flag was given when the buffer was created.
        if (!(flags_ & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *volume = volume_;
        return DS_OK;
    }

    HRESULT GetPan(LONG *pan) override {
        if (!pan)
            return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *pan = pan_;
        return DS_OK;
    }

    // A stored zero stands for the original rate and is reported as the format's own: a 22050 Hz
    // buffer set to DSBFREQUENCY_ORIGINAL returns 22050.
    HRESULT GetFrequency(DWORD *frequency) override {
        if (!frequency)
            return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *frequency = frequency_ ? frequency_ : format_.nSamplesPerSec;
        return DS_OK;
    }

    HRESULT GetStatus(DWORD *status) override {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        *status = 0;
        // Looping is reported only together with playing, since Stop leaves the voice's looping
        // flag as it was.
        if (voice_.playing)
            *status = DSBSTATUS_PLAYING | (voice_.looping ? (DWORD)DSBSTATUS_LOOPING : 0u);
        return DS_OK;
    }

    // Keeps no record of what is locked and does not hold the mutex on return, so mixing continues
    // while the caller writes.
    HRESULT Lock(DWORD offset, DWORD bytes, void **ptr1, DWORD *bytes1, void **ptr2, DWORD *bytes2,
                 DWORD flags) override {
        if (!ptr1 || !bytes1)
            return DSERR_INVALIDPARAM;
        int failing = failing_locks_.load();
        // Claims one pending failure. A failed exchange reloads the count, so two threads cannot
        // claim the same one or push it below zero. With a count of 2, two calls fail and the
        // third goes on.
        while (failing > 0 && !failing_locks_.compare_exchange_weak(failing, failing - 1)) {
        }
        if (failing > 0)
            return DSERR_BUFFERLOST;
        // GetCurrentPosition takes the core's mutex itself, and that mutex is not recursive, so
        // Lock must not be holding it here.
        if (flags & DSBLOCK_FROMWRITECURSOR)
            GetCurrentPosition(nullptr, &offset);
        // Changes the length only. The offset still applies, so a non-zero one gives a range that
        // wraps round the end.
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size_;
        if (offset >= size_ || bytes == 0 || bytes > size_)
            return DSERR_INVALIDPARAM;
        uint8_t *base = reinterpret_cast<uint8_t *>(memory_.get());
        // With a size of 1000, offset 900 and 300 bytes, the first region is 100 bytes at 900 and
        // the second 200 bytes at the start.
        DWORD first = std::min<DWORD>(bytes, size_ - offset);
        DWORD second = bytes - first;
        *ptr1 = base + offset;
        *bytes1 = first;
        // Without a second pointer a wrapping lock is cut at the end of the buffer.
        if (ptr2)
            *ptr2 = second ? base : nullptr;
        if (bytes2)
            *bytes2 = ptr2 ? second : 0;
        return DS_OK;
    }

    // On a buffer that is already playing this only updates the looping flag; the cursor is not
    // rewound.
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
        (void)priority;
        if (reserved != 0)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        voice_.playing = voice_.frames > 0;
        voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= size_)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        // Rounds down to a whole frame, then clamps for trailing bytes: in a 10-byte buffer with
        // 4-byte frames, position 9 gives frame 2, which becomes 1, the last. Creation guarantees
        // at least one frame, so the subtraction cannot wrap.
        voice_.frame = std::min<DWORD>(position / format_.nBlockAlign, voice_.frames - 1);
        // Clears the part-frame left from earlier playback, so sound resumes exactly on the chosen
        // frame.
        voice_.frac = 0;
        return DS_OK;
    }

    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        volume_ = volume;
        // The gains depend on volume and pan together, so each setter passes the other's stored
        // value along.
        ds_voice_set_gains(&voice_, volume_, pan_);
        return DS_OK;
    }

    HRESULT SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        pan_ = pan;
        ds_voice_set_gains(&voice_, volume_, pan_);
        return DS_OK;
    }

    HRESULT SetFrequency(DWORD frequency) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        // DSBFREQUENCY_ORIGINAL is zero, below the minimum, so it has to be let through
        // separately.
        if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(core_->mutex);
        frequency_ = frequency;
        ds_voice_set_rate(&voice_, frequency ? frequency : format_.nSamplesPerSec);
        return DS_OK;
    }

    HRESULT Stop() override {
        std::lock_guard<std::mutex> lock(core_->mutex);
        voice_.playing = false;
        return DS_OK;
    }

    HRESULT Unlock(void *ptr1, DWORD bytes1, void *ptr2, DWORD bytes2) override {
        const uint8_t *base = reinterpret_cast<const uint8_t *>(memory_.get());
        const uint8_t *p1 = static_cast<const uint8_t *>(ptr1);
        // The pointer is checked against both ends first, so the subtraction cannot go negative.
        // With a size of 1000 and ptr1 at 900, up to 100 bytes pass.
        if (!p1 || p1 < base || p1 > base + size_ || bytes1 > (DWORD)(base + size_ - p1))
            return DSERR_INVALIDPARAM;
        // Lock only ever hands out the buffer's start as second region, so no other address is
        // accepted.
        if (ptr2 && (ptr2 != base || bytes2 > size_))
            return DSERR_INVALIDPARAM;
        // Taking the mixer's lock publishes the bytes written since Lock.
        std::lock_guard<std::mutex> lock(core_->mutex);
        return DS_OK;
    }

    HRESULT Restore() override { return DS_OK; }

private:
    // Private, so outside code cannot delete a buffer and has to go through Release.
    ~DsBuffer() = default;

    // The first reference belongs to whoever called CreateSoundBuffer.
    std::atomic<DWORD> refs_{1};
    std::atomic<int> failing_locks_{0};
    // Keeps the mutex and list usable by this buffer after the device has been released.
    std::shared_ptr<DsCore> core_;
    const DWORD flags_;
    const WAVEFORMATEX format_;
    const DWORD size_;
    std::unique_ptr<int16_t[]> memory_;
    // Guarded by core_->mutex:
    DsVoice voice_;
    LONG volume_ = 0;
    LONG pan_ = 0;
    DWORD frequency_ = 0;
};

// Works in chunks so the scratch array stays a fixed size: 2500 frames run as 1024, 1024 and 452.
// The mutex is held throughout, so no buffer can vanish or change state between chunks.
void DsCore::mix(int16_t *out, int frames) {
    const int chunk = 1024;
    std::lock_guard<std::mutex> lock(mutex);
    // Allocates on the first call only; later calls find the size already right.
    accum.resize(chunk * 2);
    while (frames > 0) {
        int n = std::min(frames, chunk);
        // Voices are summed into this array, so the previous chunk has to be cleared first.
        std::fill(accum.begin(), accum.begin() + n * 2, 0);
        for (DsBuffer *buffer : buffers)
            ds_voice_mix(buffer->voice(), accum.data(), n);
        ds_saturate(accum.data(), out, n * 2);
        out += n * 2;
        frames -= n;
    }
}

// A frame is two 16-bit samples, 4 bytes, so 2048 bytes ask for 512 frames. The userdata is a bare
// pointer: the SDL device must be closed before the core is freed.
void sdl_audio_callback(void *userdata, Uint8 *stream, int len) {
    static_cast<DsCore *>(userdata)->mix(reinterpret_cast<int16_t *>(stream), len / 4);
}

// The block align must agree with the other fields, as 2 channels of 16 bits give 4. That also
// makes it non-zero, which DsBuffer needs for its divisions.
bool format_is_playable(const WAVEFORMATEX *f) {
    return f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

class DsDevice final : public IDirectSound8 {
public:
    explicit DsDevice(std::shared_ptr<DsCore> core) : core_(std::move(core)) {}

    DsCore *core() { return core_.get(); }

    HRESULT QueryInterface(const IID &iid, void **out) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (ds_guid_equal(iid, IID_IDirectSound8) || ds_guid_equal(iid, IID_IUnknown)) {
            AddRef();
            *out = static_cast<IDirectSound8 *>(this);
            return S_OK;
        }
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }

    DWORD AddRef() override { return refs_.fetch_add(1) + 1; }

    DWORD Release() override {
        DWORD left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            // Closing waits for a running callback; buffers still alive keep the
            // core but are no longer mixed anywhere.
            if (core_->sdl_device) {
                // Called without the core's mutex, because the callback being waited for needs it
                // to finish. It must also come before the delete, which may free the core the
                // callback uses.
                SDL_CloseAudioDevice(core_->sdl_device);
                core_->sdl_device = 0;
                // Balances the SDL_InitSubSystem that open_sdl_output left in place on success.
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
            delete this;
        }
        return left;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **out, void *outer) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (outer)
            return DSERR_NOAGGREGATION;
        if (!desc)
            return DSERR_INVALIDPARAM;
        if (desc->dwFlags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLFX | DSBCAPS_CTRLPOSITIONNOTIFY))
            return DSERR_UNSUPPORTED;
        if (!desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        if (!format_is_playable(desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        // The last condition guarantees at least one whole frame, which SetCurrentPosition depends
        // on.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        DsBuffer *buffer = new (std::nothrow) DsBuffer(core_, *desc);
        if (!buffer)
            return DSERR_OUTOFMEMORY;
        {
            // Listed only once fully constructed, since the audio thread may reach it as soon as
            // the lock is released.
            std::lock_guard<std::mutex> lock(core_->mutex);
            core_->buffers.push_back(buffer);
        }
        *out = buffer;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override {
        (void)hwnd;
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    ~DsDevice() = default;

    std::atomic<DWORD> refs_{1};
    std::shared_ptr<DsCore> core_;
    std::atomic<DWORD> level_{DSSCL_NORMAL};
};

// Puts the index in the low 12 bits, so index 3 gives a Data1 of 0x42d5a003. The index must not
// exceed 0xfff.
GUID device_guid(uint32_t index) {
    GUID guid = {kDeviceGuidTag | index, 0x0d50, 0x4c1e, {0x9b, 0x1a, 0x0b, 0x68, 0x6f, 0x75, 0x74, 0x00}};
    return guid;
}

// The SDL device index a GUID names, kDefaultDeviceIndex for the default
// device, or -1 when the GUID is not one of ours.
int64_t device_index(const GUID *guid) {
    if (!guid || ds_guid_equal(*guid, GUID_NULL))
        return kDefaultDeviceIndex;
    // Rebuilds the GUID from its own low bits and compares the whole: a Data1 of 0x42d5b003
    // rebuilds as 0x42d5a003 and is rejected.
    GUID probe = device_guid(guid->Data1 & 0xfff);
    if (!ds_guid_equal(*guid, probe))
        return -1;
    return guid->Data1 & 0xfff;
}

// Each failure after the subsystem has started shuts it down again; on success that duty passes to
// DsDevice::Release.
HRESULT open_sdl_output(DsCore *core, int64_t index) {
    // Without a sound device the libraries SDL tries each report it on
    // standard error; the caller reports the outcome once.
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return DSERR_NODRIVER;
    // A null name asks SDL for its default output.
    const char *name = nullptr;
    if (index != kDefaultDeviceIndex) {
        name = SDL_GetAudioDeviceName((int)index, 0);
        if (!name) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return DSERR_NODRIVER;
        }
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = DS_OUTPUT_RATE;
    // The callback's cast to int16_t and its division by 4 depend on this format and channel
    // count.
    want.format = AUDIO_S16SYS;
    want.channels = DS_OUTPUT_CHANNELS;
    // 512 frames at 44100 Hz are about 11.6 ms per callback.
    want.samples = 512;
    want.callback = sdl_audio_callback;
    want.userdata = core;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the hardware takes.
    core->sdl_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (core->sdl_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return DSERR_NODRIVER;
    }
    // SDL opens devices paused, so the callback starts running only from here.
    SDL_PauseAudioDevice(core->sdl_device, 0);
    return DS_OK;
}

}  // namespace

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
    if (!callback)
        return DSERR_INVALIDPARAM;
    DsBackend backend = dsound_backend();
    if (backend == DS_BACKEND_NONE)
        return DS_OK;
    if (backend == DS_BACKEND_MANUAL) {
        GUID guid = device_guid(kDefaultDeviceIndex);
        if (callback(nullptr, "Primary Sound Driver", "", context))
            callback(&guid, "Manual clock output", "manual", context);
        return DS_OK;
    }
    // The sound libraries report on standard error from every call that
    // looks for devices (and from SDL's device watcher while the subsystem
    // runs): the devices are listed quietly first, the callback told after.
    std::string driver;
    // Copies, since they are used after the subsystem that supplied the names has been shut down.
    std::vector<std::string> names;
    bool listed_none = false;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return DS_OK;
        const char *current = SDL_GetCurrentAudioDriver();
        driver = current ? current : "";
        const int count = SDL_GetNumAudioDevices(0);
        // SDL may return a negative count when it cannot list devices explicitly; that is treated
        // like an empty list.
        listed_none = count <= 0;
        for (int i = 0; i < count && i < (int)kDefaultDeviceIndex; i++) {
            const char *name = SDL_GetAudioDeviceName(i, 0);
            // A nameless device still takes a slot, because the position in names becomes the SDL
            // index in its GUID.
            names.push_back(name ? name : "Output");
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (callback(nullptr, "Primary Sound Driver", driver.c_str(), context)) {
        if (listed_none) {
            // Drivers such as "dummy" list no devices but still open a default one.
            GUID guid = device_guid(kDefaultDeviceIndex);
            callback(&guid, "Default output", driver.c_str(), context);
        }
        for (size_t i = 0; i < names.size(); i++) {
            GUID guid = device_guid((uint32_t)i);
            if (!callback(&guid, names[i].c_str(), driver.c_str(), context))
                break;
        }
    }
    return DS_OK;
}

HRESULT DirectSoundCreate8(const GUID *device, IDirectSound8 **out, void *outer) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    // The GUID is judged before the backend, so a foreign one fails with DSERR_NODRIVER on every
    // backend.
    int64_t index = device_index(device);
    if (index < 0)
        return DSERR_NODRIVER;
    DsBackend backend = dsound_backend();
    if (backend == DS_BACKEND_NONE)
        return DSERR_NODRIVER;
    auto core = std::make_shared<DsCore>();
    if (backend == DS_BACKEND_SDL) {
        // Opened before the DsDevice exists, so a failure just drops the core and leaves *out
        // null.
        HRESULT hr = open_sdl_output(core.get(), index);
        if (FAILED(hr))
            return hr;
    }
    *out = new DsDevice(std::move(core));
    return DS_OK;
}

// The device must come from DirectSoundCreate8, as the cast is unchecked. On an SDL device this
// moves the same cursors as the audio callback.
void dsound_render(IDirectSound8 *device, int16_t *out, int frames) {
    if (!device || !out || frames <= 0)
        return;
    static_cast<DsDevice *>(device)->core()->mix(out, frames);
}

// Replaces any failures still pending instead of adding to them, so a count of zero cancels them.
void dsound_fail_next_locks(IDirectSoundBuffer *buffer, int count) {
    if (buffer)
        static_cast<DsBuffer *>(buffer)->fail_next_locks(count);
}

// Counts objects, not references: a buffer with two references counts once, until its last
// Release.
int dsound_buffer_count(IDirectSound8 *device) {
    if (!device)
        return 0;
    DsCore *core = static_cast<DsDevice *>(device)->core();
    std::lock_guard<std::mutex> lock(core->mutex);
    return (int)core->buffers.size();
}
