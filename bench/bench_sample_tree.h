// The folder the game's benchmarks play in: the tree the sample-data
// generator writes, in a scratch folder of /tmp that is removed when the
// benchmark ends.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/sample_data/sample_tree.h"

// Writes the bytes to the file; false if any of them failed to reach it.
inline bool bench_write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The sample tree, written on the first call into a new folder whose name
// starts with the prefix; every later call gives the same folder. Empty if
// the folder or the tree could not be written.
inline const std::string &bench_sample_tree(const char *prefix)
{
    static std::string root;
    if (!root.empty())
        return root;
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return root;
    static std::string made;
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    if (sample_write_tree(made))
        root = made;
    return root;
}
