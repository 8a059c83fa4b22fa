#include "gamerender/tutorial.h"

#include <cmath>
#include <cstdlib>

#include "base/app_state.h"
#include "base/file_reader.h"
#include "base/log.h"
#include "gamerender/text_wrap.h"
#include "geometry/mesh.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/texture_slots.h"

char *tutorial_msg[TUTORIAL_STEP_CAPACITY];
int32_t tutorial_posx[TUTORIAL_STEP_CAPACITY];
int32_t tutorial_posy[TUTORIAL_STEP_CAPACITY];
int32_t tutorial_posz[TUTORIAL_STEP_CAPACITY];
char *tutorial_start;

int32_t tutorial_step;
int32_t message_shown;
const char *message_text;

namespace {

constexpr int32_t STEPS = TUTORIAL_STEP_CAPACITY;
constexpr int32_t KEY_SPACE = 32;

TutorialHeroLocator hero_locator;

void fill(int32_t *dest, int32_t value)
{
    for (int32_t i = 0; i < STEPS; ++i)
        dest[i] = value;
}

void draw_box()
{
    RendererState *r = &renderer_state;
    const float width = (float)r->screen_width;
    const float height = (float)r->screen_height;
    const float scale = width / 1280.0f;
    const int32_t n = game_wrap_text_lines(message_text, (int32_t)(0.4f * width));
    r3d_bind_texture(r, TEX_SLOT_BLOOD);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_quad_add_opaque(r, 0.0f, 0.0f, width * 0.5f, height * 0.5f, 1.0f, 1.0f, 1.0f, 1.0f);
    r3d_quad_flush(r);
    const float line_step = (float)(bitmap_font.glyph_height + 5) * scale;
    const float y0 = height / 4.0f - (float)n * line_step / 2.0f;
    for (int32_t i = 0; i < n; ++i)
        font_draw_text(&bitmap_font, (int32_t)(0.05f * width), (int32_t)((float)i * line_step + y0), wrapped_lines[i],
                       scale, 1.0f, 0.8f, 0.0f);
    r3d_quad_flush(r);
}

void draw_marker(const Vec3 &p)
{
    RendererState *r = &renderer_state;
    MeshVertex v[4] = {};
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        v[i].pos = {p.x + corners[i][0], p.y - 0.01f, p.z + corners[i][1]};
        v[i].uv[0] = corners[i][0] > 0.0f ? 1.0f : 0.0f;
        v[i].uv[1] = corners[i][1] > 0.0f ? 1.0f : 0.0f;
    }
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    r3d_set_world_matrix(r, identity);
    r3d_bind_texture(r, TEX_SLOT_BLOOD);
    r3d_draw_vertex_quad(r, &v[0], &v[1], &v[2], &v[3], 1.0f);
}

Vec3 step_point(int32_t s)
{
    return {(float)tutorial_posx[s] / 100.0f, (float)tutorial_posy[s] / 100.0f, (float)tutorial_posz[s] / 100.0f};
}

} // namespace

const KeywordDescriptor tutorial_keywords[] = {
    {KW_BLOCK, "TUTORIAL", nullptr, nullptr, nullptr, nullptr, 1},
    {KW_TEXT, "START", &tutorial_start, nullptr, nullptr, nullptr, 1},
    {KW_ITEM, "STEP", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_TEXT, "MSG", tutorial_msg, nullptr, nullptr, nullptr, STEPS},
    {KW_INT, "POSX", nullptr, tutorial_posx, nullptr, nullptr, STEPS},
    {KW_INT, "POSY", nullptr, tutorial_posy, nullptr, nullptr, STEPS},
    {KW_INT, "POSZ", nullptr, tutorial_posz, nullptr, nullptr, STEPS},
    {KW_END_ITEM, "", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_BLOCK, "", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, "", nullptr, nullptr, nullptr, nullptr, 0},
};

void tutorial_clear()
{
    for (int32_t i = 0; i < STEPS; ++i) {
        std::free(tutorial_msg[i]);
        tutorial_msg[i] = nullptr;
    }
    fill(tutorial_posx, TUTORIAL_NO_POSITION);
    fill(tutorial_posy, TUTORIAL_NO_POSITION);
    fill(tutorial_posz, TUTORIAL_NO_POSITION);
    std::free(tutorial_start);
    tutorial_start = nullptr;
    tutorial_step = 0;
    message_shown = 0;
    message_text = nullptr;
}

void tutorial_read_file(const char *path)
{
    tutorial_clear();
    if (!file_exists(path))
        log_message("game", "%s cannot be read; the level's tutorial has no steps", path);
    else
        defs_read_file(tutorial_keywords, path);
    tutorial_step = 0;
    if (tutorial_start) {
        message_shown = 1;
        message_text = tutorial_start;
        tutorial_step = -1;
    }
}

bool tutorial_step_active()
{
    const int32_t s = tutorial_step;
    return s >= 0 && s < STEPS && tutorial_posy[s] != TUTORIAL_NO_POSITION;
}

void tutorial_check_arrival(const Vec3 &hero)
{
    if (message_shown || !tutorial_step_active())
        return;
    const int32_t s = tutorial_step;
    const Vec3 p = step_point(s);
    const float dx = hero.x - p.x, dy = hero.y - p.y, dz = hero.z - p.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) >= 1.0f)
        return;
    if (tutorial_msg[s]) {
        message_shown = 1;
        message_text = tutorial_msg[s];
    } else {
        tutorial_step = s + 1;
    }
}

void tutorial_set_hero_locator(TutorialHeroLocator locator) { hero_locator = locator; }

void tutorial_draw_message_box(int32_t pass)
{
    if (pass == 1) {
        if (message_shown != 1)
            return;
        if (renderer_state.device)
            draw_box();
        if (key_states[KEY_SPACE]) {
            key_states[KEY_SPACE] = 0;
            message_shown = 0;
            message_text = nullptr;
            if (tutorial_step < STEPS)
                tutorial_step += 1;
        }
        return;
    }
    if (pass != 0 || message_shown || !tutorial_step_active())
        return;
    if (renderer_state.device)
        draw_marker(step_point(tutorial_step));
    Vec3 hero;
    if (hero_locator && hero_locator(&hero))
        tutorial_check_arrival(hero);
}
