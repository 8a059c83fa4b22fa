// Plays a sound effect through the sound device: a file given on the command
// line (WAV or Ogg Vorbis, with its sample rate), or a short chime made here,
// first in the centre, then on the left and on the right.
//
//   tool_sound_demo [file [rate]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

int main(int argc, char **argv) {
    if (!snd_init(nullptr)) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    SoundHandle *sound = nullptr;
    if (argc > 1) {
        int rate = argc > 2 ? std::atoi(argv[2]) : 44100;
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
