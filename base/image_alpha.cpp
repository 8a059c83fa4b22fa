/*
 * Fills in the alpha byte of 4-byte pixels according to a numbered loading mode. PNG modes first
 * go through image_png_alpha_constant; only those without a single value for the whole image are
 * worked out from each pixel's colour. The JPEG 2000 modes have their own table, and the same
 * number can mean something different there. Both paths write through set_alpha, and several PNG
 * modes read the shared image_alpha, which must therefore be set before the call.
 */
#include "base/image_alpha.h"

#include <cstddef>

uint8_t image_alpha = 255;

namespace {

// Calls alpha_of(pixel) for every 4-byte pixel and stores the result as its alpha.
template <class AlphaOf>
void set_alpha(ImageBuffer *image, AlphaOf alpha_of)
{
    // Grey images hold 1 byte per pixel, so stepping by 4 would run past their data.
    if (!image->pixels || image->grey || image->width <= 0 || image->height <= 0) return;
    uint8_t *px = image->pixels;
    const size_t pixels = (size_t)image->width * (size_t)image->height;
    for (size_t i = 0; i < pixels; i++, px += 4) px[3] = alpha_of(px);
}

void fill_alpha(ImageBuffer *image, uint8_t alpha)
{
    set_alpha(image, [alpha](uint8_t *) { return alpha; });
}

}  // namespace

// On false, *alpha is left untouched and the alpha has to come from each pixel.
bool image_png_alpha_constant(int mode, uint8_t *alpha)
{
    switch (mode) {
    case 1:
    case 2:
    case 7: return false;
    case 3: *alpha = 128; return true;
    case 4: *alpha = 70; return true;
    case 5: *alpha = 150; return true;
    case 6: *alpha = image_alpha; return true;
    default: *alpha = 255; return true;
    }
}

void image_apply_png_alpha(ImageBuffer *image, int mode)
{
    const uint8_t keyed = image_alpha;
    uint8_t constant = 255;
    if (image_png_alpha_constant(mode, &constant)) {
        fill_alpha(image, constant);
        return;
    }
    switch (mode) {
    // The sum of the channels decides: (3,3,3) gives 9 and becomes transparent, (4,3,3) gives 10
    // and gets image_alpha.
    case 1: set_alpha(image, [keyed](uint8_t *p) { return p[0] + p[1] + p[2] < 10 ? (uint8_t)0 : keyed; }); break;
    case 2:
        set_alpha(image, [](uint8_t *p) {
            // w = 0.2 R/255 + 0.7 G/255 + 0.1 B/255, in exact integer steps of 1/255000.
            const int w = 200 * p[0] + 700 * p[1] + 100 * p[2];
            // The limits are brightness 0.7 and 0.2, with a linear ramp between them: grey 128
            // gives w = 128000 and alpha 77000 / 500 = 154.
            if (w > 178500) return (uint8_t)255;
            if (w < 51000) return (uint8_t)0;
            return (uint8_t)((w - 51000) / 500);
        });
        break;
    // Only mode 7 arrives here, since every other mode outside 1 and 2 has a constant alpha.
    default:
        set_alpha(image, [keyed](uint8_t *p) {
            if (p[0] >= 253 && p[2] >= 253 && p[1] <= 2) {
                p[0] = p[1] = p[2] = 0;
                return (uint8_t)0;
            }
            return keyed;
        });
        break;
    }
}

// Unlike the PNG modes, mode 2 falls to the default of 255, modes 1 and 7 give kept pixels 255,
// and mode 7 keys on exact black instead of magenta.
void image_apply_j2k_alpha(ImageBuffer *image, int mode, uint8_t mode6_alpha)
{
    switch (mode) {
    case 1: set_alpha(image, [](uint8_t *p) { return p[0] + p[1] + p[2] < 10 ? (uint8_t)0 : (uint8_t)255; }); break;
    case 3: fill_alpha(image, 128); break;
    case 4: fill_alpha(image, 70); break;
    case 5: fill_alpha(image, 150); break;
    case 6: fill_alpha(image, mode6_alpha); break;
    case 7: set_alpha(image, [](uint8_t *p) { return p[0] + p[1] + p[2] == 0 ? (uint8_t)0 : (uint8_t)255; }); break;
    default: fill_alpha(image, 255); break;
    }
}
