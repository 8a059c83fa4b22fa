// The hero selection screen: display copies of every hero on a carousel in
// front of the menu background.
#include "game/hero_select.h"

#include <cmath>
#include <vector>

#include "base/app_state.h"
#include "characters/character_animation.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "game/front_end_internal.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/interface_texts.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "gamerender/screens.h"
#include "render/device.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "world/particles.h"

HeroSelection hero_selection;

namespace {

constexpr float TWO_PI = 6.28318531f;
// Each hero's light stands 10 units from it. The character effect fades a
// light linearly to nothing at its range, so a range of 10 would leave the
// hero to the ambient light alone, a dark figure: at 40 about three quarters
// of the light's colour reaches the hero.
constexpr float HERO_LIGHT_RANGE = 40.0f;

bool take_key(int32_t code)
{
    if (!key_states[code])
        return false;
    key_states[code] = 0;
    return true;
}

const char *text(int32_t n)
{
    return interface_texts[n] ? interface_texts[n] : "";
}

// Idle pose, keyframes chosen and the render objects brought up to date.
void refresh_pose(CharacterInstance *c)
{
    c->self.State = CHAR_IDLE;
    if (c->kind == CHAR_KIND_NO_MODEL)
        return;
    char_select_keyframes(c);
    char_update_animation(c);
}

std::vector<CharacterInstance *> make_display_heroes()
{
    std::vector<CharacterInstance *> heroes;
    for (int32_t i = 0; i < hero_count; ++i) {
        CharacterInstance *c = char_instance_new();
        // A hero whose type did not load stands on the carousel without a model.
        if (!hero_names[i] || char_create_instance(c, hero_names[i], 1) < 0)
            c->kind = CHAR_KIND_NO_MODEL;
        c->anim_frame = 0;
        c->anim_phase = 0.0f;
        refresh_pose(c);
        heroes.push_back(c);
    }
    return heroes;
}

// The world matrix kept in the instance, and the idle animation advanced: a
// new frame each time the timer passes 1 at a tenth of the frame time.
void step_hero(CharacterInstance *c, float dt)
{
    mat4_identity(&c->world_matrix);
    mat4_rotate_euler_deg(&c->world_matrix, 0.0f, c->self.Angle, 0.0f);
    mat4_translate(&c->world_matrix, c->self.Coo.x, c->self.Coo.y, c->self.Coo.z);
    c->anim_phase += dt * 0.1f;
    if (c->anim_phase > 1.0f) {
        c->anim_frame++;
        c->anim_phase = 0.0f;
    }
    refresh_pose(c);
}

// Draws the hero shifted beside the menu lines, lit by a warm point light in
// the renderer's next free slot; the light count stays, so every hero reuses
// that slot.
void draw_hero(CharacterInstance *c)
{
    RendererState *r = &renderer_state;
    const int32_t light = r->light_count;
    if (c->kind == CHAR_KIND_NO_MODEL || light < 0 || light >= R3D_LIGHT_SLOTS)
        return;
    const float toward = 10.0f / std::sqrt(3.0f);
    const Vec3 at = {c->self.Coo.x + HERO_DRAW_SHIFT.x + toward, c->self.Coo.y + HERO_DRAW_SHIFT.y - toward,
                     c->self.Coo.z + HERO_DRAW_SHIFT.z + toward};
    r3d_light_define_point(r, light, at.x, at.y, at.z, 1.0f, 0.85f, 0.3f, 0.01f, HERO_LIGHT_RANGE);
    Matrix4 shift;
    mat4_identity(&shift);
    mat4_translate(&shift, HERO_DRAW_SHIFT.x, HERO_DRAW_SHIFT.y, HERO_DRAW_SHIFT.z);
    character_extra_matrix = &shift;
    draw_character(c, light, -1, -1);
    character_extra_matrix = nullptr;
}

// The back buffer cleared, then the menu picture and the particles. A pass
// drawn into another target may have left that target selected, and every
// 3D draw skips a target other than the back buffer.
void draw_background(float angle)
{
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_clear(r);
    front_end_draw_scenery(angle, 5.0f);
}

// Places each hero on the carousel: hero i at angle 2 pi i / NB + angle.
void place_heroes(const std::vector<CharacterInstance *> &heroes, float angle)
{
    const int32_t count = static_cast<int32_t>(heroes.size());
    for (int32_t i = 0; i < count; ++i) {
        const float u = TWO_PI * static_cast<float>(i) / static_cast<float>(count) + angle;
        CharacterInstance *c = heroes[i];
        c->self.Coo = {HERO_CAROUSEL_RADIUS * std::cos(u), 0.0f, HERO_CAROUSEL_RADIUS * std::sin(u)};
        c->self.Angle = u * 360.0f / TWO_PI;
    }
}

void free_display_heroes(std::vector<CharacterInstance *> &heroes)
{
    for (CharacterInstance *c : heroes)
        char_free_instance(c);
    heroes.clear();
    // The display heroes registered themselves: no entry may keep pointing at
    // a freed hero.
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; ++k)
        character_instances[k] = nullptr;
    character_count = 0;
}

} // namespace

void hero_select_handle_keys(HeroSelection *screen, int32_t hero_count_now)
{
    if (screen->selection == 1 && hero_count_now > 0) {
        const float turn = TWO_PI / static_cast<float>(hero_count_now);
        if (take_key(MENU_KEY_LEFT)) {
            screen->chosen = screen->chosen == 0 ? hero_count_now - 1 : screen->chosen - 1;
            screen->target_angle -= turn;
        }
        if (take_key(MENU_KEY_RIGHT)) {
            screen->chosen = screen->chosen == hero_count_now - 1 ? 0 : screen->chosen + 1;
            screen->target_angle += turn;
        }
    }
    screen->angle = HERO_CAROUSEL_EASING * screen->target_angle + (1.0f - HERO_CAROUSEL_EASING) * screen->angle;
    if (screen->fading)
        return;
    if (take_key(MENU_KEY_UP))
        screen->selection = screen->selection == 0 ? 2 : screen->selection - 1;
    if (take_key(MENU_KEY_DOWN))
        screen->selection = screen->selection == 2 ? 0 : screen->selection + 1;
    if (screen->selection != 1 && take_key(MENU_KEY_RETURN)) {
        // Return ends the screen: held on, it does not skip the story.
        app_hold_key_over(MENU_KEY_RETURN);
        if (screen->selection == 0 && hero_count_now > 0)
            screen->result = hero_names[screen->chosen];
        screen->fading = 1;
        screen->fade_step = -0.1f;
    }
}

void hero_select_advance_fade(HeroSelection *screen, float dt)
{
    screen_fade += screen->fade_step * 0.3f * dt;
    if (screen->fade_step > 0.0f && screen_fade > 1.0f) {
        screen_fade = 1.0f;
        screen->fade_step = 0.0f;
        screen->fading = 0;
    } else if (screen->fade_step < 0.0f && screen_fade < 0.0f) {
        screen_fade = 0.0f;
        screen->done = 1;
    }
}

const char *game_select_hero()
{
    HeroSelection *screen = &hero_selection;
    *screen = HeroSelection();
    screen_fade = 0.0f;
    std::vector<CharacterInstance *> heroes = make_display_heroes();
    app_timer_start();
    bool window_closed = false;
    while (!screen->done) {
        front_end_loop = FRONT_END_HERO_SELECTION;
        front_end_run_frame_hook();
        if (!app_pump_messages()) {
            // The window is gone: leave at once and let the menu see the quit.
            window_closed = true;
            break;
        }
        if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
            continue;
        const float dt = front_end_frame_clock();
        screen_frame_time = dt;
        draw_background(screen->angle);
        for (CharacterInstance *c : heroes)
            step_hero(c, dt);
        place_heroes(heroes, screen->angle);
        for (CharacterInstance *c : heroes)
            draw_hero(c);
        front_end_draw_title();
        const float top = static_cast<float>(renderer_state.height) * 3.0f / 5.0f;
        screen_draw_menu_item(0, top, text(1), screen->selection);
        screen_draw_menu_item(1, top, text(6), screen->selection);
        screen_draw_menu_item(2, top, text(12), screen->selection);
        hero_select_handle_keys(screen, hero_count);
        screen_update_menu_particles(dt);
        hero_select_advance_fade(screen, dt);
        front_end_present();
    }
    free_display_heroes(heroes);
    if (window_closed) {
        PostQuitMessage(0);
        return nullptr;
    }
    return screen->result;
}
