// libFuzzer target for a level's SCRIPT file as the level load reads it
// (`level_script_compile`: the keyword reader with the level's one-row table
// hands its PROG unit to the compiler, the program is linked against the
// level's host table), and when it links its OPEN, LOOP and CLOSE run with a
// bounded number of instructions.
// The seeds are the sample data's level scripts.
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "game/level_host.h"
#include "game/level_script.h"
#include "script/script.h"
#include "support/fuzz_sample_files.h"
#include "world/game_sounds.h"
#include "world/static_arrays.h"

namespace {

std::string input_path;

constexpr int64_t STEPS_PER_RUN = 20000;

FuzzSeeds make_seeds()
{
    const std::string root = fuzz_temp_dir("level_script_seeds");
    fuzz_write_sample_part(root, sample_write_levels);
    FuzzSeeds seeds;
    fuzz_add_file_seeds(&seeds, root, {"data/levels/yard.txt", "data/levels/hall.txt"});
    return seeds;
}

void run_bounded(ScriptFunction *function)
{
    if (!function)
        return;
    script_set_instruction_limit(STEPS_PER_RUN);
    script_run_function(function, &level_script_this_word);
    script_reset_arguments(function);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    fuzz_seed_corpus(argc, argv, make_seeds);
    input_path = fuzz_temp_dir("level_script_fuzz") + "/level.txt";
    script_install_program_reader();
    sound_on = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    fuzz_write_input(input_path, data, size);
    ScriptProgram *program = &level_program;
    script_program_init(program);
    script_error_mode = 0;
    if (level_script_compile(input_path.c_str())) {
        run_bounded(program->open);
        run_bounded(program->loop);
        run_bounded(program->loop);
        run_bounded(program->close);
    }
    script_set_instruction_limit(0);
    script_free_program(program);
    script_program_free_struct_names(program);
    script_messages_clear();
    return 0;
}
