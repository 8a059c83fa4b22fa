// The menu's screens: key handling, fades and the lines of the main and options
// screens.
#include "game/menu.h"


#include "audio/oggstream.h"
#include "base/app_state.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "render/renderer_state.h"
#include "world/world_network.h"

const char *const MENU_MUSIC = "data/sound/etc/beauty.ogg";

MenuState menu_state;
ScreenImage menu_image;
void (*front_end_frame_hook)() = nullptr;
float (*front_end_clock)() = app_frame_time;
FrontEndLoop front_end_loop = FRONT_END_SPLASH;

namespace {

// True once when the key is down; the key is then set back to 0.
bool take_key(int32_t code)
{
    if (!key_states[code])
        return false;
    key_states[code] = 0;
    return true;
}

// Return where it ends the screen: held on, its auto-repeats do not act on
// the screen that comes next (the hero selection, the credits).
bool take_closing_return()
{
    if (!take_key(MENU_KEY_RETURN))
        return false;
    app_hold_key_over(MENU_KEY_RETURN);
    return true;
}

void move_selection(MenuState *menu, int32_t lines)
{
    if (take_key(MENU_KEY_UP))
        menu->selection = menu->selection == 0 ? lines - 1 : menu->selection - 1;
    if (take_key(MENU_KEY_DOWN))
        menu->selection = menu->selection == lines - 1 ? 0 : menu->selection + 1;
}

// An unset text becomes an empty string, so the drawing calls are not handed a null pointer.
const char *text(int32_t n)
{
    return interface_texts[n] ? interface_texts[n] : "";
}

// Value texts: off/on at 20/21, bump maps at 16/17, glow at 18/19, resolutions
// at 13..15; an out-of-range setting shows nothing.
const char *value_text(int32_t first, int32_t value, int32_t count)
{
    // The value is an offset from the first text: music on is 1 with first 20, which shows text
    // 21.
    return value >= 0 && value < count ? text(first + value) : "";
}

void save_settings()
{
    game_write_settings("config.data");
}

void handle_main(MenuState *menu)
{
    // The move comes first, so a Return in the same frame acts on the newly selected line.
    move_selection(menu, MENU_MAIN_LINES);
    switch (menu->selection) {
    case 0:
        if (take_closing_return()) {
            game_network_mode = 0;
            menu_fade_out(menu, MENU_SCREEN_PLAY);
        }
        break;
    case 1:
        if (take_closing_return()) {
            // Remembered on the way in, so that leaving the options can tell whether the
            // resolution differs.
            menu->entry_resolution = settings_resolution;
            menu_fade_out(menu, MENU_SCREEN_OPTIONS);
        }
        break;
    case 2:
        if (take_closing_return())
            menu_fade_out(menu, MENU_SCREEN_CREDITS);
        break;
    case 3: {
        // take_key stands first in the test, so Left is used up even at level 0, where it changes
        // nothing.
        if (take_key(MENU_KEY_LEFT) && menu->start_level > 0)
            menu->start_level--;
        // Both keys are taken so that neither acts again on the next frame.
        const bool right = take_key(MENU_KEY_RIGHT);
        const bool enter = take_key(MENU_KEY_RETURN);
        // Keeps start_level within 0 to last_level, as the drawing uses it to index the level
        // names. Return does not leave the screen here, so it is taken without being held over and
        // its repeats can go on stepping.
        if ((right || enter) && menu->start_level < menu->last_level)
            menu->start_level++;
        break;
    }
    case 4:
        if (take_closing_return())
            menu_fade_out(menu, MENU_SCREEN_QUIT);
        break;
    }
}

MenuRequest handle_options(MenuState *menu)
{
    move_selection(menu, MENU_OPTIONS_LINES);
    // Return is taken before the line is looked at, so on a line that only shows a value it is
    // used up without effect.
    if (!take_key(MENU_KEY_RETURN))
        return MENU_REQUEST_NONE;
    switch (menu->selection) {
    case 1:
        settings_music = !settings_music;
        // The change is heard at once: the music starts or stops before the setting is saved.
        if (settings_music)
            menu_music_start();
        else
            oggstream_stop();
        save_settings();
        break;
    case 2:
        settings_sound_effects = !settings_sound_effects;
        save_settings();
        break;
    case 4:
        settings_glow = !settings_glow;
        // glow_enabled is a separate variable from the saved setting, so both are updated for the
        // change to apply without a restart.
        glow_enabled = settings_glow;
        save_settings();
        break;
    case 5:
        // Return was already taken above, so take_closing_return would find the key at 0; the hold
        // is asked for directly.
        app_hold_key_over(MENU_KEY_RETURN);
        menu_fade_out(menu, MENU_SCREEN_MAIN);
        // The request is returned by the same call that starts the fade, so the caller learns of
        // it before the main screen appears.
        if (settings_resolution != menu->entry_resolution)
            return MENU_REQUEST_RESOLUTION_CHANGED;
        break;
    default:
        // The resolution and bump-map lines show their values only.
        break;
    }
    return MENU_REQUEST_NONE;
}

} // namespace

// Only starts the change: the negative step darkens the picture, and menu_advance_fade switches to
// the target once the fade passes 0.
void menu_fade_out(MenuState *menu, int32_t target)
{
    menu->fading = 1;
    menu->fade_step = -0.1f;
    menu->target = target;
}

MenuRequest menu_handle_keys(MenuState *menu)
{
    // Keys are ignored through both the fade-out and the fade-in, so a second Return cannot
    // replace the target halfway.
    if (menu->fading)
        return MENU_REQUEST_NONE;
    if (menu->screen == MENU_SCREEN_MAIN)
        handle_main(menu);
    else if (menu->screen == MENU_SCREEN_OPTIONS)
        return handle_options(menu);
    return MENU_REQUEST_NONE;
}

// Runs both halves of a screen change. A negative step lowers screen_fade to 0, where the screen
// is swapped and the step turns positive; the fade then rises to 1, where the step becomes 0 and
// keys work again.
void menu_advance_fade(MenuState *menu, float dt)
{
    // With a step of 0.1 the fade moves 0.03 per unit of dt, so each half takes a little over 33
    // units.
    screen_fade += menu->fade_step * 0.3f * dt;
    if (menu->fade_step > 0.0f && screen_fade > 1.0f) {
        screen_fade = 1.0f;
        menu->fade_step = 0.0f;
        // Cleared only at the end of the fade-in; the fade-out branch leaves it set.
        menu->fading = 0;
    } else if (menu->fade_step < 0.0f && screen_fade < 0.0f) {
        screen_fade = 0.0f;
        menu->fade_step = 0.1f;
        // The new screen starts on its first line, since the old selection may lie beyond its last
        // one.
        menu->selection = 0;
        // Quitting just raises the flag and keeps the current screen, leaving the caller to act on
        // it.
        if (menu->target == MENU_SCREEN_QUIT)
            menu->quit = 1;
        else
            menu->screen = menu->target;
    }
}

// Draws the lines of the main and options screens and nothing for the others. The line numbers
// must match the cases of handle_main and handle_options, because the same selection drives both.
void menu_draw_lines(const MenuState *menu)
{
    const float height = static_cast<float>(renderer_state.height);
    const int32_t sel = menu->selection;
    if (menu->screen == MENU_SCREEN_MAIN) {
        const float base = height / 3.0f + 25.0f;
        for (int32_t i = 0; i < 3; ++i)
            screen_draw_menu_item(i, base, text(1 + i), sel);
        // A level without a name is shown with an empty value instead of a null pointer.
        const char *level = level_table.name[menu->start_level];
        screen_draw_menu_option(3, base, text(4), level ? level : "", sel);
        screen_draw_menu_item(4, base + 25.0f, text(5), sel);
    } else if (menu->screen == MENU_SCREEN_OPTIONS) {
        // At a height of 600 the base is 100 and the six lines are passed 100 to 225 in steps of
        // 25.
        const float base = height / 6.0f;
        screen_draw_menu_option(0, base, text(7), value_text(13, settings_resolution, 3), sel);
        screen_draw_menu_option(1, base + 25.0f, text(8), value_text(20, settings_music, 2), sel);
        screen_draw_menu_option(2, base + 50.0f, text(9), value_text(20, settings_sound_effects, 2), sel);
        screen_draw_menu_option(3, base + 75.0f, text(10), value_text(16, settings_bump_maps, 2), sel);
        screen_draw_menu_option(4, base + 100.0f, text(11), value_text(18, settings_glow, 2), sel);
        screen_draw_menu_item(5, base + 125.0f, text(12), sel);
    }
}

// Does not look at settings_music itself; the options line tests the setting before calling.
void menu_music_start()
{
    oggstream_play(MENU_MUSIC, 1);
}

void menu_music_stop()
{
    oggstream_stop();
}
