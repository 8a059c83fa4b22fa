#include "audio/oggstream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/music.h"
#include "audio/music_threads.h"
#include "audio/stream_ring.h"
#include "base/file_reader.h"

uint8_t oggstream_playing = 0;
uint8_t oggstream_looping = 0;
std::atomic<int32_t> oggstream_feeding{0};
char oggstream_path[OGGSTREAM_PATH_SIZE];
FILE *oggstream_file = nullptr;
OggVorbis_File oggstream_vorbis;
uint8_t *oggstream_block = nullptr;
uint8_t *oggstream_pending = nullptr;
int32_t oggstream_pending_bytes = 0;

std::atomic<int32_t> oggstream_stop_flag{0};
std::atomic<int32_t> oggstream_block_ready{0};
std::atomic<int32_t> oggstream_block_request{0};
std::atomic<int32_t> oggstream_threads_exited{0};
HANDLE oggstream_writer_thread_handle = nullptr;
HANDLE oggstream_decoder_thread_handle = nullptr;

static const MusicHandshake oggstream_handshake = {&oggstream_stop_flag,      &oggstream_block_ready,
                                                   &oggstream_block_request,  &oggstream_threads_exited,
                                                   nullptr,                   nullptr};
static MusicThreads oggstream_threads;
static MusicThreadJob oggstream_job;
// Bytes decoded since the file was last opened; a looped file that yields
// nothing would otherwise be reopened forever. Decoder thread only.
static int64_t oggstream_decoded_since_open = 0;

bool oggstream_file_exists(const char *path) {
    return file_exists(path);
}

static bool open_decoder() {
    FILE *file = fopen(oggstream_path, "rb");
    if (!file)
        return false;
    // A refused file is left open by vorbisfile.
    if (ov_open(file, &oggstream_vorbis, nullptr, 0) < 0) {
        fclose(file);
        return false;
    }
    oggstream_file = file;
    ov_comment(&oggstream_vorbis, -1);
    ov_info(&oggstream_vorbis, -1);
    oggstream_decoded_since_open = 0;
    return true;
}

// ov_clear closes the file the decoder was opened on.
static void close_decoder() {
    ov_clear(&oggstream_vorbis);
    oggstream_file = nullptr;
}

// Decodes until bytes are pending; false when the stream ended or failed first.
static bool decode_until(int32_t bytes) {
    while (oggstream_pending_bytes < bytes) {
        int section = 0;
        int32_t room = std::min(OGGSTREAM_READ_BYTES, OGGSTREAM_PENDING_BYTES - oggstream_pending_bytes);
        long got = ov_read(&oggstream_vorbis, reinterpret_cast<char *>(oggstream_pending) + oggstream_pending_bytes,
                           room, 0, 2, 1, &section);
        if (got > 0) {
            oggstream_pending_bytes += (int32_t)got;
            oggstream_decoded_since_open += got;
            continue;
        }
        close_decoder();
        if (got < 0)
            return false;
        if (!oggstream_looping || oggstream_decoded_since_open == 0 || !open_decoder())
            return false;
    }
    return true;
}

void oggstream_fill_block(int32_t frames) {
    if (!oggstream_block || !oggstream_pending)
        return;
    int32_t bytes = std::clamp(frames, 0, MUSIC_BLOCK_FRAMES) * 4;
    if (oggstream_feeding.load() == 0) {
        std::memset(oggstream_block, 0, (size_t)bytes);
        return;
    }
    if (decode_until(bytes)) {
        std::memcpy(oggstream_block, oggstream_pending, (size_t)bytes);
        oggstream_pending_bytes -= bytes;
        std::memmove(oggstream_pending, oggstream_pending + bytes, (size_t)oggstream_pending_bytes);
        return;
    }
    // The last partial block is padded; every block after it is silence.
    std::memcpy(oggstream_block, oggstream_pending, (size_t)oggstream_pending_bytes);
    std::memset(oggstream_block + oggstream_pending_bytes, 0, (size_t)(bytes - oggstream_pending_bytes));
    oggstream_pending_bytes = 0;
    oggstream_feeding.store(0);
}

static void fill_next_block() { oggstream_fill_block(MUSIC_BLOCK_FRAMES); }

static void free_buffers() {
    delete[] oggstream_block;
    oggstream_block = nullptr;
    delete[] oggstream_pending;
    oggstream_pending = nullptr;
    oggstream_pending_bytes = 0;
}

// Undoes a start that could not complete.
static void abandon_start() {
    close_decoder();
    oggstream_feeding.store(0);
    music_ring_close();
    free_buffers();
    oggstream_playing = 0;
}

const char *oggstream_play(const char *path, int32_t loop) {
    bool exists = oggstream_file_exists(path);
    if (oggstream_playing)
        return "Close OGG player before";
    if (!exists)
        return "File doesn't exist";
    // The ring belongs to the module player while it runs; and a path that
    // does not fit could not be reopened for looping.
    if (music_playing.load() != 0 || std::strlen(path) >= (size_t)OGGSTREAM_PATH_SIZE)
        return nullptr;
    oggstream_feeding.store(1);
    std::memcpy(oggstream_path, path, std::strlen(path) + 1);
    oggstream_looping = loop == 1 ? 1 : 0;
    if (!open_decoder()) {
        oggstream_feeding.store(0);
        return nullptr;
    }
    oggstream_playing = 1;
    oggstream_pending_bytes = 0;
    music_handshake_reset(oggstream_handshake);
    oggstream_block = new (std::nothrow) uint8_t[MUSIC_BLOCK_BYTES];
    oggstream_pending = new (std::nothrow) uint8_t[OGGSTREAM_PENDING_BYTES];
    if (!music_ring_open() || !oggstream_block || !oggstream_pending) {
        abandon_start();
        return nullptr;
    }
    oggstream_job = {&oggstream_handshake, fill_next_block, oggstream_block};
    if (!music_threads_start(&oggstream_threads, &oggstream_job)) {
        if (oggstream_threads.count == 0)
            abandon_start();
        return nullptr;
    }
    oggstream_writer_thread_handle = oggstream_threads.writer;
    oggstream_decoder_thread_handle = oggstream_threads.worker;
    return nullptr;
}

void oggstream_stop() {
    if (!oggstream_playing)
        return;
    // Threads that did not leave keep the decoder, the block and the ring;
    // the stream then counts as playing and a later stop tries again.
    if (!music_threads_stop(&oggstream_threads, oggstream_handshake))
        return;
    oggstream_writer_thread_handle = nullptr;
    oggstream_decoder_thread_handle = nullptr;
    if (oggstream_feeding.load() == 1)
        close_decoder();
    oggstream_feeding.store(0);
    music_ring_close();
    free_buffers();
    oggstream_playing = 0;
}
