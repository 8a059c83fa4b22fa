// The hero selection screen: display copies of every hero on a carousel in
// front of the menu background.
#include "game/hero_select.h"

#include <cmath>
#include <vector>

#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "game/front_end_internal.h"
#include "game/game_definitions.h"
#include "game/interface_texts.h"
#include "game/menu.h"
#include "gamerender/particles.h"
#include "gamerender/screens.h"
#include "render/device.h"
#include "render/renderer_state.h"

HeroSelection hero_selection;

namespace {

constexpr float TWO_PI = 6.28318531f;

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

std::vector<CharacterInstance *> make_display_heroes()
{
    std::vector<CharacterInstance *> heroes;
    for (int32_t i = 0; i < hero_count; ++i) {
        CharacterInstance *c = char_instance_new();
        if (hero_names[i])
            char_create_instance(c, hero_names[i], 1);
        heroes.push_back(c);
    }
    return heroes;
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
        r3d_clear(&renderer_state);
        front_end_draw_background(screen->angle, 5.0f);
        place_heroes(heroes, screen->angle);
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
