#include "base/file_reader.h"

#include <cstdio>

bool file_read_all(const char *path, std::vector<uint8_t> *out) {
    out->clear();
    if (!path) return false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    // Grow by whole chunks: a file's size may not be known (pipes, /proc).
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) out->clear();
    return ok;
}

bool file_write_all(const char *path, const void *bytes, size_t size) {
    if (!path) return false;
    FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool file_exists(const char *path) {
    if (!path) return false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}
