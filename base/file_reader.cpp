#include "base/file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

// Data files name other files; a name that leads to a device (/dev/zero), a
// directory or a socket must fail, not read for ever or fill memory.
static bool is_readable_kind(FILE *f, size_t *size_hint) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        *size_hint = static_cast<size_t>(st.st_size);
        return true;
    }
    *size_hint = 0;
    return S_ISFIFO(st.st_mode);
}

bool file_read_all(const char *path, std::vector<uint8_t> *out) {
    out->clear();
    if (!path) return false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    size_t size_hint = 0;
    bool ok = is_readable_kind(f, &size_hint) && size_hint <= FILE_READ_MAX_BYTES;
    if (ok) out->reserve(size_hint);
    // Grow by whole chunks: a file's size may not be known (pipes, /proc).
    uint8_t chunk[65536];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (out->size() + n > FILE_READ_MAX_BYTES) ok = false;
        else out->insert(out->end(), chunk, chunk + n);
    }
    if (std::ferror(f)) ok = false;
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
    return file_unreadable_reason(path, nullptr) == nullptr;
}

const char *file_unreadable_reason(const char *path, bool *missing) {
    if (missing) *missing = false;
    if (!path) return "no name";
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        const int error = errno;
        if (missing) *missing = error == ENOENT;
        return std::strerror(error);
    }
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(f);
    return regular ? nullptr : "not a regular file";
}
