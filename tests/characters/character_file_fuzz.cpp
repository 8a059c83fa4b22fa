// libFuzzer target for the character definition files: any bytes are loaded
// as a character type (keyword table, program, models, sounds) in a folder
// holding the sample data's characters and levels, whose models and sounds the
// files name; every type is freed again after each input. A type that loads must
// hold a model (unless it is of the model-less kind) and no more speech texts
// than it has room for. The seeds are the sample data's character files, and
// the same files naming a model of one quad (with the sample's frame names)
// instead of the sample figure, whose normals take most of a load's time, or
// one of the sample's object models.
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound_device.h"
#include "base/log.h"
#include "characters/character_instance.h"
#include "characters/character_type.h"
#include "geometry/mesh.h"
#include "platform/dsound.h"
#include "script/script.h"
#include "support/fuzz_sample_files.h"
#include "tools/writers/md2_writer.h"
#include "world/game_sounds.h"

namespace {

const char *const INPUT = "data/fuzz.txt";
std::string sample_root;

const std::vector<std::string> &character_files()
{
    static const std::vector<std::string> files = {"data/heroine.txt", "data/heroine_blue.txt", "data/guard.txt"};
    return files;
}

const char *const QUAD_MODEL = "data/characters/quad.md2";
const char *const ENGINE_MODEL = "data/3d/gem.3d";

void write_quad_model()
{
    Md2WriterModel model = md2_writer::quad(15);
    const char *const names[] = {"stand01", "stand02", "run1",    "run2",    "attack1", "attack2", "attack3", "attack4",
                                 "attack5", "attack6", "pain1",   "jump1",   "jump2",   "death1",  "death2"};
    for (size_t k = 0; k < model.frames.size(); k++)
        model.frames[k].name = names[k];
    const std::vector<uint8_t> bytes = md2_writer::write(model);
    fuzz_write_input(sample_root + "/" + QUAD_MODEL, bytes.data(), bytes.size());
}

// The file with every model path of the sample figures replaced by model.
std::vector<uint8_t> with_model(const std::vector<uint8_t> &file, const std::string &model)
{
    std::string text(file.begin(), file.end());
    for (const char *figure : {"data/characters/heroine.md2", "data/characters/guard.md2"})
        for (size_t at = text.find(figure); at != std::string::npos; at = text.find(figure, at + model.size()))
            text.replace(at, std::strlen(figure), model);
    return std::vector<uint8_t>(text.begin(), text.end());
}

FuzzSeeds make_seeds()
{
    FuzzSeeds seeds;
    fuzz_add_file_seeds(&seeds, sample_root, character_files());
    const size_t files = seeds.size();
    for (size_t k = 0; k < files; k++)
        seeds.push_back(with_model(seeds[k], QUAD_MODEL));
    // A model in the engine's own format, which is scaled on its way in.
    if (files > 0)
        seeds.push_back(with_model(seeds[0], ENGINE_MODEL));
    return seeds;
}

bool type_is_whole(const CharacterType *t)
{
    if (t->speech_count < 0 || t->speech_count > CHAR_SPEECH_TEXTS)
        return false;
    if (t->kind == CHAR_KIND_NO_MODEL)
        return true;
    return t->model && mesh_corners_valid(t->model) && t->smooth_model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    sample_root = fuzz_temp_dir("character_file_fuzz");
    if (!fuzz_write_sample_part(sample_root, sample_write_characters) ||
        !fuzz_write_sample_part(sample_root, sample_write_levels))
        std::abort();
    write_quad_model();
    fuzz_seed_corpus(argc, argv, make_seeds);
    script_install_program_reader();
    dsound_set_backend(DS_BACKEND_MANUAL);
    if (!snd_init(nullptr))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWorkingDir in_sample(sample_root);
    fuzz_write_input(INPUT, data, size);
    // Both detail levels: the smoothed copies are made only at full detail.
    // The sounds, which the sound files' own target reads at length, are
    // loaded for one input in four.
    char_low_detail = size % 2 == 0 ? 1 : 0;
    sound_on = size % 4 == 1 ? 1 : 0;
    if (char_load_type(INPUT)) {
        const CharacterType *t = char_find_type(INPUT);
        if (!t || !type_is_whole(t))
            std::abort();
    }
    char_free_types();
    script_compile_target = nullptr;
    for (int32_t slot = 0; slot < SND_SLOT_COUNT; slot++)
        if (snd_slot_used[slot])
            std::abort();
    return 0;
}
