/*
 * Turns a texture's 8-bit heights into RGBA maps and puts them in renderer texture slots at fixed
 * offsets from the texture index k. The entry points check index, pointer and size, then let the
 * bump_*_texels functions fill plain buffers. The normals come first, because both the normal-map
 * slot and the sun-lit copy are made from them; the blurred and horizon maps start from a blurred
 * copy of the heights instead. Finished texels go through make_slot, which can refuse a slot, so a
 * map may be computed and still not appear in the renderer.
 */
#include "scene/scene_bump_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/scene_record.h"

namespace {

// T[i] = sqrt(i / 255) x 50: the height of a byte value.
struct HeightTable {
    float t[256];
    HeightTable() {
        // The root stretches low heights: bytes 0 to 1 differ by about 3.1, bytes 254 to 255 by
        // about 0.1, and 255 gives 50.
        for (int32_t i = 0; i < 256; i++) t[i] = std::sqrt(static_cast<float>(i) / 255.0f) * 50.0f;
    }
};
// Filled during static initialisation, so a static initialiser in another source file could still
// see zeros here.
const HeightTable bump_height_table;

// The second % is needed because C++ keeps the sign of the dividend: wrap(-1, 8) is (-1 + 8) % 8 =
// 7. It also holds for steps longer than the map, as wrap(-7, 4) = 1. n must be positive.
int32_t wrap(int32_t v, int32_t n) { return ((v % n) + n) % n; }

// The lower bound keeps wrap from dividing by zero. At the upper bound width x height no longer
// fits 32 bits, which is why the products are taken in size_t.
bool valid_size(int32_t width, int32_t height) { return width > 0 && height > 0 && width <= 65536 && height <= 65536; }

// The renderer slot may be replaced, unless it holds a page of the bitmap
// font (which sits in the upper general slots).
bool slot_free_for_maps(const SceneRecord *scene, int32_t n) {
    const TextureManager *manager = scene->renderer ? scene->renderer->textures : nullptr;
    if (!manager)
        return false;
    // An empty entry or a missing table counts as free. n itself is not range-checked: it relies
    // on callers having passed k through valid_texture or the slot loop.
    const TextureSlot *slot = manager->table ? manager->table[n] : nullptr;
    if (slot && slot->group && std::strcmp(slot->group, "FONT") == 0) {
        log_message("scene", "texture slot %d holds a font page: its derived map is not made", n);
        return false;
    }
    return true;
}

void release_slot(SceneRecord *scene, int32_t n) {
    if (scene->renderer && scene->renderer->textures)
        tex_release_slot(scene->renderer->textures, n);
}

// A refused slot keeps its present texture, and the caller is not told.
void make_slot(SceneRecord *scene, int32_t n, const uint8_t *texels, int32_t width, int32_t height) {
    if (!slot_free_for_maps(scene, n))
        return;
    release_slot(scene, n);
    r3d_create_texture_sized(1, scene->renderer, n, width, height, texels, width, height);
}

// One texel buffer serves both maps, so the blurred map has to be handed to make_slot before
// bump_horizon_texels overwrites all four channels.
void blurred_maps(SceneRecord *scene, int32_t k, const uint8_t *heights, int32_t width, int32_t height) {
    const size_t count = static_cast<size_t>(width) * height;
    // The blur works in place, so it gets a copy: the caller's heights may be the scene's own map,
    // which later builds read again.
    std::vector<uint8_t> blurred(heights, heights + count);
    for (int32_t pass = 0; pass < 4; pass++) height_blur3x3(width, blurred.data(), height);
    std::vector<uint8_t> texels(count * 4);
    for (size_t i = 0; i < count; i++) {
        // 128, 128, 255 is what bump_normal_texels writes for level ground; the blurred height
        // travels in alpha.
        texels[4 * i] = 128;
        texels[4 * i + 1] = 128;
        texels[4 * i + 2] = 255;
        texels[4 * i + 3] = blurred[i];
    }
    make_slot(scene, k + SCENE_BLURRED_HEIGHT_OFFSET, texels.data(), width, height);
    bump_horizon_texels(blurred.data(), width, height, texels.data());
    make_slot(scene, k + SCENE_HORIZON_MAP_OFFSET, texels.data(), width, height);
}

void sunlit_copy(SceneRecord *scene, int32_t k, const uint8_t *normals, int32_t width, int32_t height,
                 bool variant_b) {
    const TextureImage &image = scene->textures[k];
    // Without a colour image there is nothing to light, and a copy already in the slot stays
    // there.
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return;
    const float sun[3] = {scene->sun_direction.x, scene->sun_direction.y, scene->sun_direction.z};
    std::vector<uint8_t> texels(static_cast<size_t>(image.width) * image.height * 4);
    // Both sizes are known to be positive here, so false can only mean a side above
    // SCENE_SUNLIT_MAX_SIDE.
    if (!bump_sunlit_texels(image.pixels, image.width, image.height, normals, width, height, sun,
                            scene->ambient_colour_a, variant_b, texels.data())) {
        log_message("scene", "texture %d is too large for its sun-lit copy (%d x %d)", k, image.width, image.height);
        return;
    }
    make_slot(scene, k + SCENE_SUNLIT_OFFSET, texels.data(), image.width, image.height);
}

bool valid_texture(int32_t k) { return k >= 0 && k < SCENE_IMAGE_SLOTS; }

}  // namespace

// Expects positive sizes and room for width x height x 4 bytes in out, which must not overlap
// heights, since neighbours are read while texels are written.
void bump_normal_texels(const uint8_t *heights, int32_t width, int32_t height, uint8_t *out) {
    const float *t = bump_height_table.t;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = heights + static_cast<size_t>(y) * width;
        const uint8_t *above = heights + static_cast<size_t>(wrap(y - 1, height)) * width;
        const uint8_t *below = heights + static_cast<size_t>(wrap(y + 1, height)) * width;
        for (int32_t x = 0; x < width; x++) {
            const uint8_t h = row[x];
            const float c = t[h];
            // All four differences are taken in the direction of rising x or y, so a steady slope
            // gives dr and dl the same sign and they add up instead of cancelling.
            const float dr = t[row[wrap(x + 1, width)]] - c;
            const float dl = c - t[row[wrap(x - 1, width)]];
            const float da = c - t[above[x]];
            const float db = t[below[x]] - c;
            // Each weight normalises the normal of one of the four quadrants around the texel. The
            // 0.64 is the square of the 0.8 used for nz, and it keeps the root above zero on level
            // ground.
            const float w1 = 1.0f / std::sqrt(da * da + dr * dr + 0.64f);
            const float w2 = 1.0f / std::sqrt(da * da + dl * dl + 0.64f);
            const float w3 = 1.0f / std::sqrt(db * db + dr * dr + 0.64f);
            const float w4 = 1.0f / std::sqrt(db * db + dl * dl + 0.64f);
            float nx = dr * w1 + dl * w2 + dr * w3 + dl * w4;
            float ny = da * w1 + da * w2 + db * w3 + db * w4;
            // On level ground each weight is 1 / 0.8 = 1.25, so nz is 0.8 x 5 = 4 and the normal
            // becomes (0, 0, 1) after scaling.
            float nz = 0.8f * (w1 + w2 + w3 + w4);
            const float inv = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
            nx *= inv, ny *= inv, nz *= inv;
            uint8_t *p = out + 4 * (static_cast<size_t>(y) * width + x);
            // Maps -1..1 to 1..255 with 0 at 128. The stored x and y point uphill;
            // bump_sunlit_texels turns them round when it decodes.
            p[0] = static_cast<uint8_t>(static_cast<int32_t>(nx * 127.0f + 128.0f));
            p[1] = static_cast<uint8_t>(static_cast<int32_t>(ny * 127.0f + 128.0f));
            p[2] = static_cast<uint8_t>(static_cast<int32_t>(nz * 127.0f + 128.0f));
            // Alpha holds the height less 32, stopping at 0: 40 gives 8, 31 gives 0. The test
            // avoids a wrap below zero.
            p[3] = h > 31 ? static_cast<uint8_t>(h - 32) : 0;
        }
    }
}

// The sample positions wrap around the map. Each row is read through a copy
// padded by 7 texels on both sides, and the rows k above and below are found
// once per row, so the inner loops index directly.
void bump_horizon_texels(const uint8_t *heights, int32_t width, int32_t height, uint8_t *out) {
    constexpr int32_t reach = 7;
    std::vector<float> level(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < level.size(); i++) level[i] = heights[i] / 255.0f;
    std::vector<float> padded(static_cast<size_t>(width) + 2 * reach);
    const float *below[reach + 1], *above[reach + 1];
    float run[reach + 1];
    // Distances use the same 1/255 unit as the heights, so one texel sideways equals one height
    // step. A rise of one step at k = 1 gives 1 / sqrt(2) = 0.707, stored as 180; an untouched g
    // of 1 is stored as 255.
    for (int32_t k = 1; k <= reach; k++) run[k] = k / 255.0f;
    // g falls as the ground k steps away rises above this texel by d.
    auto horizon = [&run](float g, int32_t k, float d) {
        return d > 0.0f ? std::min(g, run[k] / std::sqrt(run[k] * run[k] + d * d)) : g;
    };
    for (int32_t y = 0; y < height; y++) {
        const float *row = &level[static_cast<size_t>(y) * width];
        // Wrapping each index, not just copying the two ends, keeps the padding right for maps
        // narrower than 7 texels.
        for (int32_t i = 0; i < width + 2 * reach; i++) padded[i] = row[wrap(i - reach, width)];
        for (int32_t k = 1; k <= reach; k++) {
            below[k] = &level[static_cast<size_t>(wrap(y + k, height)) * width];
            above[k] = &level[static_cast<size_t>(wrap(y - k, height)) * width];
        }
        const float *centre = padded.data() + reach;
        for (int32_t x = 0; x < width; x++) {
            const float here = centre[x];
            float g[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            for (int32_t k = 1; k <= reach; k++) {
                g[0] = horizon(g[0], k, centre[x + k] - here);
                g[1] = horizon(g[1], k, below[k][x] - here);
                g[2] = horizon(g[2], k, centre[x - k] - here);
                g[3] = horizon(g[3], k, (above[k][x] - here) * -1.0f);
            }
            uint8_t *p = out + 4 * (static_cast<size_t>(y) * width + x);
            for (int32_t i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(static_cast<int32_t>(g[i] * 255.0f));
        }
    }
}

bool bump_sunlit_texels(const uint8_t *image, int32_t iw, int32_t ih, const uint8_t *normals, int32_t nw, int32_t nh,
                        const float sun[3], const float ambient[3], bool variant_b, uint8_t *out) {
    if (iw <= 0 || ih <= 0 || iw > SCENE_SUNLIT_MAX_SIDE || ih > SCENE_SUNLIT_MAX_SIDE || nw <= 0 || nh <= 0)
        return false;
    float e[3] = {-sun[0], -sun[2], sun[1] + 1.0f};
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (length > 0.0f)
        for (float &c : e) c /= length;
    // Normal-map column and row of every image column and row.
    std::vector<int32_t> column(iw), row(ih);
    // Image and normal map may differ in size, so each pixel takes a normal by scaled index,
    // rounded down: with iw = 256 and nw = 64, x = 128 gives 128 x 63 / 256 = 31.
    for (int32_t x = 0; x < iw; x++)
        column[x] = std::max(0, std::min(static_cast<int32_t>(static_cast<int64_t>(x) * (nw - 1) / iw), nw - 1));
    for (int32_t y = 0; y < ih; y++)
        row[y] = std::max(0, std::min(static_cast<int32_t>(static_cast<int64_t>(y) * (nh - 1) / ih), nh - 1));
    for (int32_t y = 0; y < ih; y++)
        for (int32_t x = 0; x < iw; x++) {
            const uint8_t *n = normals + 4 * (static_cast<size_t>(row[y]) * nw + column[x]);
            // Undoes the byte coding of bump_normal_texels with x and y negated. Bytes are
            // rounded, so the vector is brought back to unit length; 128, 128, 128 decodes to zero
            // and skips the division.
            float v[3] = {(128 - n[0]) / 127.0f, (128 - n[1]) / 127.0f, (n[2] - 128) / 127.0f};
            const float vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (vl > 0.0f)
                for (float &c : v) c /= vl;
            // The 1.1 gain reaches full light at a dot product of about 0.91; surfaces turned away
            // get 0.
            const float light = std::min(1.0f, std::max(0.0f, 1.1f * (v[0] * e[0] + v[1] * e[1] + v[2] * e[2])));
            // Light 0.5 leaves the image as it is, and more light brightens it up to double, with
            // the result capped at 1.
            const float k2 = 2.0f * light;
            const size_t at = 4 * (static_cast<size_t>(y) * iw + x);
            for (int32_t i = 0; i < 3; i++) {
                const float lit = std::min(image[at + i] / 255.0f * k2, 1.0f);
                int32_t byte;
                // With ambient 0.5 and lit 1, variant A gives 127 (127.5 cut off) and variant B
                // gives 128.
                if (variant_b)
                    byte = std::min(255, static_cast<int32_t>(std::min(ambient[i] * lit, 1.0f) * 256.0f));
                else
                    byte = static_cast<int32_t>(ambient[i] * lit * 255.0f);
                // Clamped before narrowing because ambient has no limit here: a value of 256 would
                // become 0 as a byte.
                out[at + i] = static_cast<uint8_t>(std::max(0, std::min(255, byte)));
            }
            out[at + 3] = variant_b ? 255 : image[at + 3];
        }
    return true;
}

// Sizes that fail valid_size leave the heights untouched. Note the argument order: the buffer
// stands between width and height.
void height_blur3x3(int32_t width, uint8_t *heights, int32_t height) {
    if (!valid_size(width, height))
        return;
    static const int32_t weight[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    // Results go to a second buffer, because later texels still need the unblurred values of their
    // neighbours.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            int32_t sum = 0;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t sx = x + dx, sy = y + dy;
                    // Skipped neighbours do not raise the weight of the others, so borders sink
                    // with each pass: a corner of an all-255 map becomes 9 x 255 >> 4 = 143.
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                        continue;
                    sum += weight[dy + 1][dx + 1] * heights[static_cast<size_t>(sy) * width + sx];
                }
            // The weights add up to 16, so the shifted sum cannot exceed 255.
            out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(sum >> 4);
        }
    std::memcpy(heights, out.data(), out.size());
}

void scene_build_bump_map(SceneRecord *scene, int32_t k, const uint8_t *heights, int32_t width, int32_t height) {
    if (scene->vertex_buffer_mode == 0 || !valid_texture(k) || !heights || !valid_size(width, height))
        return;
    std::vector<uint8_t> normals(static_cast<size_t>(width) * height * 4);
    bump_normal_texels(heights, width, height, normals.data());
    make_slot(scene, k + SCENE_NORMAL_MAP_OFFSET, normals.data(), width, height);
    // Uses the normals in memory, so the copy does not depend on the normal-map slot having been
    // accepted.
    if (scene->sunlit_textures)
        sunlit_copy(scene, k, normals.data(), width, height, false);
    if (scene->bump_mode) {
        blurred_maps(scene, k, heights, width, height);
    } else {
        release_slot(scene, k + SCENE_BLURRED_HEIGHT_OFFSET);
        release_slot(scene, k + SCENE_HORIZON_MAP_OFFSET);
    }
}

// Unlike scene_build_bump_map it does not look at vertex_buffer_mode. Both write the same sun-lit
// slot, so the later call decides which variant stays.
void scene_build_sunlit_texture(SceneRecord *scene, int32_t k, const uint8_t *heights, int32_t width,
                                int32_t height) {
    if (!valid_texture(k) || !heights || !valid_size(width, height))
        return;
    std::vector<uint8_t> normals(static_cast<size_t>(width) * height * 4);
    bump_normal_texels(heights, width, height, normals.data());
    if (scene->sunlit_textures)
        sunlit_copy(scene, k, normals.data(), width, height, true);
}

void scene_build_all_bump_maps(SceneRecord *scene) {
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
        const TextureImage &map = scene->textures[k + SCENE_HEIGHT_MAP_BASE];
        // A used entry without pixels or with a bad size is turned away by the checks in
        // scene_build_bump_map.
        if (map.used)
            scene_build_bump_map(scene, k, map.pixels, map.width, map.height);
    }
}

void scene_ensure_bump_map(SceneRecord *scene, int32_t k) {
    if (!valid_texture(k))
        return;
    TextureImage &map = scene->textures[k + SCENE_HEIGHT_MAP_BASE];
    if (map.used)
        return;
    // An unused entry may still own pixels. They are freed here, so buffers stored in this field
    // must come from malloc or calloc.
    free(map.pixels);
    map.pixels = static_cast<uint8_t *>(calloc(16 * 16, 1));
    // On failure pixels is null and used stays 0, so a later call tries again.
    if (!map.pixels)
        return;
    // Stays set even if the build makes no maps, for example with vertex_buffer_mode 0; further
    // calls then return early, and scene_build_all_bump_maps picks the entry up.
    map.used = 1;
    map.width = map.height = 16;
    scene_build_bump_map(scene, k, map.pixels, 16, 16);
}
