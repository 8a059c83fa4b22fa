// Texture slots: the highlight upload, the slot releases, the trimming after a
// load and the swap file that parks the pixels on disk.
//
// Swap file: one record per used image slot i in increasing order, without a
// header: int32 i, int32 width, int32 height, width x height x 4 bytes, then
// the height map's int32 width, int32 height and width x height bytes. A slot
// without pixels is written as 0 x 0.
#include "scene/scene_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/text_helpers.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/scene_record.h"

namespace {

constexpr int32_t kMaxSide = 16384;

bool write_i32(FILE *file, int32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return fwrite(b, 1, 4, file) == 4;
}

bool write_image(FILE *file, const TextureImage &image, size_t bytes_per_pixel) {
    bool has = image.pixels && image.width > 0 && image.height > 0;
    int32_t width = has ? image.width : 0;
    int32_t height = has ? image.height : 0;
    if (!write_i32(file, width) || !write_i32(file, height)) return false;
    size_t n = size_t(width) * size_t(height) * bytes_per_pixel;
    return n == 0 || fwrite(image.pixels, 1, n, file) == n;
}

void free_pixels(TextureImage *image) {
    free(image->pixels);
    image->pixels = nullptr;
}

// The swap file whose failure was last told: every load tries the file again,
// and a folder that cannot take it is named once, until a swap out succeeds.
std::string swap_failure_told;

void tell_swap_failure(const SceneRecord *s, const char *what) {
    if (swap_failure_told == s->swap_path) return;
    swap_failure_told = s->swap_path;
    log_message("scene", "cannot %s the swap file %s; textures stay in memory", what, s->swap_path);
}

int32_t swap_out(SceneRecord *s) {
    if (s->swap_state == 0) return 0;  // the pixels are in the file already
    FILE *file = fopen(s->swap_path, "wb");
    if (!file) {
        tell_swap_failure(s, "create");
        return -1;
    }
    bool ok = true;
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS && ok; i++) {
        if (!s->textures[i].used) continue;
        ok = write_i32(file, i) && write_image(file, s->textures[i], 4) &&
             write_image(file, s->textures[i + SCENE_HEIGHT_MAP_BASE], 1);
    }
    if (fclose(file) != 0) ok = false;
    if (!ok) {
        tell_swap_failure(s, "write");
        remove(s->swap_path);
        return -1;
    }
    swap_failure_told.clear();
    // Only a complete file may take the pixels' place.
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS; i++) {
        if (!s->textures[i].used) continue;
        free_pixels(&s->textures[i]);
        free_pixels(&s->textures[i + SCENE_HEIGHT_MAP_BASE]);
    }
    s->swap_state = 0;
    return 0;
}

bool read_i32(FILE *file, int32_t *out) {
    uint8_t b[4];
    if (fread(b, 1, 4, file) != 4) return false;
    *out = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

// Reads one image of the record into the slot; false when the sizes are out
// of range, do not fit what is left of the file, or the read falls short.
bool read_image(FILE *file, long *left, TextureImage *image, size_t bytes_per_pixel) {
    int32_t width = 0, height = 0;
    if (*left < 8 || !read_i32(file, &width) || !read_i32(file, &height)) return false;
    *left -= 8;
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return false;
    size_t n = size_t(width) * size_t(height) * bytes_per_pixel;
    if (n > size_t(*left)) return false;
    free_pixels(image);
    image->width = width;
    image->height = height;
    if (n == 0) return true;
    uint8_t *pixels = static_cast<uint8_t *>(malloc(n));
    if (!pixels || fread(pixels, 1, n, file) != n) {
        free(pixels);
        return false;
    }
    image->pixels = pixels;
    *left -= long(n);
    return true;
}

int32_t swap_in(SceneRecord *s) {
    // Pixels that never left (their swap out failed) stay as they are: a file
    // at the path is not theirs, but one an earlier run left behind.
    if (s->swap_state == 1) return 0;
    FILE *file = fopen(s->swap_path, "rb");
    if (!file) {
        log_message("scene", "cannot open the swap file %s", s->swap_path);
        return -1;
    }
    long left = 0;
    if (fseek(file, 0, SEEK_END) == 0) left = ftell(file);
    if (left < 0 || fseek(file, 0, SEEK_SET) != 0) left = 0;
    bool ok = true;
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS && ok; i++) {
        if (!s->textures[i].used) continue;
        int32_t slot = -1;
        ok = left >= 4 && read_i32(file, &slot) && slot == i;
        if (ok) left -= 4;
        ok = ok && read_image(file, &left, &s->textures[i], 4) &&
             read_image(file, &left, &s->textures[i + SCENE_HEIGHT_MAP_BASE], 1);
        if (!ok) log_message("scene", "swap file %s: record of texture slot %d is missing or damaged", s->swap_path, i);
    }
    fclose(file);
    if (!ok) return -1;  // the file still holds the pixels: keep it
    remove(s->swap_path);
    s->swap_state = 1;
    return 0;
}

void release_renderer_slot(SceneRecord *s, int32_t n) {
    if (s->renderer && s->renderer->textures) tex_release_slot(s->renderer->textures, n);
}

}  // namespace

TextureImage *scene_texture_lookup(SceneRecord *s, int32_t texture) {
    if (texture < 0 || texture >= SCENE_IMAGE_SLOTS) return nullptr;
    return &s->textures[texture];
}

int32_t scene_texture_swap(int32_t direction, SceneRecord *s) {
    if (s->swap_path[0] == '\0') return -1;
    if (s->swap_mode == 0) return 0;
    return direction == 0 ? swap_out(s) : swap_in(s);
}

uint8_t *scene_highlight_pixels(const uint8_t *pixels, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    size_t n = size_t(width) * size_t(height);
    uint8_t *out = static_cast<uint8_t *>(malloc(n * 4));
    if (!out) return nullptr;
    for (size_t p = 0; p < n * 4; p += 4) {
        for (int c = 0; c < 3; c++) out[p + c] = pixels[p + c] == 255 ? 255 : 0;
        out[p + 3] = pixels[p + 3];
    }
    return out;
}

void scene_upload_texture_pair(SceneRecord *s, int32_t slot, uint8_t *pixels, int32_t width, int32_t height) {
    if (slot < 0 || slot >= SCENE_IMAGE_SLOTS) {
        log_message("scene", "texture slot %d is outside 0-127", slot);
        free(pixels);
        return;
    }
    TextureImage *image = &s->textures[slot];
    if (image->pixels != pixels) free(image->pixels);
    image->used = 1;
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    if (!s->renderer) return;
    r3d_create_texture_sized(1, s->renderer, slot, width, height, pixels, width, height);
    uint8_t *highlight = scene_highlight_pixels(pixels, width, height);
    if (!highlight) {
        log_message("scene", "no memory for the highlight of texture %d", slot);
        return;
    }
    r3d_create_texture_sized(0, s->renderer, slot + SCENE_HIGHLIGHT_OFFSET, width, height, highlight, width, height);
    free(highlight);
}

void scene_release_texture_slot(SceneRecord *s, int32_t slot) {
    if (slot < 0 || slot >= SCENE_IMAGE_SLOTS) return;
    TextureImage *image = &s->textures[slot];
    if (image->used) {
        free(image->png_data);
        free(image->source_file_data);
        free(image->j2k_data);
        free(image->source_name);
        image->png_data = image->j2k_data = image->source_file_data = nullptr;
        image->source_name = nullptr;
        image->png_size = image->j2k_size = image->source_file_size = 0;
        // With the swap mode on, a slot that is no longer used will never be
        // swapped out again, so its in-memory pixels go now.
        free_pixels(image);
        image->used = 0;
        image->state = 0;
        release_renderer_slot(s, slot);
        release_renderer_slot(s, slot + SCENE_HIGHLIGHT_OFFSET);
        if (s->sunlit_textures) release_renderer_slot(s, slot + SCENE_SUNLIT_OFFSET);
        free(image->derived_pixels);
        image->derived_pixels = nullptr;
    }
    TextureImage *heights = &s->textures[slot + SCENE_HEIGHT_MAP_BASE];
    if (heights->used) {
        free_pixels(heights);
        heights->used = 0;
        release_renderer_slot(s, slot + 128);
        release_renderer_slot(s, slot + 256);
        release_renderer_slot(s, slot + 384);
    }
}

void scene_release_textures(SceneRecord *s) {
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS; i++) {
        TextureImage *image = &s->textures[i];
        if (!image->used) continue;
        free(image->png_data);
        free(image->j2k_data);
        free(image->derived_pixels);
        image->png_data = image->j2k_data = image->derived_pixels = nullptr;
        image->png_size = image->j2k_size = 0;
        image->state = 0;
        // With the swap mode on the swap-out below writes the pixels.
        if (!s->swap_mode) {
            free_pixels(image);
            free_pixels(&s->textures[i + SCENE_HEIGHT_MAP_BASE]);
        }
    }
    for (int32_t i = 0; i < s->first_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *object = s->first_set[i];
        if (object) object->class_id = text_has_substring("UNDERWATER", object->name) ? 1 : 0;
        mesh_destroy(s->first_split[i]);
        s->first_split[i] = nullptr;
    }
    if (s->swap_path[0] != '\0' && s->swap_state == 1) scene_texture_swap(0, s);
}

uint8_t *texture_alpha_channel(int32_t *out_width, int32_t *out_height, int32_t width, const uint8_t *pixels,
                               int32_t height) {
    *out_width = width;
    *out_height = height;
    if (width <= 0 || height <= 0) return nullptr;
    size_t n = size_t(width) * size_t(height);
    uint8_t *alpha = static_cast<uint8_t *>(malloc(n));
    if (!alpha) return nullptr;
    for (size_t p = 0; p < n; p++) alpha[p] = pixels[p * 4 + 3];
    return alpha;
}

void scene_texture_slot_clear(TextureImage *image) {
    free(image->png_data);
    free(image->j2k_data);
    free(image->pixels);
    free(image->source_name);
    free(image->source_file_data);
    free(image->derived_pixels);
    memset(image, 0, sizeof *image);
}
