// libFuzzer target for the module loader and player: any bytes are read as an
// XM file (when they carry its id) or a MOD file; a song that loads is then
// played for a few blocks, so malformed songs reach the channel ticks too.
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
//       tests/audio/modplay_fuzz.cpp audio/module_file.cpp audio/modplay.cpp \
//       audio/modplay_xm.cpp -o modplay_fuzz
#include <cstring>

#include "audio/modplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        music_reset();
        modplay_player_start();
        started = true;
    }
    auto *song = new ModuleSong();
    bool xm = size >= 17 && memcmp(data, "Extended M", 10) == 0;
    bool ok = xm ? modplay_parse_xm(data, size, song) : modplay_parse_mod(data, size, song);
    if (!ok) {
        delete song;
        return 0;
    }
    music_modules[0] = song;
    music_module_count = 1;
    music_loaded = 1;
    music_current = song;
    music_current_index = 0;
    modplay_player_start();
    // The last byte picks a song selection or a fade, to reach those paths too.
    music_selected = size % 3 == 0 ? 0 : -1;
    music_fade_mode = int32_t(data[size - 1] % 6);
    for (int block = 0; block < 4; block++) music_mix_block(MUSIC_BLOCK_FRAMES);
    music_free_modules();
    return 0;
}
