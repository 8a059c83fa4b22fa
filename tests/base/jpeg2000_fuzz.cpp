// libFuzzer target for the JPEG 2000 glue: any bytes are searched for a code
// stream and decoded through OpenJPEG, as scene textures are, or read as a
// JP2 file with its header boxes. Seeds are small images of one to four
// components encoded by the engine's own encoder, lossless and lossy, and JP2
// files with sYCC colours, a palette, signed samples, a tile-part coding
// style, and precincts and layers of its own.
#include <cstdlib>

#include "base/jpeg2000.h"
#include "base/log.h"
#include "support/fuzz_seeds.h"
#include "tests/base/jpeg2000_fixtures.h"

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
    using j2k_fixture::Component;
    auto sample = [](int c, int x, int y) { return (x * 37 + y * 11 + c * 70) % 256; };
    const std::vector<Component> sycc = {{8, false, 1, 1}, {8, false, 2, 2}, {8, false, 2, 2}};
    const j2k_fixture::Bytes indices = j2k_fixture::encode(OPJ_CODEC_J2K, 6, 5, {{8, false, 1, 1}}, OPJ_CLRSPC_GRAY,
                                                           [](int, int x, int y) { return (x + y) % 3; });
    return {encoded(8, 8, false, false, 100), encoded(5, 3, true, false, 100), encoded(16, 9, false, true, 30),
            encoded(1, 1, false, false, 50),
            j2k_fixture::encode(OPJ_CODEC_JP2, 7, 5, sycc, OPJ_CLRSPC_SYCC, sample),
            j2k_fixture::encode(OPJ_CODEC_J2K, 9, 2, {{4, true, 1, 1}, {4, true, 1, 1}, {4, true, 1, 1}},
                                OPJ_CLRSPC_SRGB, [](int c, int x, int) { return (x + c) % 16 - 8; }),
            j2k_fixture::jp2_around(indices, 6, 5, {0xFF0000, 0x00FF00, 0x0000FF}, true),
            j2k_fixture::main_header(40, 30, 16, 16, 2, 10, 6), j2k_fixture::precinct_header(64, 5, 2, 3)};
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageBuffer image;
    j2kimg_decode_memory(size, data, &image);
    free(image.pixels);
    return 0;
}
