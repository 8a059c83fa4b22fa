// libFuzzer target for the game's small data files. The first byte picks the
// reader (definitions, credits, bot eviction list, tutorial); the rest is the file.
// Every reader must stay inside its tables whatever the bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "gamedata/game_definitions.h"
#include "gamedata/interface_texts.h"
#include "gamerender/tutorial.h"
#include "support/fuzz_seeds.h"
#include "world/bot_eviction.h"

namespace {

// Feeds one fuzz input to one of four readers and aborts when the globals it filled break their
// limits. Start-up moves the process into a new temporary directory holding an empty data folder.
// Each input then drops its first byte, writes the remainder to the file its reader opens, runs
// the reader and checks the result. The readers fill global tables that live as long as the
// process, so inputs run one after another over the same state.
std::string work_dir;

void quiet(const char *, const char *, void *) {}

FuzzSeeds make_seeds()
{
    std::string credits;
    for (int i = 1; i <= 24; ++i)
        credits += "text\t" + std::to_string(i) + "\r\n";
    credits += "skipped\r\ncredit one\r\n  [END]\r\n[END]";
    // Each seed opens with the byte that selects its reader. The zero byte needs an explicit
    // length, because a plain literal would end there, and "\2" stands apart from "3", because
    // "\23" would be a single octal escape.
    return {
        fuzz_bytes(std::string("\0", 1) +
                   "OBJECTS\r{\rNB=2\rOBJ:1\r{\rNAME=\"key\"\rUNLIMITED=1\r}\r}\r"
                   "SOUND\r{\rSND:0\r{\rNAME=\"a.wav\"\rRATE=22050\r}\rTYPE:0\r{\rMOVE=1\r}\rBLOOD=2\r}\r"
                   "GAME\r{\rSTART=1\rLEVEL:1\r{\rNAME=\"x\"\rNEXT=300\rAMBIENT=(1,2,3,4)\r}\r}\r"),
        fuzz_bytes("\1" + credits),
        fuzz_bytes("\2" "3 data/orc.txt data/troll.txt data/elf.txt"),
        fuzz_bytes("\3" "TUTORIAL\r{\rSTART=\"hi\"\rSTEP:0\r{\rMSG=\"go\"\rPOSY=5\r}\rSTEP:600\r{\rPOSX=1\r}\r}\r"),
    };
}

void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    // Mode "wb" truncates, so a short input leaves no tail of a longer one before it.
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

} // namespace

// The keyword reader keeps every text it stores and never frees an earlier
// value of a key given twice, so leaks are not this target's question.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    char pattern[] = "/tmp/game_files_fuzz_XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    if (!mkdtemp(pattern))
        std::abort();
    work_dir = pattern;
    // The credits reader takes no path, so its file has to be found from the current directory.
    if (::chdir(work_dir.c_str()) != 0 || (::mkdir("data", 0755) != 0))
        std::abort();
    log_set_sink(quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no selector byte, while a single byte gives an empty file.
    if (size == 0)
        return 0;
    const uint8_t *file = data + 1;
    const size_t file_size = size - 1;
    // Any byte selects a reader: 7 % 4 is 3, the tutorial.
    switch (data[0] % 4) {
    case 0:
        write_file("data/defines.txt", file, file_size);
        // Defaults go in first, since the tables may still hold the previous input's values.
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        if (game_find_last_level() < 0 || game_start_level < 0 || game_start_level >= LEVEL_CAPACITY)
            std::abort();
        // A level's next may be -1 or an index into the table.
        for (int i = 0; i < LEVEL_CAPACITY; ++i)
            if (level_table.next[i] < -1 || level_table.next[i] >= LEVEL_CAPACITY)
                std::abort();
        break;
    case 1:
        write_file("data/credits.txt", file, file_size);
        game_read_interface_texts();
        // The bound is inclusive, so the entry at INTERFACE_TEXT_COUNT must be set too.
        for (int i = 0; i <= INTERFACE_TEXT_COUNT; ++i)
            if (!interface_texts[i])
                std::abort();
        break;
    case 3:
        write_file("data/tutorial.txt", file, file_size);
        tutorial_read_file("data/tutorial.txt");
        // With a start text the step waits at -1 and the message shows; without one both are 0.
        if (tutorial_step != (tutorial_start ? -1 : 0) || message_shown != (tutorial_start ? 1 : 0))
            std::abort();
        break;
    default:
        write_file("data/bots_eviction.txt", file, file_size);
        game_read_bot_eviction_list("data/bots_eviction.txt");
        if (bot_eviction_count < 0 || bot_eviction_count > BOT_EVICTION_CAPACITY)
            std::abort();
        break;
    }
    return 0;
}
