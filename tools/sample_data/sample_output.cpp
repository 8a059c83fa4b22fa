/*
 * Puts text, PNG images and raw bytes into files below one root folder. Text and images are
 * converted in memory first, then pass through the pointer form of sample_write_bytes, which alone
 * adds to out->written, and only after success. Failures go through fail, which clears out->ok;
 * nothing here sets it again.
 */
#include "tools/sample_data/sample_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/file_reader.h"
#include "base/png.h"

namespace {

// Makes each parent in turn: "a/b/c.txt" gives "a", then "a/b". Searching from index 1 skips the
// leading slash of an absolute path.
bool make_folders_for(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool fail(SampleOutput *out, const std::string &relative) {
    fprintf(stderr, "make_sample_data: cannot write %s\n", sample_path(out, relative).c_str());
    out->ok = false;
    return false;
}

}  // namespace

std::string sample_path(const SampleOutput *out, const std::string &relative) {
    if (out->root.empty() || out->root == ".") return relative;
    return out->root + "/" + relative;
}

bool sample_write_bytes(SampleOutput *out, const std::string &relative, const void *bytes, size_t size) {
    std::string path = sample_path(out, relative);
    if (!make_folders_for(path) || !file_write_all(path.c_str(), bytes, size)) return fail(out, relative);
    out->written.push_back(relative);
    return true;
}

bool sample_write_bytes(SampleOutput *out, const std::string &relative, const std::vector<uint8_t> &bytes) {
    return sample_write_bytes(out, relative, bytes.data(), bytes.size());
}

bool sample_write_text(SampleOutput *out, const std::string &relative, const std::string &text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Expects bare "\n" in the input; text already holding CR LF would come out with two CRs.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return sample_write_bytes(out, relative, crlf.data(), crlf.size());
}

bool sample_write_png(SampleOutput *out, const std::string &relative, const ImageBuffer &image, bool with_alpha) {
    std::vector<uint8_t> file;
    if (!png_encode(&image, with_alpha, &file)) return fail(out, relative);
    return sample_write_bytes(out, relative, file);
}

uint32_t SampleRandom::next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(state >> 33);
}

float SampleRandom::unit() {
    // Of the 31 bits from next(), 24 are kept, which a float holds exactly, so the largest result
    // is 16777215/16777216 and never rounds up to 1.
    return (float)(next() >> 7) * (1.0f / 16777216.0f);
}

float SampleRandom::range(float low, float high) {
    return low + (high - low) * unit();
}
