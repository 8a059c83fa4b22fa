// Output of the sample-data generator: files written under one root folder
// (folders made on the way), text with CR LF line ends, and the generator's own
// random numbers, so that every run writes the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/image_buffer.h"

struct SampleOutput {
    std::string root;          // the install folder; files go under it
    bool ok = true;            // false once any write failed
    std::vector<std::string> written;  // relative paths, in writing order
};

// The full path of a relative one.
std::string sample_path(const SampleOutput *out, const std::string &relative);
// Writes bytes to root/relative, making the folders on the way. A failure is
// printed, recorded in out->ok and returned.
bool sample_write_bytes(SampleOutput *out, const std::string &relative, const void *bytes, size_t size);
bool sample_write_bytes(SampleOutput *out, const std::string &relative, const std::vector<uint8_t> &bytes);
// Writes text given with "\n" line ends as CR LF text. Whether the file ends
// with a line end is the text's own: credits and story end with "[END]".
bool sample_write_text(SampleOutput *out, const std::string &relative, const std::string &text);
// Writes an image (4 bytes per pixel) as an RGB or RGBA PNG.
bool sample_write_png(SampleOutput *out, const std::string &relative, const ImageBuffer &image, bool with_alpha);

// The generator's own random sequence (a 64-bit LCG, high bits out): never the
// game's shared rand() sequence, so generating data does not disturb it.
struct SampleRandom {
    uint64_t state;
    explicit SampleRandom(uint64_t seed) : state(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t next();
    float unit();                       // [0, 1)
    float range(float low, float high);  // [low, high)
};
