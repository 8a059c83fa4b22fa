#include "audio/sound_files.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <cstring>

#include "base/byte_reader.h"
#include "base/file_reader.h"
#include "base/log.h"

// Longest sound accepted, before and after resampling: ten minutes at 44100 Hz.
// Effects are seconds long; the bound keeps a corrupt length from asking for
// gigabytes.
static const double kMaxResampledCount = 44100.0 * 600.0;

// A positive rate below SND_MIN_SOURCE_RATE would stretch the file's samples
// more than eleven times over; it leaves the sound silent, with a message.
static bool rate_too_low(const char *path, int32_t rate) {
    if (rate <= 0 || rate >= SND_MIN_SOURCE_RATE)
        return false;
    log_message("sound", "%s: a rate of %d Hz is below %d Hz; the sound stays silent", path, rate,
                SND_MIN_SOURCE_RATE);
    return true;
}

std::vector<int16_t> snd_resample(const int16_t *samples, int32_t count, int32_t rate) {
    std::vector<int16_t> out;
    if (!samples || count <= 0 || rate <= 0)
        return out;
    double wanted = (44100.0 / (double)rate) * (double)count;
    if (!(wanted < kMaxResampledCount))
        return out;
    int32_t m = (int32_t)wanted;
    if (m <= 0)
        return out;
    out.resize((size_t)m);
    const double span = (double)(float)(count - 1);
    const double length = (double)(float)m;
    for (int32_t i = 0; i < m; i++) {
        float p = (float)((double)i * span / length);
        int32_t k = (int32_t)p;
        float f = p - (float)k;
        int32_t a = k < count ? samples[k] : 0;
        int32_t b = k + 1 < count ? samples[k + 1] : a;
        out[(size_t)i] = (int16_t)(int32_t)((float)(b - a) * f + (float)a);
    }
    return out;
}

bool snd_decode_ogg(const char *path, std::vector<int8_t> *samples) {
    samples->clear();
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    OggVorbis_File vf;
    if (ov_open(file, &vf, nullptr, 0) < 0) {
        std::fclose(file);
        return false;
    }
    // From here on vorbisfile owns the file: ov_clear closes it.
    ov_comment(&vf, -1);
    ov_info(&vf, -1);
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total < 0 || total > (ogg_int64_t)kMaxResampledCount) {
        ov_clear(&vf);
        return false;
    }
    // Room for 2n bytes: one or two channels fit; more channels are cut there.
    std::vector<int8_t> decoded;
    try {
        decoded.assign((size_t)total * 2, 0);
    } catch (const std::bad_alloc &) {
        ov_clear(&vf);
        return false;
    }
    size_t filled = 0;
    char block[1024];
    int bitstream = 0;
    for (;;) {
        long got = ov_read(&vf, block, sizeof block, 0, 1, 1, &bitstream);
        if (got == 0)
            break;
        if (got < 0) {
            ov_clear(&vf);
            return false;
        }
        // A stream that says it lasts no sample still decodes: there is no
        // buffer to copy into then.
        size_t take = std::min(decoded.size() - filled, (size_t)got);
        if (take > 0)
            std::memcpy(decoded.data() + filled, block, take);
        filled += take;
        if (filled == decoded.size())
            break;
    }
    ov_clear(&vf);
    decoded.resize((size_t)total);
    *samples = std::move(decoded);
    return true;
}

static SoundHandle *store_samples(const char *path, const std::vector<int16_t> &wide, int32_t rate) {
    if (rate_too_low(path, rate))
        return snd_create_buffer(0);
    std::vector<int16_t> resampled = snd_resample(wide.data(), (int32_t)wide.size(), rate);
    int32_t bytes = (int32_t)resampled.size() * 2;
    SoundHandle *handle = snd_create_buffer(bytes);
    snd_fill_buffer(handle, resampled.data(), bytes);
    return handle;
}

SoundHandle *snd_load(const char *path, int32_t rate) {
    std::vector<int8_t> decoded;
    if (!snd_decode_ogg(path, &decoded))
        return snd_load_wav(path, rate);
    try {
        std::vector<int16_t> wide(decoded.size());
        for (size_t i = 0; i < decoded.size(); i++)
            wide[i] = (int16_t)(decoded[i] * 128);
        return store_samples(path, wide, rate);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

static uint32_t read_le(const uint8_t *p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | p[i];
    return value;
}

static SoundHandle *store_wav_samples(const char *path, const std::vector<uint8_t> &data, uint32_t block_align,
                                      int32_t rate) {
    std::vector<int16_t> wide;
    if (block_align >= 2) {
        wide.resize(data.size() / 2);
        for (size_t i = 0; i < wide.size(); i++)
            wide[i] = (int16_t)read_le(&data[i * 2], 2);
    } else {
        wide.resize(data.size());
        for (size_t i = 0; i < data.size(); i++)
            wide[i] = (int16_t)(data[i] * 128 - 16256);
    }
    return store_samples(path, wide, rate);
}

SoundHandle *snd_load_wav(const char *path, int32_t rate) {
    std::vector<uint8_t> file;
    if (!file_read_all(path, &file))
        return nullptr;
    ByteReader reader = byte_reader_make(file.data(), file.size());
    uint8_t header[44];
    byte_reader_read(&reader, header, sizeof header);
    if (reader.failed || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return nullptr;
    // The header is read at its canonical offsets whatever chunks the file has.
    uint32_t block_align = read_le(header + 32, 2);
    uint32_t data_size = read_le(header + 40, 4);
    // A data size beyond the file keeps only what the file holds.
    size_t length = std::min<size_t>(data_size, byte_reader_left(&reader));
    if (length > (size_t)kMaxResampledCount * 2)
        return nullptr;
    const uint8_t *bytes = byte_reader_current(&reader);
    std::vector<uint8_t> data(bytes, bytes + length);
    return store_wav_samples(path, data, block_align, rate);
}

