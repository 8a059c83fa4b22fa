// The story and the credits, which scroll up over the menu background and its
// sparks in their own message and frame loop, and the menu lines.
#include <cmath>

#include "base/app_state.h"
#include "gamedata/interface_texts.h"
#include "gamerender/particle_draw.h"
#include "gamerender/screens.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/particles.h"

float screen_fade = 0.0f;
Matrix4 screen_view_matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
float screen_scroll = 0.0f;
char **story_lines = nullptr;
int32_t story_line_count = 0;
ScreenImage *screen_menu_image = nullptr;
float (*screen_frame_clock)() = app_frame_time;
void (*screen_frame_hook)() = nullptr;

namespace {

constexpr int32_t KEY_ENTER = 13, KEY_ESCAPE = 27;
constexpr unsigned char LINE_MARK = 178;  // a first byte that marks a heading line
constexpr float PI = 3.14159265358979f;
// While the device is lost the loop waits this long between tries.
constexpr DWORD LOST_DEVICE_WAIT_MS = 10;

enum class Scroller { Story, Credits };

// The background: the menu picture at full show and the sparks in front of a
// camera above the origin.
void draw_background(RendererState *r) {
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_clear(r);
    r3d_set_projection(r);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    if (screen_menu_image) {
        screen_menu_image->time = 1.0f;
        game_draw_tiled_image(screen_menu_image);
    }
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);

    const Vec3 target = {0.0f, -0.7f, 0.0f};
    const Vec3 eye = {target.x + 5.0f * std::cos(-PI / 8.0f), target.y + 5.0f * std::sin(-PI / 8.0f), target.z};
    mat4_look_along(&screen_view_matrix, eye, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
    r3d_set_view_matrix(r, screen_view_matrix.m);
    camera_position[0] = eye.x, camera_position[1] = eye.y, camera_position[2] = eye.z;
    view_target[0] = target.x, view_target[1] = target.y, view_target[2] = target.z;

    Matrix4 world;
    mat4_identity(&world);
    mat4_translate(&world, 0.0f, 0.0f, -2.0f);
    r3d_set_world_matrix(r, world.m);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    particle_draw(particle_menu_system, (float)r->width);
    r3d_set_state(r, R3D_STATE_CULL, 1);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);

    for (int k = 0; k < 3; k++)
        scene.ambient_colour_a[k] = scene.ambient_colour_b[k] = 0.0f;
    scene.ambient_colour_a[3] = scene.ambient_colour_b[3] = 1.0f;
}

// The story picture at the right of the screen.
void draw_story_picture(RendererState *r) {
    const float aspect = display_scale > 0.0f ? display_scale : 1.0f;
    const float m = (float)r->width * 280.0f / 640.0f;
    const float x0 = std::floor((float)r->width - 1.2f * m / aspect), y0 = std::floor(0.1f * m);
    const float w = std::floor(1.1f * m / aspect), h = std::floor(0.9f * m);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_bind_texture(r, TEX_SLOT_SCREEN_PICTURE);
    r3d_quad_add(r, x0, y0, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    r3d_quad_flush(r);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
}

int32_t centred_x(const char *text, float x, float scale) {
    return (int32_t)(x - (float)font_text_width(&bitmap_font, text) * scale / 2.0f);
}

void draw_lines(RendererState *r, Scroller which) {
    const float v = (float)r->width / 1024.0f, scale = 0.9f * 0.7f * v, wt = (float)r->width;
    if (which == Scroller::Story) {
        for (int32_t i = 0; i < story_line_count; i++) {
            const char *line = story_lines[i] ? story_lines[i] : "";
            const bool mark = (unsigned char)line[0] == LINE_MARK;
            font_draw_text_justified_centred(wt * 0.2631579f, (float)i * 40.0f * v + screen_scroll,
                                             mark ? line + 1 : line, scale, wt * 0.41666666f, mark ? 0.3f : 0.95f,
                                             mark ? 0.3f : 0.8f);
        }
        return;
    }
    for (int32_t i = 0; i < credit_line_count && i < CREDIT_LINE_CAPACITY; i++) {
        const char *line = credit_lines[i] ? credit_lines[i] : "";
        float red = 1.0f, green = 0.85f, blue = 0.3f;
        if ((unsigned char)line[0] == LINE_MARK) {
            line++;
            green = blue = 0.3f;
        } else if (line[0] == '&') {
            line++;
            green = blue = 1.0f;
        }
        const int32_t y = (int32_t)((float)i * 45.0f * v + screen_scroll);
        font_draw_text(&bitmap_font, centred_x(line, wt / 3.0f, scale), y, line, scale, red, green, blue);
    }
}

bool skip_keys_down() {
    if (!key_states[KEY_ENTER] && !key_states[KEY_ESCAPE])
        return false;
    key_states[KEY_ENTER] = key_states[KEY_ESCAPE] = 0;
    return true;
}

void run_scroller(Scroller which) {
    RendererState *r = &renderer_state;
    screen_fade = 0.0f;
    float speed = 0.1f;
    bool fading = true, ending = false, quit = false;
    r->near_z = 0.1f;
    r->far_z = 50.0f;
    r->light_count = 0;
    // The keys are not cleared here: a key pressed after the screen before
    // took its last one, and still held, skips this screen once it has faded
    // in. The key that ended the screen before was held over when it was
    // taken, so held on it does not.
    app_timer_start();
    if (which == Scroller::Credits)
        screen_scroll = (float)r->height;
    const int32_t line_count = which == Scroller::Story ? story_line_count : credit_line_count;
    for (;;) {
        if (screen_frame_hook)
            screen_frame_hook();
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The quit message ends the screen and is posted again for the
            // loop that called it.
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (!r->device || !r3d_begin_frame(r)) {
            // A lost device: wait for it without spinning; the player may
            // still leave.
            if (skip_keys_down())
                break;
            Sleep(LOST_DEVICE_WAIT_MS);
            continue;
        }
        draw_background(r);
        draw_story_picture(r);
        const float t = screen_frame_clock ? screen_frame_clock() : 1.0f;
        font_set_alpha(1.0f);
        draw_lines(r, which);
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        screen_scroll -= t * 0.5f;
        const float v = (float)r->width / 1024.0f;
        // Enter and Escape count once the screen has faded in: a key let go
        // while it still fades in is not seen.
        if (!fading && (screen_scroll < -40.0f * (float)line_count * v || skip_keys_down())) {
            speed = -0.1f;
            fading = true;
            ending = true;
        }
        screen_update_menu_particles(t);
        bool done = false;
        if (fading) {
            screen_fade += speed * 0.3f * t;
            if (speed > 0.0f && screen_fade >= 1.0f) {
                screen_fade = 1.0f;
                fading = false;
            } else if (speed < 0.0f && screen_fade <= 0.0f) {
                screen_fade = 0.0f;
                fading = false;
                done = ending;
            }
        }
        r3d_end_frame(r);
        r->device->Present(nullptr, nullptr, nullptr, nullptr);
        if (done)
            break;
    }
    // A key that ended the screen, still held, does not act on the next.
    app_clear_key_states();
    if (quit)
        PostQuitMessage(0);
}

// One menu line's text, centred on W / 3.
void draw_centred(const char *text, float y, float scale, float red, float green, float blue) {
    const float x = (float)renderer_state.width / 3.0f;
    font_draw_text(&bitmap_font, centred_x(text, x, scale), (int32_t)y, text, scale, red, green, blue);
}

}  // namespace

void screen_story() { run_scroller(Scroller::Story); }

void screen_credits() { run_scroller(Scroller::Credits); }

void screen_draw_menu_item(int32_t index, float top, const char *text, int32_t selected) {
    if (!text)
        return;
    const float v = (float)renderer_state.width / 1024.0f, scale = 0.9f * v;
    font_set_space_advance(14);
    font_set_alpha(screen_fade);
    const float y = std::floor(top + 75.0f * v * (float)index);
    if (index != selected) {
        draw_centred(text, y, scale, 1.0f, 1.0f, 1.0f);
        return;
    }
    draw_centred(text, y, scale, 1.0f, 0.85f, 0.3f);
    const float x = (float)renderer_state.width / 3.0f;
    const float half = (float)font_text_width(&bitmap_font, text) * scale / 2.0f;
    const float left = x - (float)font_text_width(&bitmap_font, "<") * v - half - 20.0f * v;
    font_draw_text(&bitmap_font, (int32_t)left, (int32_t)y, "<", scale, 1.0f, 0.85f, 0.3f);
    font_draw_text(&bitmap_font, (int32_t)(x + half + 20.0f * v), (int32_t)y, ">", scale, 1.0f, 0.85f, 0.3f);
}

void screen_draw_menu_option(int32_t index, float top, const char *label, const char *value, int32_t selected) {
    screen_draw_menu_item(index, top, label, selected);
    if (!value)
        return;
    const float v = (float)renderer_state.width / 1024.0f, scale = 0.9f * v * 0.8f;
    const float y = std::floor(top) + 45.0f * v + 75.0f * v * (float)index;
    draw_centred(value, y, scale, 1.0f, 0.4f, 0.1f);
}
