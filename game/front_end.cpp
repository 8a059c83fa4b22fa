// The front end: everything that lives for the whole run is loaded here, the
// splash shows, the menu runs until the player quits, and all of it is
// released in a fixed order.
#include "game/front_end_hooks.h"
#include "game/static_startup.h"
#include "gamerender/particle_draw.h"
#include "world/camera.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/music.h"
#include "audio/sound_device.h"
#include "audio/sound_files.h"
#include "base/app_state.h"
#include "base/image_files.h"
#include "base/log.h"
#include "base/matrix.h"
#include "characters/character_create.h"
#include "characters/character_type.h"
#include "game/front_end_internal.h"
#include "game/game_sequence.h"
#include "game/game_textures.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "platform/d3d9_hooks.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/plant_generate.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_textures.h"
#include "scene/texture_slots.h"
#include "world/bot_eviction.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/wo_physics.h"
#include "world/world_network.h"

namespace {

// The menu's camera direction, turned back to its start by
// front_end_reset_menu_camera.
float menu_camera[3] = {0.0f, -1.0f, 0.0f};

constexpr float PI = 3.14159265f;
constexpr float MENU_CAMERA_DEGREES = 22.5f;

ScreenImage splash_image;

void load_sounds()
{
    sound_on = 0;
    if (!snd_init(app_window)) {
        log_message("sound", "no sound device could be opened: the game runs without sound");
        return;
    }
    for (int32_t i = 0; i < sound_count; ++i) {
        if (sound_names[i] && sound_names[i][0])
            sound_handles[i] = snd_load(sound_names[i], sound_rates[i]);
        if (sound_alt_names[i] && sound_alt_names[i][0])
            sound_alt_handles[i] = snd_load(sound_alt_names[i], sound_alt_rates[i]);
    }
    sound_on = 1;
}

void release_sounds()
{
    if (!sound_on)
        return;
    for (int32_t i = 0; i < sound_count; ++i) {
        snd_release(sound_handles[i]);
        sound_handles[i] = nullptr;
        snd_release(sound_alt_handles[i]);
        sound_alt_handles[i] = nullptr;
    }
    snd_shutdown();
    sound_on = 0;
}

void set_focal()
{
    renderer_state.focal = static_cast<float>(renderer_state.height) * 512.0f / 1000.0f;
}

// No object and no texture image of the scene is in use before the bank loads.
void empty_scene_sets()
{
    scene.first_count = 0;
    scene.second_count = 0;
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; ++k) {
        scene.textures[k].used = 0;
        scene.textures[k + SCENE_HEIGHT_MAP_BASE].used = 0;
    }
}

// The renderer's values before the device exists: the focal value from the
// window's height, the 2D batch on, the render-target sizes (the first target
// half the others), the room worlds' base sub-steps, the glow on until the
// settings say otherwise and the far-distance scale.
void set_renderer_globals()
{
    renderer_state.window = app_window;
    set_focal();
    r3d_set_state(&renderer_state, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    renderer_state.target_sizes[0] = 128;
    for (int32_t i = 1; i < R3D_MAX_TARGETS; ++i)
        renderer_state.target_sizes[i] = 256;
    renderer_state.target_sizes_set = 1;
    room_world_substeps = 12;
    settings_glow = 1;
    glow_enabled = 1;
    level_far_scale = 1.0f;
}

// False, after saying why once, when no device can be made: the game has
// nothing to show on.
bool open_graphics()
{
    renderer_state.window = app_window;
    game_resolution_size(settings_resolution, &renderer_state.screen_width, &renderer_state.screen_height);
    renderer_state.stencil = 1;
    if (!r3d_create_device_windowed(&renderer_state)) {
        log_message("render", "OpenGL 3.3 core is required: %s", d3d9_device_error().c_str());
        return false;
    }
    r3d_set_state(&renderer_state, R3D_STATE_TARGETS, R3D_TARGET_FIRST + 3);
    r3d_set_state(&renderer_state, R3D_STATE_PRESENT_INTERVAL, R3D_PRESENT_IMMEDIATE);
    r3d_set_viewport_full(&renderer_state);
    renderer_state.aspect = 1.0f;
    set_focal();
    glow_enabled = settings_glow;
    if (!renderer_state.stencil)
        glow_enabled = 0;
    if (!font_build_game_font(&renderer_state, "data/fonts/qov.fnt"))
        log_message("game", "cannot build the font data/fonts/qov.fnt");
    static const int32_t states[][2] = {
        {R3D_STATE_OPTIONS, R3D_OPTIONS_MIPMAPS_ON},
        {R3D_STATE_BUMP_SLOT_BASE, 128},
        {R3D_STATE_DISPLACE_SLOT_BASE, 256},
        {R3D_STATE_HORIZON_SLOT_BASE, 384},
        {R3D_STATE_EFFECT_AMBIENT, R3D_EFFECT_AMBIENT_OFF},
        {R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_ON},
        {R3D_STATE_ENVIRONMENT_TEXTURES, R3D_ENVIRONMENT_ALL},
        {R3D_STATE_OPTIONS, R3D_OPTIONS_MIPMAPS_OFF},
        {R3D_STATE_OPTIONS, R3D_OPTIONS_MIPMAPS_ON},
        {R3D_STATE_STAGE0, R3D_STAGE_NO_WRAP},
        {R3D_STATE_STAGE1, R3D_STAGE_NO_WRAP},
    };
    for (const auto &s : states)
        r3d_set_state(&renderer_state, s[0], s[1]);
    front_end_reset_menu_camera();
    return true;
}

void set_scene_options()
{
    scene_set_option(&scene, SCENE_OPTION_PLANT_SHADOWS_SILHOUETTE_B);
    scene_set_option(&scene, SCENE_OPTION_SHADOW_TEXTURES_NORMAL);
    scene_set_option(&scene, SCENE_OPTION_SUNLIT_TEXTURES);
    if (r3d_texture_stages_default(&renderer_state, 1))
        scene_set_option(&scene, SCENE_OPTION_NO_RANDOM_OCCLUSION);
    r3d_set_state(&renderer_state, R3D_STATE_OPTION_I, R3D_OPTION_I_OFF);
}

// The texture bank: every level's textures, loaded once with the options and
// the swap file of the game; the packed sources go once the slots hold them.
// A missing or damaged bank leaves the slots empty (the loader says why).
void load_texture_bank()
{
    scene_set_option(&scene, SCENE_OPTION_SWAP_ON);
    scene_set_option(&scene, SCENE_OPTION_SINGLE_LAYER);
    scene_set_option(&scene, SCENE_OPTION_PLANT_POINT_TEST_ON);
    std::snprintf(scene.swap_path, sizeof scene.swap_path, "%s", raw_dump_path);
    scene.progress_callback = nullptr;
    scene_load(&scene, "data/vem/textures.bank", SCENE_LOAD_KEEP_TEXTURE_SOURCE);
    scene_release_textures(&scene);
}

void release_scene()
{
    scene_texture_swap(1, &scene);
    scene_set_option(&scene, SCENE_OPTION_SWAP_OFF);
    std::free(scene.unpacked_block);
    scene.unpacked_block = nullptr;
    scene.unpacked_block_size = 0;
    scene_release_all(&scene, 1);
    scene_release_builtin_effects(&scene);
}

void close_graphics()
{
    plant_effects_release();
    r3d_release_device(&renderer_state);
}

void load_title(const char *path)
{
    ImageBuffer image;
    if (!draw_load_image_file(path, &image, 0) || !image.pixels || !image_widen_grey(&image)) {
        log_message("game", "cannot read the picture %s", path);
        std::free(image.pixels);
        return;
    }
    r3d_create_texture_sized(TEX_ALPHA, &renderer_state, TEX_SLOT_SCREEN_PICTURE, image.width, image.height, image.pixels,
                             image.width, image.height);
    std::free(image.pixels);
}

float title_size()
{
    return static_cast<float>(renderer_state.width) * 280.0f / 640.0f;
}

// The splash frames until the picture's show ends; alpha of the title from
// the picture's timer. False when the window was closed.
bool run_splash(bool fading_out)
{
    for (;;) {
        front_end_loop = FRONT_END_SPLASH;
        front_end_run_frame_hook();
        if (!app_pump_messages())
            return false;
        if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
            continue;
        r3d_clear(&renderer_state);
        const bool done = game_draw_tiled_image(&splash_image) != 0;
        float alpha = fading_out ? 3.0f - splash_image.time : splash_image.time;
        alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
        const float t = title_size();
        // The title is lettering on transparency, faded in and out by its
        // alpha: blended over the splash picture, not a black square.
        r3d_set_state(&renderer_state, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        r3d_bind_texture(&renderer_state, TEX_SLOT_SCREEN_PICTURE);
        r3d_quad_add(&renderer_state, 0.0f, 0.0f, t, t, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, alpha);
        r3d_quad_flush(&renderer_state);
        r3d_set_state(&renderer_state, R3D_STATE_BLEND, R3D_BLEND_OFF);
        front_end_present();
        if (done)
            return true;
    }
}

void load_heroes()
{
    for (int32_t i = 0; i < hero_count; ++i)
        if (hero_names[i] && !char_load_type(hero_names[i]))
            log_message("game", "cannot load the hero %s", hero_names[i]);
}

// Start-up from the paths to the menu music; false when the window closed
// during the splash or no device could be made.
bool start_up(bool *graphics_open)
{
    view_far_distance = 15.0f;
    game_read_install_paths();
    game_read_bot_eviction_list("data/bots_eviction.txt");
    game_set_definition_defaults();
    game_read_definitions("data/defines.txt");
    game_network_mode = 0;
    menu_state = MenuState();
    menu_state.last_level = game_find_last_level();
    load_sounds();
    empty_scene_sets();
    set_renderer_globals();
    game_read_settings();
    glow_enabled = settings_glow;
    *graphics_open = open_graphics();
    if (!*graphics_open)
        return false;
    scene.renderer = &renderer_state;
    set_scene_options();
    menu_state.start_level = game_start_level;

    splash_image = ScreenImage();
    splash_image.step = 0.025f;
    splash_image.show_mode = 1;
    screen_image_renderer = &renderer_state;
    screen_tile_base = 1900;
    draw_load_screen_image(&splash_image, "data/images/splash.jp2");
    load_title("data/gfx/title.png");
    app_timer_start();
    if (!run_splash(false))
        return false;
    game_load_textures();
    load_texture_bank();
    load_heroes();
    splash_image.show_mode = 2;
    splash_image.step = 0.025f;
    splash_image.time = 1.9f;
    if (!run_splash(true))
        return false;

    tex_release_slot(renderer_state.textures, TEX_SLOT_SCREEN_PICTURE);
    screen_image_release(&splash_image);
    game_free_menu_tiles();
    menu_image = ScreenImage();
    menu_image.step = 0.0025f;
    menu_image.show_mode = 1;
    draw_load_screen_image(&menu_image, "data/images/menu.jp2");
    particle_create_system();
    frame_time = 1.0f;
    app_timer_start();
    load_title("data/gfx/title_nl.png");
    if (settings_music)
        menu_music_start();
    game_read_interface_texts();
    frame_time = 1.0f;
    app_timer_start();
    return true;
}

// Leaving the options with another resolution: the device goes full screen at
// the new size.
void change_resolution()
{
    game_resolution_size(settings_resolution, &renderer_state.screen_width, &renderer_state.screen_height);
    if (!r3d_create_device_fullscreen(&renderer_state)) {
        log_message("render", "cannot switch to full screen: %s", d3d9_device_error().c_str());
        return;
    }
    r3d_set_viewport_full(&renderer_state);
    renderer_state.aspect = 1.0f;
    screen_image_release(&menu_image);
    menu_image = ScreenImage();
    menu_image.step = 0.05f;
    menu_image.show_mode = 1;
    draw_load_screen_image(&menu_image, "data/images/menu.jp2");
    set_focal();
}

// Runs a screen reached by a fade-out, then the main menu fades in from 0.
void run_screen(MenuState *menu)
{
    if (menu->screen == MENU_SCREEN_PLAY)
        game_play(menu->start_level);
    else
        screen_credits();
    screen_fade = 0.0f;
    menu->fade_step = 0.1f;
    menu->fading = 1;
    menu->screen = MENU_SCREEN_MAIN;
    app_timer_start();
}

void run_menu()
{
    MenuState *menu = &menu_state;
    menu->screen = MENU_SCREEN_MAIN;
    menu->fading = 1;
    menu->fade_step = 0.1f;
    screen_fade = 0.0f;
    while (!menu->quit) {
        front_end_loop = FRONT_END_MENU;
        front_end_run_frame_hook();
        if (!app_pump_messages())
            return;
        if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
            continue;
        const float dt = front_end_frame_clock();
        screen_frame_time = dt;
        r3d_clear(&renderer_state);
        front_end_draw_background(menu->spin, 4.0f);
        menu_draw_lines(menu);
        if (menu_handle_keys(menu) == MENU_REQUEST_RESOLUTION_CHANGED)
            change_resolution();
        const int32_t screen = menu->screen;
        menu_advance_fade(menu, dt);
        screen_update_menu_particles(dt);
        menu->spin += dt * 0.01f;
        front_end_present();
        if (menu->screen != screen &&
            (menu->screen == MENU_SCREEN_PLAY || menu->screen == MENU_SCREEN_CREDITS))
            run_screen(menu);
    }
}

void release_remaining_textures()
{
    if (renderer_state.textures)
        tex_manager_empty(renderer_state.textures);
}

void shut_down()
{
    if (settings_music)
        menu_music_stop();
    if (renderer_state.textures)
        tex_release_slot(renderer_state.textures, TEX_SLOT_SCREEN_PICTURE);
    particle_system_delete(particle_menu_system);
    particle_menu_system = nullptr;
    release_scene();
    screen_image_release(&splash_image);
    screen_image_release(&menu_image);
    game_free_menu_tiles();
    font_free_textures();
    char_release_shared_effects();
    char_free_types();
    release_sounds();
    game_release_textures();
    release_remaining_textures();
}

bool run_front_end()
{
    bool graphics_open = false;
    const bool started = start_up(&graphics_open);
    if (started)
        run_menu();
    if (graphics_open)
        shut_down();
    else
        release_sounds();
    close_graphics();
    scene.renderer = nullptr;
    return graphics_open;
}

} // namespace

void game_free_menu_tiles()
{
    if (!screen_tiles_shown || !renderer_state.textures)
        return;
    screen_tiles_shown = 0;
    int32_t columns = 0, rows = 0;
    switch (renderer_state.width) {
    case 640: columns = 3; rows = 2; break;
    case 800:
    case 1024: columns = 4; rows = 3; break;
    case 1280: columns = 5; rows = 4; break;
    default: return;
    }
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
            tex_release_slot(renderer_state.textures, screen_tile_base + SCREEN_TILE_ROW * row + column);
}

void front_end_reset_menu_camera()
{
    menu_camera[0] = 0.0f;
    menu_camera[1] = -1.0f;
    menu_camera[2] = 0.0f;
    renderer_state.near_z = 0.1f;
    renderer_state.far_z = 50.0f;
}

void front_end_draw_background(float spin, float distance)
{
    front_end_draw_scenery(spin, distance);
    front_end_draw_title();
}

void front_end_draw_scenery(float spin, float distance)
{
    RendererState *r = &renderer_state;
    const float a = MENU_CAMERA_DEGREES * PI / 180.0f;
    const Vec3 eye = {distance * std::cos(a), -distance * std::sin(a) - 0.7f, 0.0f};
    Vec3 direction = {-eye.x, -0.7f - eye.y, -eye.z};
    vec3_normalize(&direction);
    Matrix4 view;
    mat4_look_along(&view, eye, direction);
    // The projection first: setting it resets the device's view, which the
    // particles and the hero selection's characters are drawn through.
    r3d_set_projection(r);
    r3d_set_view_matrix(r, view.m);

    // The background is drawn without depth: the picture's quads lie at
    // depth 0.01 and would hide the particles and the hero selection's
    // heroes, and the particles' soft sprites would cut each other.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    game_draw_tiled_image(&menu_image);
    if (menu_image.time > 1.0f)
        menu_image.time = 1.0f;

    if (particle_menu_system) {
        Matrix4 turn, move, world;
        mat4_identity(&turn);
        mat4_rotate_euler_rad(&turn, 0.0f, spin, 0.0f);
        mat4_identity(&move);
        mat4_translate(&move, 0.0f, 0.0f, -2.0f);
        mat4_multiply(&turn, &move, &world);
        r3d_set_world_matrix(r, world.m);
        particle_draw(particle_menu_system, static_cast<float>(r->width));
    }
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
}

void front_end_draw_title()
{
    RendererState *r = &renderer_state;
    const float t = title_size();
    r3d_bind_texture(r, TEX_SLOT_SCREEN_PICTURE);
    r3d_quad_add(r, static_cast<float>(r->width) - 1.2f * t, 0.1f * t, 1.1f * t, 0.9f * t, 0.0f, 0.0f, 1.0f, 1.0f,
                 1.0f, 1.0f, 1.0f, 1.0f);
    r3d_quad_flush(r);
}

float front_end_frame_clock()
{
    return front_end_clock ? front_end_clock() : app_frame_time();
}

void front_end_run_frame_hook()
{
    if (front_end_frame_hook)
        front_end_frame_hook();
}

void front_end_present()
{
    r3d_end_frame(&renderer_state);
    renderer_state.device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool game_front_end()
{
    // Before anything else of the game: the random table must take the first
    // draws of the shared rand() sequence.
    game_static_startup();
    const bool played = run_front_end();
    game_static_shutdown();
    return played;
}

// A minimised window pauses the level music; becoming active again resumes it
// when it was playing. Either way the frame timer restarts at one unit.
void game_on_window_activate()
{
    if (app_window_minimised)
        music_pause();
    if (app_window_active && music_playing.load() == 1)
        music_resume();
    app_timer_start();
    frame_time = 1.0f;
}
