// Seed corpus of a fuzz target, made by the engine's own writers when the
// target starts: the first directory named on its command line (the corpus
// CTest hands it) receives the seeds while it holds no file yet, so a fresh
// build starts from well-formed inputs and nothing is kept in the repository.
//
// A target defines LLVMFuzzerInitialize and calls fuzz_seed_corpus from it
// with a function that returns its seeds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using FuzzSeeds = std::vector<std::vector<uint8_t>>;

inline std::vector<uint8_t> fuzz_bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline void fuzz_seed_corpus(int *argc, char ***argv, FuzzSeeds (*make_seeds)()) {
    namespace fs = std::filesystem;
    for (int i = 1; i < *argc; i++) {
        const char *arg = (*argv)[i];
        std::error_code error;
        if (arg[0] == '-' || !fs::is_directory(arg, error))
            continue;
        if (!fs::is_empty(arg, error) || error)
            return;
        FuzzSeeds seeds = make_seeds();
        for (size_t n = 0; n < seeds.size(); n++) {
            std::string path = (fs::path(arg) / ("seed_" + std::to_string(n))).string();
            if (FILE *file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(seeds[n].data(), 1, seeds[n].size(), file);
                std::fclose(file);
            }
        }
        return;
    }
}
