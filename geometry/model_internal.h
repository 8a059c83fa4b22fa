// What the model readers share among themselves: the format parsers over a
// file image and the load transaction around them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/model.h"

// Each parser reads a whole file image into the model; false when the image
// does not hold a valid file of its format (the model may then be half filled:
// callers parse into a scratch model, see model_load_with).
bool model_parse_plain(Model *model, const uint8_t *bytes, size_t size);
bool model_parse_compact(Model *model, const uint8_t *bytes, size_t size);
bool model_parse_chunked(Model *model, const uint8_t *bytes, size_t size);

// Parses into a scratch model and hands the result over only when the whole
// file is sound; the model is unchanged otherwise.
bool model_load_with(Model *model, const uint8_t *bytes, size_t size,
                     bool (*parse)(Model *, const uint8_t *, size_t));

// A new mesh with arrays for the counts; null when they could not be allocated.
Mesh *model_new_mesh(int32_t vertex_count, int32_t face_count);
