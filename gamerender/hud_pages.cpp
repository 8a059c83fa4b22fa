/*
 * Lays out and draws two pages from text, flat quads and small models. Both take their grid and
 * margins from hud_layout and start with the same background picture. The inventory mixes 2D and
 * 3D: queued quads are flushed before the view or the viewport changes, and each cell model puts
 * the full viewport back for the text that follows. Sizes derive from the screen, while centring
 * uses the width of the current render target.
 */
#include "gamerender/hud_pages.h"

#include <cmath>

#include "base/matrix.h"
#include "base/text_format.h"
#include "characters/character_instance.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/texture_slots.h"
#include "world/level_state.h"

namespace {

struct Colour {
    float r, g, b;
};
constexpr Colour LABEL = {1.0f, 0.85f, 0.3f};
constexpr Colour VALUE = {0.3f, 0.85f, 1.0f};

// An off-screen target reports its own size; one with an unknown index or no recorded size falls
// back to the screen width.
int32_t target_width(const RendererState *r) {
    if (r->target == R3D_TARGET_BACK_BUFFER)
        return r->width;
    const int32_t index = r->target - R3D_TARGET_FIRST;
    if (index >= 0 && index < R3D_MAX_TARGETS && r->target_sizes[index] > 0)
        return r->target_sizes[index];
    return r->width;
}

int32_t target_height(const RendererState *r) {
    // Off-screen targets have a single size and count as square: one of 512 is 512 wide and 512
    // high.
    return r->target == R3D_TARGET_BACK_BUFFER ? r->height : target_width(r);
}

// The picture with two soft black shadows under it.
void draw_page_picture(RendererState *r) {
    const float w = (float)target_width(r), h = (float)target_height(r);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    r3d_bind_texture(r, TEX_SLOT_PARCHMENT_LARGE);
    // The shadows go first so that the picture lies over them. Where both overlap, the background
    // keeps 0.75 * 0.75, about 56 percent.
    r3d_quad_add(r, 3.0f, 3.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f);
    r3d_quad_add(r, 5.0f, 5.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f);
    r3d_quad_add(r, 0.0f, 0.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
}

void text(float x, float y, const char *t, float scale, Colour c) {
    // Positions are cut to whole pixels, so 100.9 draws at 100.
    font_draw_text(&bitmap_font, (int32_t)x, (int32_t)y, t, scale, c.r, c.g, c.b);
}

float text_width(const char *t, float scale) { return (float)font_text_width(&bitmap_font, t) * scale; }

// A label at the bag's left edge and its value ending at the right edge.
void label_line(const HudLayout &l, float y, const char *label, const char *value, float scale) {
    text(l.left, y, label, scale, LABEL);
    // The value starts its own width short of the right edge, so values of any length line up at
    // their ends. With no value only the label is drawn.
    if (value)
        text(l.right - text_width(value, scale), y, value, scale, VALUE);
}

// Four shrinking translucent black frames: the cell's hollow.
void draw_cell_box(RendererState *r, float x0, float y0, float v) {
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_bind_texture(r, TEX_SLOT_WHITE);
    // Each step moves the quad in by 1 and narrows it by 2: step 0 starts 4 in and is v - 8 wide,
    // step 3 starts 7 in and is v - 14 wide. The height stays v - 8, so the frames slide down as
    // they narrow.
    for (int32_t k = 0; k < 4; k++)
        r3d_quad_add(r, x0 + 4.0f + (float)k, y0 + 4.0f + (float)k, v - 8.0f - 2.0f * (float)k, v - 8.0f, 0.0f,
                     0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.2f);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
}

// The type's model in its own viewport over the cell, after clearing the
// cell's depth so that nothing drawn before hides it.
void draw_cell_model(RendererState *r, int32_t type, float x0, float y0, float v) {
    const int32_t left = (int32_t)x0, top = (int32_t)y0, right = (int32_t)(x0 + v), bottom = (int32_t)(y0 + v);
    // Quads still queued belong to the whole page; drawn after the change they would end up in the
    // cell's viewport.
    r3d_quad_flush(r);
    r3d_set_viewport(r, left, top, right, bottom);
    const D3DRECT cell = {left, top, right, bottom};
    // Only depth is cleared, and only in this rectangle, so the cell box drawn before stays
    // visible behind the model.
    r->device->Clear(1, &cell, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Matrix4 world;
    mat4_identity(&world);
    mat4_rotate_euler_deg(&world, 45.0f, 45.0f, 0.0f);
    mat4_translate(&world, 0.0f, 0.0f, 1.0f);
    r3d_set_world_matrix(r, world.m);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // An unknown type or a missing model leaves the cell empty, but the viewport and depth state
    // below are still put back.
    RenderObject *model = type >= 0 && type < OBJECT_TYPE_CAPACITY ? object_type_objects[type] : nullptr;
    if (model) {
        r->current_object = model;
        r3d_draw_object(r);
    }
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    r3d_set_viewport(r, 0, 0, r->width, r->height);
}

}  // namespace

HudLayout hud_layout(int32_t width, int32_t height, int32_t wt) {
    HudLayout l;
    const float w = (float)width, h = (float)height;
    // Works out to 0.14 of the height. At 640 x 480 the cell is 67.2; the middle 60 percent of the
    // width, 384, holds 5 whole columns, 336 wide. On a target 640 wide, left is 152, right 488
    // and top 212.
    l.cell = (h * 0.85f - h * 0.45f) * (1.0f / 3.0f) * 1.05f;
    l.columns = l.cell > 0.0f ? (int32_t)((w * 0.8f - w * 0.2f) / l.cell) : 0;
    l.left = ((float)wt - (float)l.columns * l.cell) * 0.5f;
    l.right = l.left + (float)l.columns * l.cell;
    l.top = h * 0.45f - 4.0f;
    return l;
}

const char *hud_gender_text(int32_t gender) { return gender == 0 ? "Male" : gender == 1 ? "Female" : "?"; }

int32_t hud_life_percent(float life, float max_life) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // maxima.
    if (!(max_life > 0.0f))
        return 0;
    const double share = (double)life * 100.0 / (double)max_life;
    // Converting a double outside the int32 range is undefined, so such shares give 0. Others are
    // cut towards zero: 2 of 3 gives 66, and a life of -5 of 50 gives -10.
    if (!std::isfinite(share) || share >= 2147483647.0 || share <= -2147483648.0)
        return 0;
    return (int32_t)share;
}

void screen_draw_level_card() {
    RendererState *r = &renderer_state;
    const float s = (float)r->width * 0.6f / 1024.0f;
    const HudLayout l = hud_layout(r->width, r->height, target_width(r));
    draw_page_picture(r);
    // The space advance is shared font state, set before the name is measured and drawn; the
    // comments use a tighter one, and the level's own value is put back at the end.
    font_set_space_advance(10);
    const char *name = level_settings.name ? level_settings.name : "";
    text((float)target_width(r) / 2.0f - text_width(name, s) * 0.5f, (float)(r->height * 80 / 480), name, s,
         {1.0f, 1.0f, 1.0f});
    font_set_space_advance(8);
    for (int32_t k = 1; k <= LEVEL_COMMENT_COUNT; k++) {
        const char *comment = level_settings.comments[k - 1];
        // Each comment has a fixed line, at 160, 200 and so on for a height of 480. A missing one
        // leaves its line blank instead of pulling the later ones up.
        if (comment)
            font_draw_text_justified(l.left, (float)(r->height * (120 + 40 * k) / 480), comment, s,
                                     l.right - l.left);
    }
    font_set_space_advance(LEVEL_TEXT_SPACE_ADVANCE);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
}

void hud_draw_inventory(const CharacterInstance *character) {
    if (!character)
        return;
    RendererState *r = &renderer_state;
    const float w = (float)r->width, h = (float)r->height;
    const float s = w * 0.7f / 1024.0f;
    const HudLayout l = hud_layout(r->width, r->height, target_width(r));
    const float v = l.cell;
    draw_page_picture(r);

    r3d_bind_texture(r, TEX_SLOT_WHITE);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_quad_add(r, l.left, l.top, l.right - l.left, 3.0f * v + 8.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                 0.2f);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);

    char value[64];
    text((float)target_width(r) / 2.0f, h * 0.15f, "Inventory", s, {1.0f, 0.0f, 0.0f});
    text_format_into(value, sizeof value, "%s", hud_gender_text(character->gender));
    label_line(l, h * 0.25f, "Gender:", value, s);
    text_format_into(value, sizeof value, "%d %c", hud_life_percent(character->self.Vie, character->max_life), '%');
    label_line(l, h * 0.3f, "Life:", value, s);
    text_format_into(value, sizeof value, "%d", character->fireball_charges + character->thunder_charges);
    label_line(l, h * 0.35f, "Mana:", value, s);
    label_line(l, l.top - h * 0.05f, "Bag:", nullptr, s);
    // The page's quads must be out before the projection and view change below.
    r3d_quad_flush(r);

    r3d_set_projection(r);
    Matrix4 identity;
    mat4_identity(&identity);
    // With an identity view, the shift of 1 in z made by draw_cell_model is the model's distance
    // from the camera.
    r3d_set_view_matrix(r, identity.m);
    // A zero column count would be a division by zero in the loop below.
    if (l.columns <= 0)
        return;
    const int32_t types = object_type_last < OBJECT_TYPE_CAPACITY ? object_type_last : OBJECT_TYPE_CAPACITY;
    // The bag shows at least HUD_MIN_CELLS cells: with 4 types, cells 4 to 14 are drawn as empty
    // boxes.
    const int32_t cells = types > HUD_MIN_CELLS ? types : HUD_MIN_CELLS;
    for (int32_t i = 0; i < cells; i++) {
        // Cells fill row by row: with 5 columns, cell 7 is column 2 of row 1.
        const int32_t column = i % l.columns, row = i / l.columns;
        const float x0 = l.left + (float)column * v, y0 = l.top + (float)row * v;
        draw_cell_box(r, x0, y0, v);
        if (i >= types)
            continue;
        draw_cell_model(r, i, x0, y0, v);
        // Types past the end of the carried array count as 0, so it is never read out of range.
        const int32_t carried = i < CHAR_CARRIED_TYPES ? character->carried[i] : 0;
        text_format_into(value, sizeof value, "%d", carried);
        text(x0 + v / 2.0f - text_width(value, s) * 0.5f, y0 + v / 2.0f, value, s, {1.0f, 1.0f, 1.0f});
    }
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
}
