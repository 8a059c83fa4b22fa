// The track block of a scene file: key tracks of the first and second object
// sets that the scene only keeps. One static record; `scene.track_block`
// points at it once a file with the block was read.
#pragma once
#include <cstdint>

#include "base/matrix.h"

constexpr int32_t TRACK_BLOCK_TRACKS = 2048;

struct TrackBlock {
    float value_0;
    int32_t word_4;
    float value_8;
    int32_t loaded;
    float value_16;
    float values[9];
    Vec3 first_base_a[TRACK_BLOCK_TRACKS];
    Vec3 first_base_b[TRACK_BLOCK_TRACKS];
    Vec3 second_base_a[TRACK_BLOCK_TRACKS];
    Vec3 second_base_b[TRACK_BLOCK_TRACKS];
    float *key_values;  // keys entries each (malloc'd)
    Vec3 *key_a;
    Vec3 *key_b;
    Vec3 *key_c;
    Vec3 *first_track_a[TRACK_BLOCK_TRACKS];
    Vec3 *first_track_b[TRACK_BLOCK_TRACKS];
    Vec3 *second_track_a[TRACK_BLOCK_TRACKS];
    Vec3 *second_track_b[TRACK_BLOCK_TRACKS];
    float *second_track_q[TRACK_BLOCK_TRACKS];  // 4 floats per key
    float *first_track_w[TRACK_BLOCK_TRACKS];
    float *second_track_w[TRACK_BLOCK_TRACKS];
    uint8_t flags[TRACK_BLOCK_TRACKS];
    int32_t last_key;  // keys = last_key + 1
    int32_t rate;
    int32_t first_tracks;   // tracks read for the first set (A)
    int32_t second_tracks;  // and for the second set (B)
};

extern TrackBlock track_block_record;
