// libFuzzer target for keyword files as the game reads them from disk: any
// bytes are written to a file and read through the keyword reader with a table
// of every value kind, so plain files and "zzz"/"zzw" packed files (unpacked
// by the text stream on opening) both reach the reader. Seeds are keyword
// texts in all three forms, packed with the engine's own compressor.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/deflate.h"
#include "base/defs.h"
#include "support/fuzz_seeds.h"

namespace {

struct Values {
    int32_t count;
    char *name;
    float colour[4];
    float pos[3];
    int32_t list[8];
    int32_t life[4];
    char *file[4];
    float item_pos[4 * 3];
    int32_t sequence[4 * 32];
    int32_t flag;
};
Values v;

const KeywordDescriptor table[] = {
    {KW_BLOCK, "OBJ", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "COUNT", nullptr, &v.count, nullptr, nullptr, 0},
    {KW_TEXT, "NAME", &v.name, nullptr, nullptr, nullptr, 0},
    {KW_FLOAT4, "COLOUR", nullptr, nullptr, v.colour, nullptr, 0},
    {KW_FLOAT3, "POS", nullptr, nullptr, nullptr, v.pos, 0},
    {KW_INT_LIST, "LIST", nullptr, v.list, nullptr, nullptr, 8},
    {KW_ITEM, "HERO", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "VIE", nullptr, v.life, nullptr, nullptr, 4},
    {KW_TEXT, "FICHIER", v.file, nullptr, nullptr, nullptr, 4},
    {KW_FLOAT3, "POS", nullptr, nullptr, nullptr, v.item_pos, 4},
    {KW_INT_LIST, "SEQ", nullptr, v.sequence, nullptr, nullptr, 4},
    {KW_END_ITEM, "HERO", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_BLOCK, "OBJ", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_BLOCK, "OBJECTS", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "FLAG", nullptr, &v.flag, nullptr, nullptr, 0},
    {KW_END_BLOCK, "OBJECTS", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const char *const kTexts[] = {
    ("OBJ\r\n{\r\nCOUNT = 42\r\nNAME=\"Brave hero\"\r\nCOLOUR=(0.5,1,0.25,1)\r\nPOS=(1.5,-2,3)\r\nLIST=3,7,12\r\n"
     "HERO:1\r\n{\r\nVIE=100\r\nFICHIER=\"data/hero.txt\"\r\nPOS=(0,1,2)\r\nSEQ=1,2,3,4\r\n}\r\n}\r\n"),
    "OBJECTS\n{\nFLAG=1\n}\nOBJ\n{\nHERO:3\n{\nVIE=-5\n}\nHERO:9\n{\nVIE=1\n}\n}\n",
    "CONFIG\n{\nSCREENX=800\nSCREENY=600\nSERVER=\"localhost\"\n}\n",
};

std::vector<uint8_t> packed_file(char kind, const std::vector<uint8_t> &stored, uint32_t raw_size) {
    size_t length = 0;
    uint8_t *packed = pack_deflate(stored.data(), stored.size(), &length);
    std::vector<uint8_t> file = {'z', 'z', (uint8_t)kind, 0};
    for (uint32_t value : {raw_size, (uint32_t)length})
        for (int i = 0; i < 4; i++)
            file.push_back((uint8_t)(value >> (8 * i)));
    file.insert(file.end(), packed, packed + length);
    free(packed);
    return file;
}

// "zzw" holds the text's delta over 2 bytes split into even and odd bytes.
std::vector<uint8_t> zzw_stored(const std::string &text) {
    std::vector<uint8_t> even, odd;
    for (size_t k = 0; k < text.size(); k++) {
        uint8_t delta = (uint8_t)((uint8_t)text[k] - (k >= 2 ? (uint8_t)text[k - 2] : 0));
        (k % 2 ? odd : even).push_back(delta);
    }
    even.insert(even.end(), odd.begin(), odd.end());
    return even;
}

FuzzSeeds make_seeds() {
    FuzzSeeds seeds;
    for (const char *text : kTexts) {
        std::string t = text;
        seeds.push_back(fuzz_bytes(t));
        seeds.push_back(packed_file('z', fuzz_bytes(t), (uint32_t)t.size()));
        seeds.push_back(packed_file('w', zzw_stored(t), (uint32_t)t.size()));
    }
    return seeds;
}

std::string input_path;

}  // namespace

// A text key given twice gets a new copy and the first is not freed: the
// reader cannot know whether the destination held its own copy or a text it
// must not free. That loss is known and left out of the leak report.
extern "C" const char *__lsan_default_suppressions() { return "leak:store_value\n"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    input_path = (std::filesystem::temp_directory_path() / ("brimholt_keyword_fuzz_" + std::to_string(getpid())))
                     .string();
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = std::fopen(input_path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::memset(&v, 0, sizeof v);
    defs_read_file(table, input_path.c_str());
    std::free(v.name);
    for (char *f : v.file)
        std::free(f);
    std::remove(input_path.c_str());
    return 0;
}
