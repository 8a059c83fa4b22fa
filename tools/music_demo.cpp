// Plays music through the sound device the way the game does: Ogg Vorbis files
// as the menu streams them (looping), MOD and XM modules as a level starts its
// music (at level 0, switched to the song, then at full level) and ends it
// with a fade. Without files it plays a short module made here.
//
//   tool_music_demo [-s seconds] [file...]
//
// Each piece is heard about 0.65 s after it starts: the music ring plays its
// cleared content (640 ms of silence) once before the first block, as in the
// game; a module may add one silent block (80 ms) while its song is switched in.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/module_file.h"
#include "audio/music.h"
#include "audio/oggstream.h"
#include "audio/sound_device.h"
#include "platform/win32.h"

static bool has_ogg_extension(const std::string &path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char &c : ext)
        c = (char)std::tolower((unsigned char)c);
    return ext == ".ogg";
}

static void put_be16(std::vector<uint8_t> *out, int value) {
    out->push_back((uint8_t)(value >> 8));
    out->push_back((uint8_t)value);
}

// A four-channel MOD of one pattern: a square-wave tune over a bass line.
static std::vector<uint8_t> demo_module() {
    const int sample_length = 32;
    std::vector<uint8_t> mod(20, 0);
    std::memcpy(mod.data(), "music demo", 10);
    for (int s = 0; s < 31; s++) {
        std::vector<uint8_t> header(22, 0);
        mod.insert(mod.end(), header.begin(), header.end());
        bool used = s == 0;
        put_be16(&mod, used ? sample_length / 2 : 0);
        mod.push_back(0);             // finetune
        mod.push_back(used ? 48 : 0);  // volume
        put_be16(&mod, 0);            // loop start
        put_be16(&mod, used ? sample_length / 2 : 1);
    }
    mod.push_back(2);  // song length
    mod.push_back(127);
    for (int i = 0; i < 128; i++)
        mod.push_back(0);
    mod.insert(mod.end(), {'M', '.', 'K', '.'});
    // C-2 D-2 E-2 F-2 G-2 A-2 B-2 C-3, and the bass an octave below.
    const int scale[] = {428, 381, 339, 320, 285, 254, 226, 214};
    const int tune[] = {0, 2, 4, 7, 4, 2, 0, 4, 5, 4, 2, 0, 1, 2, 0, -1};
    const int bass[] = {0, 0, 3, 4};
    for (int row = 0; row < 64; row++) {
        for (int channel = 0; channel < 4; channel++) {
            int period = 0, effect = 0, param = 0;
            if (channel == 0 && row % 4 == 0 && tune[row / 4] >= 0)
                period = scale[tune[row / 4]];
            if (channel == 1 && row % 16 == 0) {
                period = scale[bass[row / 16]] * 2;
                effect = 0xC;
                param = 40;
            }
            int sample = period ? 1 : 0;
            mod.push_back((uint8_t)((sample & 0xF0) | (period >> 8)));
            mod.push_back((uint8_t)period);
            mod.push_back((uint8_t)(((sample & 0x0F) << 4) | effect));
            mod.push_back((uint8_t)param);
        }
    }
    for (int i = 0; i < sample_length; i++)
        mod.push_back((uint8_t)(i < sample_length / 2 ? 60 : -60));
    return mod;
}

static bool play_module(const char *path, int seconds) {
    music_reset();
    int32_t index = music_load(path);
    if (index < 0) {
        std::fprintf(stderr, "%s: not a module the player can read\n", path);
        return false;
    }
    music_set_option(1);
    music_set_fade(3);
    music_start();
    if (music_playing.load() != 1) {
        std::fprintf(stderr, "%s: the music could not start\n", path);
        music_stop();
        return false;
    }
    music_set_level(1.0f);
    music_select(index);
    music_set_fade(4);
    Sleep((DWORD)seconds * 1000);
    music_set_fade(1);
    Sleep(400);
    music_stop();
    return true;
}

static bool play_stream(const char *path, int seconds) {
    const char *message = oggstream_play(path, 1);
    if (message || !oggstream_playing) {
        std::fprintf(stderr, "%s: %s\n", path, message ? message : "not an Ogg Vorbis stream");
        return false;
    }
    Sleep((DWORD)seconds * 1000);
    oggstream_stop();
    return true;
}

static void print_usage() {
    std::printf("usage: tool_music_demo [-s seconds] [file...]\n"
                "Plays each file (MOD, XM or Ogg Vorbis) for the given seconds (6 by default)\n"
                "as the game does; without files, a short module made here.\n"
                "Modules start at level 0, switch to the song at full level and fade out at\n"
                "the end; Ogg streams loop until stopped.\n"
                "The music is heard about 0.65 s after it starts: the music ring plays its\n"
                "cleared 640 ms of silence once before the first block, as in the game (a\n"
                "module may add one silent 80 ms block while its song is switched in).\n");
}

int main(int argc, char **argv) {
    int seconds = 6;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            print_usage();
            return 0;
        }
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (!snd_init(nullptr)) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    std::string made;
    if (files.empty()) {
        made = (std::filesystem::temp_directory_path() / "brimholt_music_demo.mod").string();
        std::vector<uint8_t> bytes = demo_module();
        FILE *file = std::fopen(made.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", made.c_str());
            if (file)
                std::fclose(file);
            snd_shutdown();
            return 1;
        }
        std::fclose(file);
        files.push_back(made);
    }
    bool ok = true;
    for (const std::string &path : files) {
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        ok = (has_ogg_extension(path) ? play_stream(path.c_str(), seconds) : play_module(path.c_str(), seconds)) && ok;
    }
    if (!made.empty())
        std::remove(made.c_str());
    snd_shutdown();
    return ok ? 0 : 1;
}
