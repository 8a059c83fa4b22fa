// Sample data for the fuzz targets: a part of the sample-data generator writes
// its files under a temporary folder, and chosen files become seeds, so the
// targets start from the files the game really ships. Targets whose reader
// names other files (a character's model, its sounds) run each input in that
// folder; libFuzzer's own paths (corpus, artifacts) stay relative to the
// folder the target was started in.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "support/fuzz_seeds.h"
#include "tools/sample_data/sample_tree.h"

namespace fuzz_sample_detail {

inline std::vector<std::string> &folders_to_remove()
{
    static std::vector<std::string> folders;
    return folders;
}

inline void remove_folders()
{
    std::error_code error;
    for (const std::string &folder : folders_to_remove())
        std::filesystem::remove_all(folder, error);
}

}  // namespace fuzz_sample_detail

// A new empty folder under the system temporary folder, removed when the
// process exits; the process stops when it cannot be made.
inline std::string fuzz_temp_dir(const char *name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    if (fuzz_sample_detail::folders_to_remove().empty())
        std::atexit(fuzz_sample_detail::remove_folders);
    fuzz_sample_detail::folders_to_remove().push_back(pattern);
    return pattern;
}

// Writes one part of the sample tree (sample_write_characters, ...) under root.
inline bool fuzz_write_sample_part(const std::string &root, void (*part)(SampleOutput *))
{
    SampleOutput out;
    out.root = root;
    part(&out);
    return out.ok;
}

// Appends the files (paths relative to root) as seeds, each after prefix; a
// file that cannot be read is left out.
inline void fuzz_add_file_seeds(FuzzSeeds *seeds, const std::string &root, const std::vector<std::string> &relative,
                                const std::string &prefix = std::string())
{
    for (const std::string &name : relative) {
        std::vector<uint8_t> bytes;
        if (!file_read_all((root + "/" + name).c_str(), &bytes))
            continue;
        bytes.insert(bytes.begin(), prefix.begin(), prefix.end());
        seeds->push_back(std::move(bytes));
    }
}

// Writes bytes to path, replacing the file (a fuzz input handed to a reader
// that takes a path).
inline void fuzz_write_input(const std::string &path, const uint8_t *data, size_t size)
{
    if (!file_write_all(path.c_str(), data, size))
        std::abort();
}

// Runs an input with the working folder set to dir, restoring the previous one.
class FuzzWorkingDir {
public:
    explicit FuzzWorkingDir(const std::string &dir)
    {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd || ::chdir(dir.c_str()) != 0)
            std::abort();
        saved_ = cwd;
        std::free(cwd);
    }
    ~FuzzWorkingDir()
    {
        if (::chdir(saved_.c_str()) != 0)
            std::abort();
    }
    FuzzWorkingDir(const FuzzWorkingDir &) = delete;
    FuzzWorkingDir &operator=(const FuzzWorkingDir &) = delete;

private:
    std::string saved_;
};
