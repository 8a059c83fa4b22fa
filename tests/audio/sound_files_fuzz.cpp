// libFuzzer target for the sound files: any bytes are loaded as a sound effect
// (tried as Ogg Vorbis, then as WAV, at a rate the input's length picks) into
// a buffer of the manual-clock device, and a file that opens as Ogg Vorbis is
// then streamed as the menu music would be, looped when the length is odd, for
// a few blocks. The seeds are the sample data's sounds and music and a short
// mono Ogg Vorbis sound.
#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/oggstream.h"
#include "audio/sound_device.h"
#include "audio/sound_files.h"
#include "audio/stream_ring.h"
#include "base/log.h"
#include "platform/dsound.h"
#include "support/fuzz_sample_files.h"
#include "tools/writers/ogg_writer.h"

namespace {

std::string input_path;

constexpr int32_t STREAM_BLOCKS = 4;

FuzzSeeds make_seeds()
{
    const std::string root = fuzz_temp_dir("sound_files_seeds");
    fuzz_write_sample_part(root, sample_write_music);
    fuzz_write_sample_part(root, sample_write_characters);
    FuzzSeeds seeds;
    fuzz_add_file_seeds(&seeds, root,
                        {"data/sound/etc/beauty.ogg", "data/sound/characters/heroine_call.wav",
                         "data/sound/characters/guard_hurt.wav"});
    std::vector<float> blip(2000);
    for (size_t i = 0; i < blip.size(); i++)
        blip[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    if (write_ogg(root + "/blip.ogg", blip, 1, 22050))
        fuzz_add_file_seeds(&seeds, root, {"blip.ogg"});
    return seeds;
}

// The stream player's decoding, run on this thread: what its decoder thread
// does block by block once the file is open.
void stream(bool looped)
{
    std::FILE *file = std::fopen(input_path.c_str(), "rb");
    if (!file)
        return;
    if (ov_open(file, &oggstream_vorbis, nullptr, 0) < 0) {
        std::fclose(file);
        return;
    }
    oggstream_file = file;
    std::snprintf(oggstream_path, sizeof oggstream_path, "%s", input_path.c_str());
    oggstream_looping = looped ? 1 : 0;
    oggstream_feeding.store(1);
    oggstream_pending_bytes = 0;
    oggstream_block = new uint8_t[MUSIC_BLOCK_BYTES];
    oggstream_pending = new uint8_t[OGGSTREAM_PENDING_BYTES];
    for (int32_t block = 0; block < STREAM_BLOCKS; block++)
        oggstream_fill_block(MUSIC_BLOCK_FRAMES);
    if (oggstream_feeding.load() == 1)
        ov_clear(&oggstream_vorbis);
    oggstream_feeding.store(0);
    oggstream_file = nullptr;
    delete[] oggstream_block;
    oggstream_block = nullptr;
    delete[] oggstream_pending;
    oggstream_pending = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    fuzz_seed_corpus(argc, argv, make_seeds);
    input_path = fuzz_temp_dir("sound_files_fuzz") + "/sound";
    dsound_set_backend(DS_BACKEND_MANUAL);
    if (!snd_init(nullptr))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int32_t rates[] = {22050, 44100, 11025, 8000};
    fuzz_write_input(input_path, data, size);
    if (SoundHandle *sound = snd_load(input_path.c_str(), rates[size % 4]))
        snd_free(sound);
    for (int32_t slot = 0; slot < SND_SLOT_COUNT; slot++)
        if (snd_slot_used[slot])
            std::abort();
    stream(size % 2 == 1);
    return 0;
}
