// libFuzzer target for the JPEG 2000 glue: any bytes are searched for a code
// stream and decoded through OpenJPEG, as scene textures are. Seeds are small
// images of one to four components encoded by the engine's own encoder,
// lossless and lossy.
#include <cstdlib>

#include "base/jpeg2000.h"
#include "support/fuzz_seeds.h"

static std::vector<uint8_t> encoded(int32_t width, int32_t height, bool grey, bool alpha, int quality) {
    std::vector<uint8_t> pixels((size_t)width * height * (grey ? 1 : 4));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 29 + (i / 5) * 3);
    ImageBuffer image;
    image.pixels = pixels.data();
    image.width = width;
    image.height = height;
    image.grey = grey ? 1 : 0;
    image.has_alpha = alpha ? 1 : 0;
    size_t length = 0;
    uint8_t *stream = j2kimg_encode(&image, quality, &length);
    std::vector<uint8_t> bytes(stream, stream + (stream ? length : 0));
    free(stream);
    return bytes;
}

static FuzzSeeds make_seeds() {
    return {encoded(8, 8, false, false, 100), encoded(5, 3, true, false, 100), encoded(16, 9, false, true, 30),
            encoded(1, 1, false, false, 50)};
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageBuffer image;
    j2kimg_decode_memory(size, data, &image);
    free(image.pixels);
    return 0;
}
