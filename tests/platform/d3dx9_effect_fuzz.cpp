// libFuzzer target for the D3DX effect-text parser: any text is parsed and its
// shaders assembled as effect creation does before it reaches the device.
// Seeds are the effect texts the effect compiler writes from the built-in
// scripts.
#include <string>

#include "platform/d3dx9_effect.h"
#include "support/fuzz_seeds.h"
#include "tests/platform/effect_seeds.h"

static FuzzSeeds make_seeds() {
    FuzzSeeds seeds;
    for (const std::string &text : compiled_effect_texts())
        seeds.push_back(fuzz_bytes(text));
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string errors;
    d3dx9_parse_effect_text(text.c_str(), (UINT)text.size(), &errors);
    return 0;
}
