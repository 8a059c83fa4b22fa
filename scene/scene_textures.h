// The scene's texture slots: decoded images in slots 0-127, their one-byte
// height maps in slots 256-383, the renderer texture slots derived from them,
// and the swap file that parks the pixels on disk between uses.
#pragma once
#include <cstdint>

constexpr int32_t SCENE_TEXTURE_SLOTS = 512;
constexpr int32_t SCENE_IMAGE_SLOTS = 128;      // slots 0-127: RGBA images
constexpr int32_t SCENE_HEIGHT_MAP_BASE = 256;  // slot i + 256: height map of image i
constexpr int32_t SCENE_HIGHLIGHT_OFFSET = 512; // renderer slot i + 512: highlight of image i
constexpr int32_t SCENE_SUNLIT_OFFSET = 640;    // renderer slot i + 640: sun-lit copy of image i

struct TextureImage {
    int32_t used;
    uint8_t *png_data;          // malloc'd PNG file bytes as stored in the scene file
    uint8_t *j2k_data;          // malloc'd JPEG 2000 code stream as stored
    int32_t png_size;
    int32_t j2k_size;
    uint8_t *pixels;            // malloc'd: 4 bytes per pixel in slots 0-127, 1 in 256-383
    int32_t width;
    int32_t height;
    uint8_t quality;
    uint8_t flags;
    uint16_t tag;
    int32_t has_alpha;
    int32_t kind;
    char *source_name;
    uint8_t *source_file_data;
    int32_t source_file_size;
    uint8_t *derived_pixels;
    uint8_t state;
};

struct SceneRecord;

// A texture number of a face names an image slot only inside 0-127; any other
// number is treated as an unused slot. Null for those.
TextureImage *scene_texture_lookup(SceneRecord *scene, int32_t texture);

// Direction 0 writes the used slots' pixels to `swap_path` and frees them;
// any other direction reads them back and deletes the file. 0, or -1 on
// failure (see the implementation for what each failure leaves). A swap out
// that fails keeps the pixels in memory and says so once per path until one
// succeeds; reading back while the pixels are in memory leaves them and the
// file alone.
int32_t scene_texture_swap(int32_t direction, SceneRecord *scene);

// Takes over an RGBA image as the slot's pixels and uploads it (renderer slot
// `slot`) and its highlight (slot + 512).
void scene_upload_texture_pair(SceneRecord *scene, int32_t slot, uint8_t *pixels, int32_t width, int32_t height);

// The highlight of an RGBA image: a colour byte of 255 stays 255, any other
// becomes 0; alpha is copied. New malloc'd buffer, null when out of memory.
uint8_t *scene_highlight_pixels(const uint8_t *pixels, int32_t width, int32_t height);

// Releases image slot `slot`, its height map and their renderer textures.
void scene_release_texture_slot(SceneRecord *scene, int32_t slot);

// Trims load-time data after a load and swaps the pixels out when a swap file
// is set up.
void scene_release_textures(SceneRecord *scene);

// A fresh width x height buffer of the alpha bytes of an RGBA image.
uint8_t *texture_alpha_channel(int32_t *out_width, int32_t *out_height, int32_t width, const uint8_t *pixels,
                               int32_t height);

// Frees every buffer a slot owns and zeroes it (the slot reads as unused).
void scene_texture_slot_clear(TextureImage *image);
