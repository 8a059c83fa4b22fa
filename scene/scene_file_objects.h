// Pieces of the object sections that other scene code and tests use directly.
#pragma once
#include <cstdint>

#include "base/byte_reader.h"

// The quantisation step 1/65535 in single precision (65537 / 2^32 exactly).
constexpr float SCENE_QUANT_STEP = 65537.0f / 4294967296.0f;

// A coordinate stored as q inside [min, max].
inline float scene_dequantise(float min, float max, uint16_t q) { return (max - min) * (float(q) * SCENE_QUANT_STEP) + min; }

// The fields of a 24-bit face word of pack modes 3 and 4.
struct SceneFaceWord {
    int32_t texture;  // bits 0-10
    int32_t group;    // bits 11-13
    int32_t mode;     // bits 14-15
    int32_t mode2;    // bits 16-19
};
SceneFaceWord scene_decode_face_word(uint32_t word);

// The next zero-terminated string of the file in a new 4096-byte buffer
// (malloc'd): at most 4094 characters are kept, the rest up to the zero byte
// is skipped. Null (and the reader failed) when no zero byte follows.
char *file_read_cstring(ByteReader *file);
