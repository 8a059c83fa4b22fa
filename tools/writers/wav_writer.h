// Writes canonical 44-byte-header PCM WAV files (16-bit, mono or interleaved
// stereo), the layout the engine's sound loader reads at fixed offsets.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> wav_write_pcm16(const std::vector<int16_t> &samples, int channels, int rate);
