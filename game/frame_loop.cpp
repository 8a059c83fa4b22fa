// One frame of a level, in a fixed order: level end, one window message,
// death, the network snapshot, the level script's LOOP, the keys, the camera,
// the world-object logic, the render, the HUD and fades, the physics in whole
// sub-steps, the effects, the characters, Present and the network sync.
#include "game/frame_loop.h"

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/sound_effects.h"
#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "base/matrix.h"
#include "characters/character_animation.h"
#include "characters/character_dynamic_lights.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "characters/character_projectiles.h"
#include "characters/character_update.h"
#include "game/front_end_internal.h"
#include "game/level_host.h"
#include "game/level_play.h"
#include "game/level_render.h"
#include "game/level_script.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "gamerender/bot_overlay.h"
#include "gamerender/draw_globals.h"
#include "gamerender/hud_pages.h"
#include "gamerender/screens.h"
#include "gamerender/text_wrap.h"
#include "gamerender/tutorial.h"
#include "gamerender/visibility.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_loop.h"
#include "physics/physics_body.h"
#include "physics/physics_log.h"
#include "platform/d3d9_hooks.h"
#include "platform/quit_request.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "scene/texture_slots.h"
#include "world/animated_objects.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/timed_items.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_tags.h"
#include "world/wo_transforms.h"
#include "world/wo_triggers.h"
#include "world/world_network.h"

Mesh level_mesh;
LevelLoop level_loop;

int32_t &draw_characters_on = draw_switch_characters;
int32_t &light_particles_on = draw_switch_light_particles;
int32_t &effects_on = draw_switch_effects;
int32_t draw_switch_v = 1, draw_switch_t = 1, draw_switch_q = 0, draw_switch_f = 1, draw_switch_u = 1;
int32_t draw_specular_exterior_on = 1, draw_specular_interior_on = 1;
int32_t draw_world_pass_on = 1;
int32_t draw_dynamic_lights_on = 1;
int32_t draw_effect_pass_on = 0;
int32_t wo_logic_on = 1;
int32_t physics_on = 1;

namespace {

int64_t wall_seconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

int64_t (*level_seconds_clock)() = wall_seconds;
void (*level_frame_presenting_hook)() = nullptr;

namespace {

constexpr int32_t TARGET_MESSAGE_FRAMES = 300;
constexpr int32_t SCRIPT_MESSAGE_STEADY = -666;
constexpr float DEG = 3.14159265f / 180.0f;

bool screenshot_requested = false;

CharacterInstance *live(int32_t i)
{
    return i >= 0 && i < character_count ? character_instances[i] : nullptr;
}

CharacterInstance *viewed_character()
{
    return live(level_loop.viewed);
}

// A key counts once: its state goes back to 0.
bool take_key(int32_t code)
{
    if (key_states[code] != 1)
        return false;
    key_states[code] = 0;
    return true;
}

void flip(int32_t &value)
{
    value = (value - 1) & 1;
}

void show_message(int32_t text)
{
    const char *t = text >= 1 && text <= INTERFACE_TEXT_COUNT ? interface_texts[text] : nullptr;
    std::snprintf(level_message_text, sizeof level_message_text, "%s", t ? t : "");
    level_message_shown = 1;
}

// ---- Steps 1 and 3 ----

bool no_bubble_left()
{
    for (int32_t i = 0; i < scene.second_count; ++i)
        if (scene.second_set[i] && (scene.second_set[i]->kind & WO_BUBBLE))
            return false;
    return true;
}

void test_level_end()
{
    LevelLoop &L = level_loop;
    int32_t code = level_end_code;
    if (level_values.get_all_bubble && L.end_timer == 0 && no_bubble_left())
        code = 1;
    if (code == 0)
        return;
    L.result = code;
    level_end_code = 0;
    // A level end under way is not raised again: an exit that ends the level
    // on every frame the hero stands on it would put the message back as soon
    // as it is dismissed and hold the fade at its start.
    if (L.end_timer > 0)
        return;
    show_message(LEVEL_TEXT_END);
    L.end_timer = LEVEL_FADE_FRAMES;
}

void test_death()
{
    const CharacterInstance *hero = live(level_loop.hero);
    if (hero && hero->self.Vie <= 0.0f && level_loop.death_timer == 0) {
        show_message(LEVEL_TEXT_DEATH);
        level_loop.death_timer = LEVEL_FADE_FRAMES;
    }
}

// ---- Step 7: LOOP ----

void run_level_loop()
{
    if (!level_values.script)
        return;
    const int64_t now = level_seconds_clock();
    if (now - level_loop.script_last_run <= period)
        return;
    level_loop.script_last_run = now;
    level_script_run(level_program.loop);
}

// ---- Step 8: keys ----

void arrival_camera()
{
    const CharacterInstance *v = viewed_character();
    if (!v || v->room < 0 || v->room >= scene.first_count || !scene.first_set[v->room])
        return;
    const Mesh *room = scene.first_set[v->room];
    const Vec3 c = v->self.Coo;
    float best = -1.0f;
    for (int32_t k = 0; k < room->vertex_count; ++k) {
        const Vec3 p = room->vertices[k].tpos;
        const float dx = p.x - c.x, dy = p.y - (c.y - 1.0f), dz = p.z - c.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d > best) {
            best = d;
            camera_position[0] = p.x;
            camera_position[1] = c.y - 4.0f;
            camera_position[2] = p.z;
        }
    }
}

void next_viewed_character()
{
    if (character_count > 0)
        level_loop.viewed = (level_loop.viewed + 1) % character_count;
    frame_time = 1.0f;
    app_timer_start();
}

void write_physics_log()
{
    // The log writer closes the file.
    if (std::FILE *file = std::fopen(PHYS_LOG_FILE_NAME, "w"))
        phys_write_log(file);
}

void function_keys()
{
    LevelLoop &L = level_loop;
    // Escape is not taken: while it is held the fade starts again every frame.
    if (key_states[VK_ESCAPE] == 1)
        L.death_timer = LEVEL_FADE_FRAMES;
    if (take_key(VK_RETURN))
        next_viewed_character();
    if (take_key(VK_F1))
        flip(L.glow_switch);
    if (take_key(VK_F2))
        flip(glow_enabled);
    take_key(VK_F3);
    take_key(VK_F4);
    if (take_key(VK_F5))
        flip(L.physics_debug);
    if (take_key(VK_F6))
        flip(draw_effect_pass_on);
    if (take_key(VK_F7))
        write_physics_log();
    if (take_key(VK_F8))
        flip(L.bot_overlay_viewed);
    if (take_key(VK_F9))
        flip(L.bot_overlay_enemy);
}

struct LetterSwitch {
    int32_t key;
    int32_t *value;
};

void letter_keys()
{
    LevelLoop &L = level_loop;
    if (take_key('C'))
        if (CharacterInstance *v = viewed_character()) {
            v->fireball_charges += 25;
            v->thunder_charges += 25;
        }
    const LetterSwitch switches[] = {
        {'V', &draw_switch_v},          {'T', &draw_switch_t},        {'Y', &draw_characters_on},
        {'Q', &draw_switch_q},          {'L', &light_particles_on},   {'R', &draw_world_pass_on},
        {'F', &draw_switch_f},          {'M', &wo_logic_on},          {'N', &draw_dynamic_lights_on},
        {'E', &effects_on},             {'Z', &draw_specular_interior_on}, {'U', &draw_switch_u},
        {'A', &physics_on},             {'I', &L.inventory_screen},   {VK_F12, &L.players_only},
    };
    for (const LetterSwitch &s : switches)
        if (take_key(s.key))
            flip(*s.value);
    if (take_key('D') && level_values.specular_exterior)
        flip(draw_specular_exterior_on);
    if (take_key('B'))
        char_low_detail = !char_low_detail;
    if (take_key('S'))
        screenshot_requested = true;
}

// Enter or Space, taken to close the arrival page or the message box: held
// on, the key's auto-repeats do not act on the level behind it (Enter would
// move the view to the next character four times a second, Space strike).
bool take_closing_key()
{
    bool taken = false;
    for (const int32_t code : {VK_RETURN, VK_SPACE})
        if (key_states[code] == 1) {
            app_hold_key_over(code);
            taken = true;
        }
    return taken;
}

// Once the level's first frame has reached the window (Present only hands it
// over while the driver may still draw it: a software rasteriser may put it
// there a few hundred milliseconds later), the keys pressed before, whose
// messages may still wait in the queue, are handled and cleared, as between
// two screens, so that only a press made with the page in sight closes it;
// one still held acts again only once it is let go and pressed anew.
void take_first_frame_on_screen()
{
    LevelLoop &L = level_loop;
    if (L.first_frame_shown || !L.first_frame_number ||
        d3d9_frames_on_screen(renderer_state.device) < L.first_frame_number)
        return;
    L.first_frame_shown = 1;
    app_dispatch_waiting_messages();
    app_clear_key_states();
}

void handle_keys()
{
    LevelLoop &L = level_loop;
    take_first_frame_on_screen();
    if (!L.first_frame_shown) {
        // A key that comes before the level's first frame is on the screen
        // was pressed while the player could not yet see the page it would
        // close: it acts on nothing, neither here nor in the frame's
        // characters, tutorial or pickups.
        if (!level_message_shown && L.arrival_view)
            arrival_camera();
        app_clear_key_states();
        return;
    }
    if (level_message_shown == 1) {
        if (take_closing_key())
            level_message_shown = 0;
    } else if (L.arrival_view) {
        arrival_camera();
        if (take_closing_key())
            L.arrival_view = 0;
    } else {
        function_keys();
    }
    letter_keys();
}

// The pointer's position as the previous frame's: the hero's mouse turns
// count its moves from here.
void take_pointer_afresh()
{
    mouse_x_previous = mouse_x;
    mouse_y_previous = mouse_y;
}

// ---- Step 10: camera ----

void follow_camera()
{
    const CharacterInstance *v = viewed_character();
    if (!v)
        return;
    const Vec3 c = v->self.Coo;
    Vec3 d = v->move_dir;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = len > 0.0f ? Vec3{d.x / len, d.y / len, d.z / len} : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 P = {c.x - 2.0f * d.x, c.y - 1.0f - 2.0f * d.y, c.z - 2.0f * d.z};
    const int32_t n = std::max(1, static_cast<int32_t>(frame_time) / 4);
    view_far_distance = level_far_outdoor;
    if (v->room >= 0 && v->room < scene.first_count && scene.first_set[v->room]) {
        zone_walk_links(&scene, -1, v->room, 0, 2);
        if (scene.first_set[v->room]->kind == 0)
            view_far_distance = level_far_indoor;
    }
    float G[3] = {P.x, P.y - 2.0f, P.z};
    const float p0[3] = {P.x, P.y - 0.7f, P.z}, p1[3] = {P.x, P.y - 2.0f, P.z};
    for (int32_t r = 0; r < scene.first_count; ++r) {
        Mesh *room = scene.first_set[r];
        if (room && room->mark > 0 && mesh_segment_hit(room, p0, p1, p0)) {
            G[0] = room->hit_point.x;
            G[1] = room->hit_point.y + 0.5f;
            G[2] = room->hit_point.z;
        }
    }
    const float t = level_loop.wobble_phase * DEG;
    G[0] += std::cos(t) * 0.01f;
    G[1] += std::sin(3.0f * t) * 0.01f;
    G[2] += std::cos(2.0f * t) * 0.01f;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < 3; ++k)
            camera_position[k] = camera_position[k] * 0.85f + G[k] * 0.15f;
    if (camera_shake_frames > 0) {
        --camera_shake_frames;
        const float a = static_cast<float>(crt_rand() % 360) * DEG;
        const float b = static_cast<float>(crt_rand() % 360) * DEG;
        const float cc = static_cast<float>(crt_rand() % 360) * DEG;
        camera_position[0] += std::cos(a) * 0.1f;
        camera_position[1] += std::sin(3.0f * b) * 0.1f;
        camera_position[2] += std::cos(2.0f * cc) * 0.1f;
    }
    view_target[0] = c.x;
    view_target[1] = c.y - 1.5f;
    view_target[2] = c.z;
    // The frame's render sets this view again for every pass it draws (the
    // reflections, the glow target).
    const Vec3 eye = {camera_position[0], camera_position[1], camera_position[2]};
    const Vec3 ahead = {view_target[0] - eye.x, view_target[1] - eye.y, view_target[2] - eye.z};
    mat4_look_along(&screen_view_matrix, eye, ahead);
    r3d_set_view_matrix(&renderer_state, screen_view_matrix.m);
    scene_set_view_axis(&scene, camera_position, view_target);
}

// ---- Step 12: world-object logic ----

void world_object_logic()
{
    if (!wo_logic_on)
        return;
    const int32_t flags = game_network_mode == -1 ? WO_TAGS_CLIENT : 0;
    for (int32_t i = 0; i < scene.second_count; ++i) {
        const Mesh *m = scene.second_set[i];
        if (m && m->frame_tags && m->mark > 0)
            wo_process_tags(nullptr, i, flags);
    }
    wo_update_motions();
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = scene.second_set[i];
        if (!m || !((m->frame_tags && m->mark > 0) || (m->kind & WO_MOVING)))
            continue;
        // The draws take an object's placement from its body's matrices: a
        // door that a motion raised would otherwise still be drawn closed.
        if (mesh_kind_code(m->kind) != WO_KIND_CHAIN) {
            wo_place_moved_object(i);
            continue;
        }
        phys_body_world_matrix(&wo_bodies[i], &m->world_matrix);
        phys_body_rotation_matrix(&wo_bodies[i], &m->normal_matrix);
        mesh_transform(&m->normal_matrix, &m->world_matrix, m);
    }
}

// ---- Steps 14-18 ----

void ambience()
{
    if (!sound_on)
        return;
    SoundHandle *h = sound_handles[LEVEL_AMBIENCE_SOUND];
    if (!h)
        return;
    if (scene.eye_beyond_sphere) {
        if (!snd_is_playing(h)) {
            snd_set_volume(h, 1.0f);
            snd_play(h, 1);
        }
    } else {
        snd_stop(h);
    }
}

void take_screenshot()
{
    if (!screenshot_requested)
        return;
    screenshot_requested = false;
    char prefix[INSTALL_PATH_SIZE + 16];
    std::snprintf(prefix, sizeof prefix, "%sscreenshot", captures_path);
    r3d_screenshot(&renderer_state, prefix);
}

void frame_statistics()
{
    LevelLoop &L = level_loop;
    L.wind_phase += frame_time * 0.005f;
    r3d_set_state(&renderer_state, R3D_STATE_BLEND, 0);
    r3d_set_state(&renderer_state, R3D_STATE_CULL, 5);
    r3d_set_state(&renderer_state, R3D_STATE_DEPTH, 0);
    // A frame time near zero would give an infinite rate.
    const float dt = std::max(frame_time, 0.001f);
    L.rate_sum += 1000.0 / (static_cast<double>(dt) * 16.6666);
    L.frame_count += 1.0;
}

void release_delay()
{
    const LevelLoop &L = level_loop;
    if (L.frame_count < 50.0) {
        room_world_linger_frames = 200;
        return;
    }
    const double rate = L.rate_sum / L.frame_count;
    const double frames = rate * 200.0 * (1.0 / 60.0);
    room_world_linger_frames = frames < 1e9 ? static_cast<int32_t>(frames) : 1000000000;
}

// ---- Step 20: HUD ----

void panel_box(float x, float y, float w, float h, float sx, float sy)
{
    RendererState *r = &renderer_state;
    r3d_bind_texture(r, TEX_SLOT_PARCHMENT_SMALL);
    r3d_set_state(r, R3D_STATE_BLEND, 1);
    r3d_quad_add(r, x + 5.0f * sx, y + 5.0f * sy, w, h, 0, 0, 1, 1, 0, 0, 0, 0.25f);
    r3d_quad_add(r, x + 3.0f * sx, y + 3.0f * sy, w, h, 0, 0, 1, 1, 0, 0, 0, 0.25f);
    r3d_quad_add(r, x, y, w, h, 0, 0, 1, 1, 1, 1, 1, 1);
    r3d_quad_flush(r);
}

void life_bar(float x, float y, float length, float fraction, float sy)
{
    RendererState *r = &renderer_state;
    r3d_bind_texture(r, TEX_SLOT_WHITE);
    const float f = std::min(1.0f, std::max(0.0f, fraction));
    r3d_quad_add(r, x, y, length * f, 8.0f * sy, 0, 0, 1, 1, 1.0f, 0.2f, 0.1f, 1.0f);
    r3d_quad_flush(r);
}

float life_fraction(const CharacterInstance *c)
{
    return c->max_life > 0.0f ? c->self.Vie / c->max_life : 0.0f;
}

void draw_status_panel(float sx, float sy)
{
    const CharacterInstance *v = viewed_character();
    if (!v)
        return;
    const float w = static_cast<float>(renderer_state.screen_width);
    panel_box(-sx * 30.0f, 0.0f, w * 0.5f, sy * 80.0f, sx, sy);
    font_draw_text(&bitmap_font, static_cast<int32_t>(10 * sx), static_cast<int32_t>(12 * sy), "Player:", sx * 0.3f,
                   1.0f, 0.8f, 0.0f);
    life_bar(80.0f * sx, 16.0f * sy, 150.0f * sx, life_fraction(v), sy);
    const CharacterInstance *enemy = live(v->self.Ennemi);
    if (enemy && enemy->self.Vie > 0.0f) {
        font_draw_text(&bitmap_font, static_cast<int32_t>(10 * sx), static_cast<int32_t>(40 * sy), "Ennemi:",
                       sx * 0.3f, 1.0f, 0.8f, 0.0f);
        life_bar(80.0f * sx, 44.0f * sy, 150.0f * sx, life_fraction(enemy), sy);
    }
}

void draw_hud()
{
    const float w = static_cast<float>(renderer_state.screen_width), h = static_cast<float>(renderer_state.screen_height);
    const float sx = w / 640.0f, sy = h / 480.0f;
    const LevelLoop &L = level_loop;
    if (level_message_shown) {
        const float bw = w * 0.5f, bh = sy * 80.0f;
        panel_box((w - bw) / 2.0f, (h - bh) / 2.0f, bw, bh, sx, sy);
        const float scale = sx * 0.3f;
        const float tw = static_cast<float>(font_text_width(&bitmap_font, level_message_text)) * scale;
        font_draw_text(&bitmap_font, static_cast<int32_t>((w - tw) / 2.0f), static_cast<int32_t>(h / 2.0f - 8.0f * sy),
                       level_message_text, scale, 1.0f, 0.8f, 0.0f);
    } else if (L.inventory_screen) {
        if (const CharacterInstance *v = viewed_character())
            hud_draw_inventory(v);
    } else if (L.arrival_view) {
        // The game flow names this page the HUD panel; it is the level card.
        screen_draw_level_card();
    } else if (L.end_timer == 0 && !(level_values.tutor && message_shown)) {
        draw_status_panel(sx, sy);
    }
    r3d_quad_flush(&renderer_state);
}

void target_message()
{
    LevelLoop &L = level_loop;
    if (targets_reached != L.last_target) {
        std::snprintf(script_message_text, sizeof script_message_text, "Target %d reached !", targets_reached);
        L.last_target = targets_reached;
        script_message_timer = TARGET_MESSAGE_FRAMES;
    }
    if (script_message_timer <= 0 && script_message_timer != SCRIPT_MESSAGE_STEADY)
        return;
    if (script_message_timer > 0)
        --script_message_timer;
    const float w = static_cast<float>(renderer_state.screen_width);
    const int32_t n = game_wrap_text_lines(script_message_text, static_cast<int32_t>(w * 0.4f));
    for (int32_t k = 0; k < n; ++k)
        font_draw_text(&bitmap_font, 20,
                       static_cast<int32_t>(static_cast<float>(k * (bitmap_font.glyph_height + 5)) * 0.6f + 120.0f),
                       wrapped_lines[k], 0.6f, 1.0f, 0.9f, 0.7f);
}

int32_t live_worlds(PhysicsWorld *const worlds[])
{
    int32_t n = 0;
    for (int32_t r = 0; r < WO_ROOM_CAPACITY; ++r)
        n += worlds[r] != nullptr;
    return n;
}

void physics_debug_text()
{
    char line[256];
    std::snprintf(line, sizeof line, "Nb Env Physic : (%d) Linked Morph Physic : (%d)",
                  live_worlds(room_physics_worlds), live_worlds(room_linked_worlds));
    font_draw_text(&bitmap_font, 10, 10, line, 0.3f, 1, 1, 1);
    std::snprintf(line, sizeof line, "WIND (%3.3f,%3.3f,%3.3f)", double(physics_wind.x), double(physics_wind.y),
                  double(physics_wind.z));
    font_draw_text(&bitmap_font, 10, 20, line, 0.3f, 1, 1, 1);
    int32_t y = 30;
    for (int32_t i = 0; i < scene.second_count; ++i) {
        const Mesh *m = scene.second_set[i];
        if (!m || wo_bodies[i].at_rest || wo_bodies[i].kind != 0)
            continue;
        const PhysicsBody &b = wo_bodies[i];
        const float speed = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.y * b.velocity.y +
                                      b.velocity.z * b.velocity.z);
        const float spin = std::sqrt(b.angular_velocity.x * b.angular_velocity.x +
                                     b.angular_velocity.y * b.angular_velocity.y +
                                     b.angular_velocity.z * b.angular_velocity.z);
        std::snprintf(line, sizeof line, "ADD [%d](%d) Mass:%3.3f XYZ:(%3.3f,%3.3f,%3.3f) v:%3.3f W:%3.3f", i, m->zone,
                      double(b.mass), double(b.position.x), double(b.position.y), double(b.position.z), double(speed),
                      double(spin));
        font_draw_text(&bitmap_font, 10, y, line, 0.3f, 1, 1, 1);
        y += 10;
        const Vec3 vectors[3] = {b.velocity, b.angular_velocity, b.position};
        for (const Vec3 &v : vectors) {
            std::snprintf(line, sizeof line, "[%3.3f %3.3f %3.3f]", double(v.x), double(v.y), double(v.z));
            font_draw_text(&bitmap_font, 10, y, line, 0.3f, 1, 1, 1);
            y += 10;
        }
    }
}

void fade_quad(int32_t timer)
{
    RendererState *r = &renderer_state;
    r3d_bind_texture(r, TEX_SLOT_WHITE);
    r3d_set_state(r, R3D_STATE_BLEND, 1);
    r3d_quad_add(r, 0, 0, static_cast<float>(r->screen_width), static_cast<float>(r->screen_height), 0, 0, 1, 1, 0, 0,
                 0, 1.0f - static_cast<float>(timer) * 0.03125f);
    r3d_quad_flush(r);
}

void advance_fade(int32_t &timer)
{
    if (timer <= 0)
        return;
    --timer;
    fade_quad(timer);
    if (timer == 0)
        level_loop.exit = 1;
}

void fades()
{
    if (level_message_shown)
        return;
    advance_fade(level_loop.end_timer);
    advance_fade(level_loop.death_timer);
}

// ---- Steps 26-31 ----

void physics()
{
    if (!physics_on)
        return;
    int32_t steps[64];
    const int32_t n = level_physics_steps(&level_loop.accumulator, &frame_time, steps, 64);
    for (int32_t k = 0; k < n && !quit_requested(); ++k) {
        level_trace("wo_room_physics_step %d", steps[k]);
        wo_room_physics_step(steps[k]);
    }
}

void effects()
{
    if (!effects_on)
        return;
    particle_update(&particle_global, frame_time);
    particle_update(&particle_object_system, frame_time);
    particle_update(&particle_character_system, frame_time);
    particle_update_room_emitters();
    game_update_timed_items();
    level_trace("game_fireballs_update");
    camera_shake_frames = game_fireballs_update();
    char_emit_effect_particles();
    char_update_projectiles();
    level_advance_animated_objects(&scene, frame_time);
}

void hit_sounds()
{
    if (!sound_on || sound_type_hit < 0 || sound_type_hit >= GAME_SOUND_COUNT || !sound_handles[sound_type_hit])
        return;
    for (int32_t i = 0; i < character_count; ++i) {
        const CharacterInstance *c = character_instances[i];
        if (!c || c->self.State != 2 || c->anim_frame != 0)
            continue;
        const float dx = c->self.Coo.x - camera_position[0], dy = c->self.Coo.y - camera_position[1],
                    dz = c->self.Coo.z - camera_position[2];
        if (dx * dx + dy * dy + dz * dz <= 15.0f * 15.0f)
            snd_play(sound_handles[sound_type_hit], 0);
    }
}

float jitter(float scale)
{
    return static_cast<float>(crt_rand() % 100 - 50) * scale;
}

int32_t light_room(int32_t light)
{
    const LightSlot &l = renderer_state.lights[light];
    return draw_find_zone_at_point(l.position[0], l.position[1], l.position[2]);
}

bool room_valid(int32_t room)
{
    return room >= 0 && room < scene.first_count && scene.first_set[room];
}

bool room_visible(int32_t room)
{
    return room_valid(room) && scene.first_set[room]->mark > 0;
}

void light_particles()
{
    if (!light_particles_on)
        return;
    const int32_t lights = std::min(renderer_state.light_count, 1024);
    for (int32_t i = 0; i < lights; ++i) {
        const int32_t room = light_room(i);
        if (!room_visible(room) || !level_light_systems[i])
            continue;
        level_light_systems[i]->rise_limit = scene.first_set[room]->box[2];
        particle_update(level_light_systems[i], frame_time);
    }
    for (int32_t i = 0; i < lights; ++i) {
        if (!room_visible(light_room(i)) || !level_light_systems[i])
            continue;
        const LightSlot &l = renderer_state.lights[i];
        const float j = 0.5f / (l.range + 0.1f);
        const float x = l.position[0] + jitter(j * 0.005f);
        const float y = l.position[1] + jitter(j * 0.005f) + 0.35f;
        const float z = l.position[2] + jitter(j * 0.005f);
        particle_emit_kind1(level_light_systems[i], x, y, z, l.colour[0], l.colour[1], l.colour[2], TEX_SLOT_GLOW_NOISY);
    }
    int32_t n = lights;
    for (int32_t i = 0; i < scene.second_count && n < LEVEL_LIGHT_SYSTEMS; ++i) {
        Mesh *m = scene.second_set[i];
        if (!m || m->light_range <= 0.0f)
            continue;
        // A lamp gives off its particles wherever its room is, in view or not.
        ParticleSystem *system = level_light_systems[n++];
        if (!system || !room_valid(m->zone))
            continue;
        system->rise_limit = scene.first_set[m->zone]->box[2] - 10.0f;
        Matrix4 world;
        phys_body_world_matrix(&wo_bodies[i], &world);
        const Vec3 p = mesh_transform_point(world, m->light_position);
        const float x = p.x + jitter(0.005f), y = p.y + jitter(0.005f), z = p.z + jitter(0.005f);
        particle_emit_kind1(system, x, y, z, m->light_colour.x, m->light_colour.y, m->light_colour.z,
                            TEX_SLOT_GLOW_NOISY);
        particle_update(system, frame_time);
    }
}

void update_characters()
{
    for (int32_t r = 0; r < scene.first_count; ++r)
        if (scene.first_set[r])
            scene.first_set[r]->drawn = scene.first_set[r]->mark > 0 ? 1 : 0;
    if (level_loop.players_only) {
        char_animation_pass();
        for (int32_t i = 0; i < character_count; ++i)
            if (CharacterInstance *c = character_instances[i]; c && c->kind == CHAR_KIND_PLAYER)
                char_update(c);
        return;
    }
    for (int32_t i = 0; i < character_count && !quit_requested(); ++i) {
        CharacterInstance *c = character_instances[i];
        if (!c || !c->counted)
            continue;
        char_update(c);
        if (c->kind == CHAR_KIND_PLAYER && level_values.magic_carpet)
            magic_carpet_active = 1;
    }
    char_animation_pass();
}

// A client without its host plays a hero that no other machine shows: the
// level fades out to the menu, as when the player leaves it, with one line
// saying why.
void leave_when_the_host_is_gone()
{
    if (!netgame_host_gone() || level_loop.host_gone)
        return;
    level_loop.host_gone = 1;
    log_message("game", "the connection to the host is gone (the host left the game, or let this player go): "
                        "back to the menu");
    level_loop.death_timer = LEVEL_FADE_FRAMES;
}

void network_sync()
{
    mouse_x_previous = mouse_x;
    mouse_y_previous = mouse_y;
    // A quit ends the level at the next message step: a client that is
    // behind its host does not take its backlog first.
    if (quit_requested())
        return;
    if (game_network_mode == 1) {
        level_trace("netgame_frame_sync -1");
        netgame_frame_sync(-1);
    } else if (game_network_mode == -1) {
        level_trace("netgame_frame_sync %d", level_loop.local_player);
        netgame_frame_sync(level_loop.local_player);
        leave_when_the_host_is_gone();
    }
}

// The scene begun by r3d_begin_frame is closed; nothing is presented.
void end_frame_for_quit()
{
    level_trace("frame cut short by a quit");
    r3d_quad_flush(&renderer_state);
    r3d_end_frame(&renderer_state);
}

// Steps 6 to 32: the body of a frame that could begin. A quit asked for while
// the frame is under way (SIGTERM, Ctrl+C) ends it at the next step, without
// Present: the level ends at the next frame's message step anyway, and with a
// crowd of fireballs or world objects the rest of a frame can take seconds.
void frame_body()
{
    LevelLoop &L = level_loop;
    release_delay();
    run_level_loop();
    if (quit_requested())
        return end_frame_for_quit();
    const bool had_control = !L.arrival_view;
    handle_keys();
    // The characters' scripts run while the arrival page is up, and the
    // hero's turns with every move of the pointer: until the frame that
    // closes the page gives the player control, the pointer's position is
    // taken afresh, so that its moves on the loading screen and the page do
    // not turn her.
    if (!had_control)
        take_pointer_afresh();
    game_clock += frame_time;
    L.wobble_phase += frame_time;
    level_phases[0] += frame_time * 0.03f;
    level_phases[1] += frame_time * 0.06f;
    level_phases[2] += frame_time * 0.09f;
    weather_scroll += frame_time * WEATHER_SCROLL_RATE;
    follow_camera();
    draw_compute_visible_objects();
    level_trace("wo_sync_transforms");
    wo_sync_transforms();
    dynamic_light_count = 0;
    draw_collect_dynamic_lights();
    world_object_logic();
    level_trace("level_render_frame %d %d", level_values.glow * L.glow_switch, level_values.tutor ? 1 : 0);
    level_render_frame(level_values.glow * L.glow_switch, level_values.tutor ? 1 : 0);
    if (quit_requested())
        return end_frame_for_quit();
    ambience();
    take_screenshot();
    frame_time = front_end_frame_clock();
    if (wo_logic_on) {
        wo_check_triggers(viewed_character());
        if (level_values.portal)
            wo_update_zone_switches();
    }
    frame_statistics();
    if (L.bot_overlay_viewed)
        if (const CharacterInstance *v = viewed_character())
            draw_bot_debug(v);
    if (L.bot_overlay_enemy)
        if (const CharacterInstance *v = viewed_character(); v && live(v->self.Ennemi))
            draw_bot_debug(live(v->self.Ennemi));
    // The overlays' texts at full strength, whatever fade the menus left in
    // the font. The tutorial box goes under the HUD, so that the level's
    // messages are read over it; the status panel, which shares its corner,
    // waits while it is up.
    font_set_alpha(1.0f);
    if (level_values.tutor)
        tutorial_draw_message_box(1);
    draw_hud();
    target_message();
    if (L.physics_debug)
        physics_debug_text();
    fades();
    physics_wind = {0.0f, 0.0f, 0.0f};
    level_wind_phase = L.wind_phase;
    physics();
    if (quit_requested())
        return end_frame_for_quit();
    game_check_timed_items(viewed_character());
    effects();
    hit_sounds();
    light_particles();
    if (quit_requested())
        return end_frame_for_quit();
    update_characters();
    if (quit_requested())
        return end_frame_for_quit();
    char_check_level_end();
    r3d_quad_flush(&renderer_state);
    r3d_end_frame(&renderer_state);
    if (level_frame_presenting_hook)
        level_frame_presenting_hook();
    const bool presented = SUCCEEDED(renderer_state.device->Present(nullptr, nullptr, nullptr, nullptr));
    if (presented && !L.first_frame_number)
        L.first_frame_number = d3d9_frames_presented(renderer_state.device);
    take_first_frame_on_screen();
}

}  // namespace

int32_t level_physics_steps(float *accumulator, float *ft, int32_t *steps, int32_t capacity)
{
    if (*ft >= 15.0f) {
        *ft = 1.0f;
        return 0;
    }
    *accumulator += *ft;
    int32_t n = 0;
    const int32_t sizes[3] = {4, 2, 1};
    const float floors[3] = {7.0f, 3.0f, 1.0f};
    for (int32_t k = 0; k < 3; ++k)
        while (*accumulator >= floors[k] && n < capacity) {
            steps[n++] = sizes[k];
            *accumulator -= static_cast<float>(sizes[k]);
        }
    return n;
}

bool level_run_frame()
{
    test_level_end();
    front_end_loop = FRONT_END_LEVEL;
    front_end_run_frame_hook();
    if (!app_pump_messages())
        return false;
    test_death();
    if (game_network_mode != 0) {
        level_trace("netgame_snapshot");
        netgame_snapshot();
    }
    const CharacterInstance *v = viewed_character();
    viewed_room = v ? v->room : -1;
    if (renderer_state.device && r3d_begin_frame(&renderer_state))
        frame_body();
    network_sync();
    return true;
}

void level_frame_loop()
{
    level_loop.result = 0;
    level_loop.exit = 0;
    // The loading screen takes no message: what waited through the load is
    // handled now, so that a window closed meanwhile ends the level on its
    // first message step, and its keys are cleared as between two screens.
    app_dispatch_waiting_messages();
    app_clear_key_states();
    // The mouse turns the hero by its moves from one frame to the next, and
    // the first frame's move counts from here: not from the position a fresh
    // process leaves unset, nor from where the last level left the cursor.
    take_pointer_afresh();
    while (!level_loop.exit)
        if (!level_run_frame()) {
            // The pump took the quit message the window's closing posted: post
            // it again so that the game sequence and the menu see it and the
            // program ends, instead of running on without a window.
            PostQuitMessage(0);
            return;
        }
}
