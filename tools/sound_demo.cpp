// Plays a sound effect through the sound device: a file given on the command
// line (WAV or Ogg Vorbis), or a short chime made here, first in the centre,
// then on the left and on the right. The game passes each sound's rate to the
// loader; here the rate written in the file is taken unless one is given.
//
//   tool_sound_demo [file [rate]]
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sound_effects.h"
#include "audio/sound_files.h"
#include "platform/win32.h"

static SoundHandle *make_chime() {
    const int count = 44100 / 2;
    std::vector<int16_t> samples(count);
    for (int i = 0; i < count; i++) {
        double t = i / 44100.0;
        double fade = 1.0 - (double)i / count;
        samples[i] = (int16_t)(12000.0 * fade * (std::sin(2 * M_PI * 880.0 * t) + 0.5 * std::sin(2 * M_PI * 1320.0 * t)) / 1.5);
    }
    SoundHandle *handle = snd_create_buffer(count * 2);
    snd_fill_buffer(handle, samples.data(), count * 2);
    return handle;
}

static void play_and_wait(SoundHandle *sound, float pan, const char *where) {
    std::printf("%s\n", where);
    snd_set_pan(sound, pan);
    snd_set_volume(sound, 1.0f);
    snd_play(sound, 0);
    for (int waited = 0; snd_is_playing(sound) && waited < 30000; waited += 10)
        Sleep(10);
    Sleep(200);
}

// The sample rate a WAV header or an Ogg Vorbis stream gives; 0 when the file
// is neither.
static int file_sample_rate(const char *path) {
    OggVorbis_File vf;
    if (ov_fopen(path, &vf) == 0) {
        vorbis_info *info = ov_info(&vf, -1);
        int rate = info ? (int)info->rate : 0;
        ov_clear(&vf);
        return rate;
    }
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return 0;
    unsigned char header[28];
    bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return 0;
    // The loader reads the canonical header, whose rate is at byte 24.
    return (int)(header[24] | header[25] << 8 | header[26] << 16 | (unsigned)header[27] << 24);
}

int main(int argc, char **argv) {
    if (!snd_init(nullptr)) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    SoundHandle *sound = nullptr;
    if (argc > 1) {
        int rate = argc > 2 ? std::atoi(argv[2]) : file_sample_rate(argv[1]);
        if (rate <= 0 || rate > 192000) {
            std::fprintf(stderr, "%s: no usable sample rate; give one after the file\n", argv[1]);
            snd_shutdown();
            return 1;
        }
        std::printf("%s at %d Hz\n", argv[1], rate);
        sound = snd_load(argv[1], rate);
        if (!sound || !sound->buffer8) {
            std::fprintf(stderr, "cannot load %s\n", argv[1]);
            snd_shutdown();
            return 1;
        }
    } else {
        sound = make_chime();
    }
    play_and_wait(sound, 0.5f, "centre");
    play_and_wait(sound, 0.0f, "left");
    play_and_wait(sound, 1.0f, "right");
    snd_release(sound);
    snd_shutdown();
    return 0;
}
