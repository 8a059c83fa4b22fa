// Full-screen pictures: a screen-sized RGB copy resampled from the picture
// file, cut into 256 x 256 tile textures, drawn with a fade and advanced
// through its show.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/app_state.h"
#include "base/image_buffer.h"
#include "base/image_files.h"
#include "gamerender/screens.h"
#include "render/batch2d.h"
#include "render/render_states.h"
#include "render/texture_manager.h"

// Turns a picture file into a timed full-screen show. Loading fills an RGB buffer of the
// renderer's size, the first draw cuts it into tile textures, and each draw then adds the tiles as
// quads, moves the time on and returns 1 once the show is over. Tile slots are worked out from the
// renderer's size and screen_tile_base both when made and when released, so neither may change in
// between. The end of a show frees the textures only; screen_image_release also frees the buffer.
RendererState *screen_image_renderer = &renderer_state;
int32_t screen_tile_base = 900;
// Multiplies the fade's alpha, so it caps the opacity of the whole picture.
float screen_tile_alpha = 1.0f;
uint8_t screen_tiles_shown = 0;
// Cleared on each draw and set only in a draw that is held back for the user's confirmation.
uint8_t screen_image_waiting = 0;

namespace {

// The picture's used width in the source, as a share of the source width.
constexpr float USED_WIDTH_SHARE = 0.78125f;
constexpr int32_t KEY_ENTER = 13, KEY_ESCAPE = 27;

RendererState *renderer() { return screen_image_renderer ? screen_image_renderer : &renderer_state; }

// Rows lie SCREEN_TILE_ROW slots apart: with base 900, column 2 of row 1 is slot 902 +
// SCREEN_TILE_ROW.
int32_t tile_slot(int32_t column, int32_t row) { return screen_tile_base + SCREEN_TILE_ROW * row + column; }

void release_tiles(ScreenImage *image) {
    RendererState *r = renderer();
    int32_t columns, rows;
    screen_tile_grid(r->width, r->height, &columns, &rows);
    // Without a texture table there is nothing to release, but the flags are still cleared, so a
    // later draw makes the tiles afresh.
    if (r->textures)
        for (int32_t row = 0; row < rows; row++)
            for (int32_t column = 0; column < columns; column++)
                tex_release_slot(r->textures, tile_slot(column, row));
    image->tiles_made = 0;
    screen_tiles_shown = 0;
}

}  // namespace

void screen_resample_picture(const uint8_t *rgba, int32_t sw, int32_t sh, uint8_t *rgb, int32_t width, int32_t height,
                             float aspect) {
    if (!rgb || width <= 0 || height <= 0)
        return;
    // A missing source gives a black picture, so the output is filled whenever it has a size.
    if (!rgba || sw <= 0 || sh <= 0) {
        memset(rgb, 0, (size_t)width * height * 3);
        return;
    }
    // The used part is centred in the source. A width of 1024 with aspect 1 uses 800 columns
    // starting at 112; with aspect 1.5 the 1200 is held to 1024 and starts at 0.
    const float used = std::min((float)sw * USED_WIDTH_SHARE * aspect, (float)sw);
    const float first = ((float)sw - used) / 2.0f;
    auto at = [&](int32_t row, int32_t column, int k) {
        return (float)rgba[((size_t)row * sw + column) * 4 + k];
    };
    for (int32_t i = 0; i < height; i++) {
        const float ry = (float)i * (float)sh / (float)height;
        const int32_t r0 = std::min((int32_t)ry, sh - 1);
        // The last source row is only interpolated across.
        const int32_t r1 = std::min(r0 + 1, sh - 1);
        const float fy = r0 == sh - 1 ? 0.0f : ry - (float)r0;
        for (int32_t j = 0; j < width; j++) {
            const float rx = first + (float)j * used / (float)width;
            const int32_t c0 = std::min(std::max((int32_t)rx, 0), sw - 1);
            const int32_t c1 = std::min(c0 + 1, sw - 1);
            // From output column used - 1 on the copy takes the left column only,
            // as the game's pictures were always made.
            const float fx = (float)j >= used - 1.0f ? 0.0f : rx - (float)c0;
            uint8_t *out = rgb + ((size_t)i * width + j) * 3;
            for (int k = 0; k < 3; k++) {
                // Blends across the two rows first and then between them: 100 and 200 with fx =
                // 0.25 give 125. The final cast drops the fraction, and the source's fourth byte
                // is never read.
                const float top = at(r0, c0, k) * (1.0f - fx) + at(r0, c1, k) * fx;
                const float bottom = at(r1, c0, k) * (1.0f - fx) + at(r1, c1, k) * fx;
                out[k] = (uint8_t)(top * (1.0f - fy) + bottom * fy);
            }
        }
    }
}

void draw_load_screen_image(ScreenImage *image, const char *name) {
    if (!image)
        return;
    RendererState *r = renderer();
    const int32_t width = std::max(r->width, 0), height = std::max(r->height, 0);
    // Allows the same image to be loaded again, provided pixels is null or came from new[].
    delete[] image->pixels;
    // Zero-filled, so the picture stays black when load_mode is nonzero or the file cannot be
    // read.
    image->pixels = new uint8_t[(size_t)width * height * 3]();
    if (image->load_mode != 0)
        return;
    // Zeroed first, so that free() gets a null pointer if loading fails before a buffer is made.
    ImageBuffer picture{};
    // A grey picture comes with a byte a pixel; the resampling reads four.
    if (!draw_load_image_file(name, &picture, 0) || !image_widen_grey(&picture)) {
        free(picture.pixels);
        return;
    }
    screen_resample_picture(picture.pixels, picture.width, picture.height, image->pixels, width, height,
                            display_scale);
    free(picture.pixels);
}

void screen_tile_grid(int32_t width, int32_t height, int32_t *columns, int32_t *rows) {
    // An unusable size gives an empty grid: no tile is made, drawn or released, yet the show's
    // time still runs.
    if (width <= 0 || height <= 0 || width > SCREEN_MAX_WIDTH) {
        *columns = *rows = 0;
        return;
    }
    *columns = (width + SCREEN_TILE_EDGE - 1) / SCREEN_TILE_EDGE;
    *rows = std::min<int32_t>((height + SCREEN_TILE_EDGE - 1) / SCREEN_TILE_EDGE, SCREEN_TILE_ROW);
}

void draw_make_image_tile(int32_t width, int32_t column, int32_t row, const uint8_t *pixels, int32_t height) {
    RendererState *r = renderer();
    // Starts as zeros, so the part of an edge tile beyond the picture is black and the fourth byte
    // of each pixel stays 0.
    std::vector<uint8_t> tile((size_t)SCREEN_TILE_EDGE * SCREEN_TILE_EDGE * 4, 0);
    const int32_t x0 = SCREEN_TILE_EDGE * column, y0 = SCREEN_TILE_EDGE * row;
    // Cuts the last column and row to what remains: at a width of 800, column 3 starts at 768 and
    // copies 32 pixels.
    const int32_t w = std::min<int32_t>(SCREEN_TILE_EDGE, width - x0);
    const int32_t h = std::min<int32_t>(SCREEN_TILE_EDGE, height - y0);
    if (pixels)
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const uint8_t *in = pixels + ((size_t)(y0 + y) * width + x0 + x) * 3;
                uint8_t *out = &tile[((size_t)y * SCREEN_TILE_EDGE + x) * 4];
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            }
    r3d_set_state(r, R3D_STATE_OPTIONS, R3D_OPTIONS_KEEP_PIXELS_ON);
    r3d_set_state(r, R3D_STATE_OPTIONS, R3D_OPTIONS_W_ON);
    r3d_create_texture(SCREEN_TILE_EDGE, r, tile_slot(column, row), tile.data(), SCREEN_TILE_EDGE, 0);
    // Both options stay on until switched off, so they are cleared before another texture is made.
    r3d_set_state(r, R3D_STATE_OPTIONS, R3D_OPTIONS_W_OFF);
    r3d_set_state(r, R3D_STATE_OPTIONS, R3D_OPTIONS_KEEP_PIXELS_OFF);
}

int32_t game_draw_tiled_image(ScreenImage *image) {
    if (!image)
        return 1;
    RendererState *r = renderer();
    int32_t columns, rows;
    screen_tile_grid(r->width, r->height, &columns, &rows);
    if (!image->tiles_made) {
        screen_tiles_shown = 1;
        for (int32_t row = 0; row < rows; row++)
            for (int32_t column = 0; column < columns; column++)
                draw_make_image_tile(r->width, column, row, image->pixels, r->height);
        image->tiles_made = 1;
    }
    const float t = image->time;
    // Brightness rises over the first second, holds at 1 until 2, then falls to 0 at 3: 0.25 gives
    // 0.25 and 2.5 gives 0.5.
    const float level = t > 2.0f ? 3.0f - t : std::min(1.0f, t);
    float alpha = screen_tile_alpha;
    // Alpha rises over the first 1.5, so 0.75 gives half. After that it falls only for a confirmed
    // picture: 2.25 gives half and 3 gives zero.
    if (t > 1.5f && image->confirmed)
        alpha = (1.0f - (t - 1.5f) * 0.6666667f) * screen_tile_alpha;
    else if (t < 1.5f)
        alpha = t * 0.6666667f * screen_tile_alpha;
    for (int32_t row = 0; row < rows; row++)
        for (int32_t column = 0; column < columns; column++) {
            r3d_bind_texture(r, tile_slot(column, row));
            r3d_quad_add(r, (float)(SCREEN_TILE_EDGE * column), (float)(SCREEN_TILE_EDGE * row),
                         (float)SCREEN_TILE_EDGE, (float)SCREEN_TILE_EDGE, 0.0f, 0.0f, 1.0f, 1.0f, level, level,
                         level, alpha);
        }
    // The quads must be drawn before the code below can release the textures they use.
    r3d_quad_flush(r);

    screen_image_waiting = 0;
    if (image->show_mode == SCREEN_SHOW_WAIT) {
        // Time stands still past 1.5 until a click or Enter. The confirming draw also returns 0
        // without advancing, so the fade starts with the next one.
        if (image->time > 1.5f && !image->confirmed) {
            if (mouse_left == 1)
                image->confirmed = 1;
            // Reset on each waiting draw, so one click is not counted twice.
            mouse_left = -1;
            if (key_states[KEY_ENTER] == 1) {
                image->confirmed = 1;
                key_states[KEY_ENTER] = 0;
            }
            screen_image_waiting = 1;
            return 0;
        }
        image->time += image->step;
    } else {
        image->time += image->step;
        // Mode 1 ends at full brightness, with no fade-out.
        if (image->show_mode == 1 && image->time > 1.1f) {
            release_tiles(image);
            return 1;
        }
        if (image->show_mode == 2 && image->time > 3.0f) {
            image->time = 3.0f;
            release_tiles(image);
            return 1;
        }
        if (image->show_mode != 1 && image->show_mode != 2) {
            if (key_states[KEY_ESCAPE]) {
                key_states[KEY_ESCAPE] = 0;
                // Jumps to the point of the fade-out with the same brightness: from 0.4 to 2.6,
                // where 3 - 2.6 is again 0.4, and from 1.5 to 2.0.
                image->time = 3.0f - std::min(image->time, 1.0f);
            }
            if (image->time >= 1.0f && image->time < 2.0f)
                Sleep(5);
        }
    }
    if (image->time >= 3.0f) {
        image->time = 3.0f;
        release_tiles(image);
        return 1;
    }
    return 0;
}

void screen_image_release(ScreenImage *image) {
    if (!image)
        return;
    // Tiles go first, while tiles_made still tells that they exist. Nulling the pointer afterwards
    // makes a second call harmless.
    if (image->tiles_made)
        release_tiles(image);
    delete[] image->pixels;
    image->pixels = nullptr;
}
