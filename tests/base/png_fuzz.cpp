// libFuzzer target for the PNG reader: any bytes are decoded from memory, once
// as they are and once with every chunk's CRC made right, so that mutations
// reach the image data past the checks. The seeds come from the engine's own
// writer.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/file_reader.h"
#include "base/png.h"
#include "support/fuzz_seeds.h"

static std::vector<uint8_t> written_png(int32_t width, int32_t height, bool grey) {
    std::vector<uint8_t> pixels((size_t)width * height * (grey ? 1 : 4));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 37 + i / 7);
    ImageBuffer image;
    image.pixels = pixels.data();
    image.width = width;
    image.height = height;
    image.grey = grey ? 1 : 0;
    std::string path =
        (std::filesystem::temp_directory_path() / ("brimholt_png_seed_" + std::to_string(getpid()) + ".png")).string();
    std::vector<uint8_t> bytes;
    if (png_write_rgb(path.c_str(), &image))
        file_read_all(path.c_str(), &bytes);
    std::remove(path.c_str());
    return bytes;
}

static FuzzSeeds make_seeds() { return {written_png(1, 1, false), written_png(13, 5, false), written_png(9, 17, true)}; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    png_crc_table_init();
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

static uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

static void fix_crcs(std::vector<uint8_t> *file) {
    uint8_t *d = file->data();
    size_t at = 8;
    while (file->size() - at >= 12) {
        uint32_t length = be32(d + at);
        if (length > file->size() - at - 12)
            break;
        uint32_t crc = png_crc32(d + at + 4, (size_t)length + 4);
        for (int i = 0; i < 4; i++)
            d[at + 8 + length + (size_t)i] = (uint8_t)(crc >> (24 - 8 * i));
        at += 12 + (size_t)length;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A header of a few bytes can ask for an image of 2^26 pixels, which the
    // reader must then fill (with zeros when the data is missing): seconds of
    // work in this build that find nothing new, so such headers are skipped.
    if (size >= 24 && (uint64_t)be32(data + 16) * be32(data + 20) > ((uint64_t)1 << 20))
        return 0;
    ImageBuffer image;
    png_read_memory(data, size, &image);
    free(image.pixels);
    if (size < 8)
        return 0;
    std::vector<uint8_t> fixed(data, data + size);
    fix_crcs(&fixed);
    ImageBuffer again;
    png_read_memory(fixed.data(), fixed.size(), &again);
    free(again.pixels);
    return 0;
}
