// The DirectSound 8 subset the game is written against, over SDL2 audio: one
// output device, secondary buffers (mono or stereo, 8 or 16 bits) summed by our
// own mixer into 44100 Hz stereo signed 16-bit with saturation. Values of the
// constants and result codes are DirectSound's, so the game code reads as it
// would there.
//
// Buffer state (playing, looping, cursor, volume, pan) is guarded by one mutex
// per device, so the main thread, the music threads and the audio callback may
// all call in. Lock hands out pointers straight into the buffer's memory;
// Unlock publishes what was written to the mixer.
//
// Left out: the primary buffer, 3D sound, effects, notifications, capture, and
// losing buffers (Restore always succeeds; a test hook simulates a lost buffer).
#pragma once
#include <cstdint>

#include "platform/win32.h"

typedef int32_t HRESULT;

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif
typedef GUID *LPGUID;
typedef const GUID *LPCGUID;
typedef GUID IID;

inline bool ds_guid_equal(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; i++)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

extern const GUID GUID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;

// Result codes.
#define DS_OK ((HRESULT)0)
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#define DSERR_ALLOCATED ((HRESULT)0x8878000Au)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001Eu)
#define DSERR_INVALIDPARAM ((HRESULT)0x80070057u)
#define DSERR_INVALIDCALL ((HRESULT)0x88780032u)
#define DSERR_GENERIC ((HRESULT)0x80004005u)
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046u)
#define DSERR_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define DSERR_BADFORMAT ((HRESULT)0x88780064u)
#define DSERR_UNSUPPORTED ((HRESULT)0x80004001u)
#define DSERR_NODRIVER ((HRESULT)0x88780078u)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096u)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110u)
#define DSERR_NOINTERFACE ((HRESULT)0x80004002u)
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

// Cooperative levels.
enum : DWORD { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3, DSSCL_WRITEPRIMARY = 4 };

// Buffer capabilities (DSBUFFERDESC::dwFlags).
enum : DWORD {
    DSBCAPS_PRIMARYBUFFER = 0x00000001,
    DSBCAPS_STATIC = 0x00000002,
    DSBCAPS_LOCHARDWARE = 0x00000004,
    DSBCAPS_LOCSOFTWARE = 0x00000008,
    DSBCAPS_CTRL3D = 0x00000010,
    DSBCAPS_CTRLFREQUENCY = 0x00000020,
    DSBCAPS_CTRLPAN = 0x00000040,
    DSBCAPS_CTRLVOLUME = 0x00000080,
    DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100,
    DSBCAPS_CTRLFX = 0x00000200,
    DSBCAPS_STICKYFOCUS = 0x00004000,
    DSBCAPS_GLOBALFOCUS = 0x00008000,
    DSBCAPS_GETCURRENTPOSITION2 = 0x00010000,
};

enum : DWORD { DSBPLAY_LOOPING = 0x00000001 };
enum : DWORD { DSBSTATUS_PLAYING = 0x00000001, DSBSTATUS_BUFFERLOST = 0x00000002, DSBSTATUS_LOOPING = 0x00000004 };
enum : DWORD { DSBLOCK_FROMWRITECURSOR = 0x00000001, DSBLOCK_ENTIREBUFFER = 0x00000002 };

enum : LONG { DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0 };
enum : LONG { DSBPAN_LEFT = -10000, DSBPAN_CENTER = 0, DSBPAN_RIGHT = 10000 };
enum : DWORD { DSBFREQUENCY_ORIGINAL = 0, DSBFREQUENCY_MIN = 100, DSBFREQUENCY_MAX = 200000 };
enum : DWORD { DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF };

enum : WORD { WAVE_FORMAT_PCM = 1 };

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
typedef WAVEFORMATEX *LPWAVEFORMATEX;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX *lpwfxFormat;
    GUID guid3DAlgorithm;
};
typedef DSBUFFERDESC *LPDSBUFFERDESC;
typedef const DSBUFFERDESC *LPCDSBUFFERDESC;

// The description size the game writes. Our layer reads the fields and never
// relies on dwSize (on 64-bit the record is larger than 36 bytes).
enum : DWORD { DSBUFFERDESC_SIZE = 36 };

// A secondary sound buffer. One object answers both interfaces; AddRef and
// Release count references of the object as a whole.
struct IDirectSoundBuffer {
    virtual HRESULT QueryInterface(const IID &iid, void **out) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    // Play cursor and write cursor, in bytes; either pointer may be null.
    virtual HRESULT GetCurrentPosition(DWORD *play, DWORD *write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written) = 0;
    virtual HRESULT GetVolume(LONG *volume) = 0;
    virtual HRESULT GetPan(LONG *pan) = 0;
    virtual HRESULT GetFrequency(DWORD *frequency) = 0;
    virtual HRESULT GetStatus(DWORD *status) = 0;
    // Locks bytes at offset; a range running past the end comes back as two
    // regions, the second from the buffer's start.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void **ptr1, DWORD *bytes1, void **ptr2, DWORD *bytes2,
                         DWORD flags) = 0;
    // Plays from the current play cursor.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Hundredths of a decibel, DSBVOLUME_MIN (silence) to DSBVOLUME_MAX.
    virtual HRESULT SetVolume(LONG volume) = 0;
    // DSBPAN_LEFT (right side silent) to DSBPAN_RIGHT (left side silent).
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    // Stops; the play cursor stays where it is.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void *ptr1, DWORD bytes1, void *ptr2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer *LPDIRECTSOUNDBUFFER;

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
protected:
    ~IDirectSoundBuffer8() = default;
};
typedef IDirectSoundBuffer8 *LPDIRECTSOUNDBUFFER8;

struct IDirectSound8 {
    virtual HRESULT QueryInterface(const IID &iid, void **out) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **out, void *outer) = 0;
    // Accepts any window handle; the level is recorded, nothing else changes.
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) = 0;

protected:
    ~IDirectSound8() = default;
};
typedef IDirectSound8 *LPDIRECTSOUND8;

typedef BOOL(CALLBACK *LPDSENUMCALLBACKA)(GUID *guid, LPCSTR description, LPCSTR module, LPVOID context);

// Calls the callback for the primary driver (null GUID) and then for every
// output device (each with a GUID), until it returns FALSE.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
// Opens an output device: the default one for a null GUID. outer must be null.
HRESULT DirectSoundCreate8(const GUID *device, IDirectSound8 **out, void *outer);

// --- Our own additions, for the tests and tools ---

// Where devices created from now on send their sound.
enum DsBackend {
    DS_BACKEND_SDL,     // an SDL audio device, mixed on SDL's audio thread (the default)
    DS_BACKEND_MANUAL,  // nothing plays by itself: dsound_render mixes on request
    DS_BACKEND_NONE,    // no output device at all: enumeration finds none, creation fails
};
void dsound_set_backend(DsBackend backend);
DsBackend dsound_backend();

// Output format of every device.
enum : int { DS_OUTPUT_RATE = 44100, DS_OUTPUT_CHANNELS = 2 };

// Mixes the next frames of every playing buffer of the device into out
// (frames × 2 interleaved samples, left first), advancing their cursors.
void dsound_render(IDirectSound8 *device, int16_t *out, int frames);
// Makes the next count Lock calls on the buffer fail with DSERR_BUFFERLOST,
// as a device that lost its memory would.
void dsound_fail_next_locks(IDirectSoundBuffer *buffer, int count);
// Number of buffers alive on the device (for leak checks).
int dsound_buffer_count(IDirectSound8 *device);
