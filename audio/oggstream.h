// The Ogg stream player: the menu music, decoded from an Ogg Vorbis file while
// it plays. A writer thread feeds the music ring and a decoder thread decodes
// the next block of 3528 frames meanwhile. The file must be 44100 Hz stereo;
// its 16-bit samples go into the ring as they come.
//
// Started and stopped on the main thread; only one stream plays at a time, and
// never beside the module player, since both use the one music ring.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "platform/win32.h"

constexpr int32_t OGGSTREAM_PATH_SIZE = 1024;
constexpr int32_t OGGSTREAM_PENDING_BYTES = 56448;  // a block plus one decoder read
constexpr int32_t OGGSTREAM_READ_BYTES = 16384;

extern uint8_t oggstream_playing;  // main thread only
extern uint8_t oggstream_looping;
// 1 while the decoder still takes data from the file.
extern std::atomic<int32_t> oggstream_feeding;
extern char oggstream_path[OGGSTREAM_PATH_SIZE];
extern FILE *oggstream_file;
extern OggVorbis_File oggstream_vorbis;
extern uint8_t *oggstream_block;    // 14112 bytes
extern uint8_t *oggstream_pending;  // OGGSTREAM_PENDING_BYTES
extern int32_t oggstream_pending_bytes;

extern std::atomic<int32_t> oggstream_stop_flag;
extern std::atomic<int32_t> oggstream_block_ready;
extern std::atomic<int32_t> oggstream_block_request;
extern std::atomic<int32_t> oggstream_threads_exited;
extern HANDLE oggstream_writer_thread_handle;
extern HANDLE oggstream_decoder_thread_handle;

// Starts the stream of path, looping when loop is 1. Returns "Close OGG player
// before" when a stream plays, "File doesn't exist" when the file does not
// open, and null otherwise, also when the file is not a Vorbis stream or the
// stream cannot start (then nothing plays).
const char *oggstream_play(const char *path, int32_t loop);
// Ends a playing stream; nothing when none plays.
void oggstream_stop();
bool oggstream_file_exists(const char *path);
// Fills oggstream_block with the next frames (3528) of the stream, padded with
// silence at the end of an unlooped file; silence once feeding has ended.
void oggstream_fill_block(int32_t frames);
