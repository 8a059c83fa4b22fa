// The alpha policy of the image loaders: the alpha that the pixels of an RGB
// image (one without an alpha channel of its own) get when the image is loaded
// as a texture or a screen image. The decoders leave such pixels at 255 and
// say that they did; the loading entry points apply a mode here.
#pragma once
#include <cstdint>

#include "base/image_buffer.h"

// Alpha given to RGB pixels by png_read_memory and by the PNG modes 1, 6 and
// 7; the scene reader sets it per texture, a screen sets it for one image.
// 255 unless set.
extern uint8_t image_alpha;

// Gives every pixel of a 4-byte image its alpha by a PNG loading mode (0: 255;
// 1: 0 for near-black, else image_alpha; 2: from the brightness; 3: 128;
// 4: 70; 5: 150; 6: image_alpha; 7: magenta keyed out to black with alpha 0,
// else image_alpha; others 255).
void image_apply_png_alpha(ImageBuffer *image, int mode);
// True when the PNG mode gives every pixel the same alpha, stored in *alpha
// (the decoder then writes it with the pixels).
bool image_png_alpha_constant(int mode, uint8_t *alpha);

// The same by a JPEG 2000 loading mode (0: 255; 1: 0 for near-black; 3: 128;
// 4: 70; 5: 150; 6: the given value; 7: 0 for pure black; others 255).
void image_apply_j2k_alpha(ImageBuffer *image, int mode, uint8_t mode6_alpha);
