#include "base/image_buffer.h"

#include <cstddef>
#include <cstdlib>

bool image_widen_grey(ImageBuffer *image)
{
    if (!image || !image->grey || !image->pixels || image->width <= 0 || image->height <= 0)
        return true;
    const size_t count = (size_t)image->width * (size_t)image->height;
    uint8_t *pixels = (uint8_t *)realloc(image->pixels, count * 4);
    if (!pixels)
        return false;
    // From the last pixel back: each wide pixel lies at or after its grey byte.
    for (size_t i = count; i-- > 0;) {
        const uint8_t v = pixels[i];
        uint8_t *p = pixels + i * 4;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    }
    image->pixels = pixels;
    image->grey = 0;
    image->has_alpha = 0;
    return true;
}
