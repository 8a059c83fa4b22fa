// Pictures named by a base name: the game's data holds each as PNG or JPEG 2000.
#pragma once
#include "base/image_buffer.h"

// Cuts the name's extension (a '.' in the first position stays) and reads the
// first of "<name>.png", "<name>.jp2", "<name>.j2k" that opens, with the
// readers' default alpha at 255 and `flags` as their alpha mode. The caller
// frees the pixels. When no file opens, or the one that opens does not decode,
// the image is left as it was and the result is false.
bool draw_load_image_file(const char *path, ImageBuffer *image, int flags);
// The same with the readers' alpha parameter (the alpha of mode 6 and of the
// RGB pixels of modes 1 and 7) set to `alpha` for this one reading.
bool draw_load_image_file_alpha(const char *path, ImageBuffer *image, int flags, uint8_t alpha);
