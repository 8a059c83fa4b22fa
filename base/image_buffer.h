// The decoded image exchanged by the PNG and JPEG 2000 code and the texture
// loader.
#pragma once
#include <cstdint>

struct ImageBuffer {
    // Rows from the top, left to right: 4 bytes per pixel (R, G, B, A), or 1
    // byte per pixel when grey is set. malloc'd by the reader, owned by the caller.
    uint8_t *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t has_alpha = 0;  // the image carries its own alpha
    int32_t grey = 0;       // pixels holds 1 byte per pixel
};

// Gives a grey image 4 bytes per pixel, (v, v, v, 255), for the callers that
// take R, G, B, A pixels; any other image is left as it is. False when there
// is no memory for the wider pixels, the image then unchanged.
bool image_widen_grey(ImageBuffer *image);
