/*
 * Loads an image by its name without extension, trying .png, then .jp2, then .j2k. The requested
 * alpha reaches the decoders through two globals, set just before decoding and put back to 255
 * afterwards.
 */
#include "base/image_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/image_alpha.h"
#include "base/jpeg2000.h"
#include "base/png.h"

namespace {

// Cuts at the last dot, so "sky.tga" becomes "sky" and the extension given does not decide the
// format.
std::string base_name_of(const char *path)
{
    std::string name = path ? path : "";
    const size_t dot = name.rfind('.');
    // A leading '.' (a relative "./x" or a hidden name) is not an extension.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

bool file_opens(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

bool draw_load_image_file(const char *path, ImageBuffer *image, int flags)
{
    return draw_load_image_file_alpha(path, image, flags, 255);
}

bool draw_load_image_file_alpha(const char *path, ImageBuffer *image, int flags, uint8_t alpha)
{
    image_alpha = alpha;
    j2kimg_alpha_value = alpha;
    const std::string base = base_name_of(path);
    ImageBuffer read;
    bool decoded = false;
    // The first file that opens is the only one decoded; if that fails, the other formats are not
    // tried.
    if (file_opens(base + ".png"))
        decoded = png_read_file((base + ".png").c_str(), &read, flags);
    else if (file_opens(base + ".jp2"))
        decoded = j2kimg_decode_file((base + ".jp2").c_str(), &read, flags);
    else if (file_opens(base + ".j2k"))
        decoded = j2kimg_decode_file((base + ".j2k").c_str(), &read, flags);
    // Reset on success and failure alike, so this alpha does not carry over to later loads.
    image_alpha = 255;
    j2kimg_alpha_value = 255;
    if (!decoded) {
        // A damaged file may still have handed over what it decoded.
        std::free(read.pixels);
        // The caller's image is still untouched here, because decoding went into a local buffer.
        return false;
    }
    *image = read;
    return true;
}
