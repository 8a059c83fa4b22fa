#pragma once
// Whole-file input and output: the one way every reader in the engine takes a
// file from disk into memory (and the writers put one back).

#include <cstddef>
#include <cstdint>
#include <vector>

// The most file_read_all takes in: far above any file of the game's data.
constexpr size_t FILE_READ_MAX_BYTES = size_t(1) << 30;

// Reads the whole file at path into out (replacing its contents). False when
// the file cannot be opened, is not a regular file or a pipe (a directory, a
// device), holds more than FILE_READ_MAX_BYTES or a read fails; out is then
// empty.
bool file_read_all(const char *path, std::vector<uint8_t> *out);

// Writes size bytes to path, replacing the file. False when it cannot be
// created or a write (or the close) fails.
bool file_write_all(const char *path, const void *bytes, size_t size);

// True when path names an existing regular file that can be opened for reading.
bool file_exists(const char *path);

// Why path cannot be opened for reading as a regular file: null when it can;
// else the system's reason ("No such file or directory", "Permission
// denied", "Not a directory", ...) or "not a regular file" for a folder or a
// device. *missing (when given) tells that the file or a folder on its way
// does not exist, as opposed to existing and being unreadable.
const char *file_unreadable_reason(const char *path, bool *missing);
