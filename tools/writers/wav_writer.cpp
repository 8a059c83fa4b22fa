/*
 * Builds a 16-bit PCM WAV file in memory: a 44-byte header, then the samples, all numbers low byte
 * first.
 */
#include "tools/writers/wav_writer.h"

namespace {

void put_le(std::vector<uint8_t> &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> wav_write_pcm16(const std::vector<int16_t> &samples, int channels, int rate) {
    // The count covers all channels together, so channels is not multiplied in here.
    const uint32_t data_size = (uint32_t)(samples.size() * 2);
    const uint32_t block_align = (uint32_t)channels * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + data_size);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte tag and size: 44 - 8 = 36.
    put_le(out, 36 + data_size, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);                            // fmt chunk size
    put_le(out, 1, 2);                             // PCM
    put_le(out, (uint32_t)channels, 2);
    put_le(out, (uint32_t)rate, 4);
    put_le(out, (uint32_t)rate * block_align, 4);  // bytes per second
    put_le(out, block_align, 2);
    put_le(out, 16, 2);                            // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data_size, 4);
    // Negative samples keep their two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
    for (int16_t s : samples) put_le(out, (uint16_t)s, 2);
    return out;
}
