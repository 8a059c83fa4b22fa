// One level from start to finish: the load in its fixed order (the scene
// loader calls the loading screen while it reads; the world objects are
// indexed before their tags run; the network game starts after the world
// objects exist; the level script's OPEN runs last), the frame loop, and the
// unload that leaves a clean scene for the next level.
#include "game/level_load.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "audio/module_file.h"
#include "audio/music.h"
#include "audio/sound_effects.h"
#include "base/app_state.h"
#include "base/image_files.h"
#include "base/log.h"
#include "base/matrix.h"
#include "characters/ai_navigation.h"
#include "characters/character_animation.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_projectiles.h"
#include "characters/character_type.h"
#include "game/frame_loop.h"
#include "game/front_end_internal.h"
#include "game/game_sequence.h"
#include "game/level_render.h"
#include "game/level_script.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamerender/billboards.h"
#include "gamerender/item_batches.h"
#include "gamerender/hud_pages.h"
#include "gamerender/scene_draw.h"
#include "gamerender/screens.h"
#include "gamerender/tutorial.h"
#include "gamerender/visibility.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_primitives.h"
#include "net/net_session.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "physics/physics_body.h"
#include "platform/quit_request.h"
#include "render/batch2d.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/plant_shadow_textures.h"
#include "scene/scene_bump_maps.h"
#include "scene/scene_light_volumes.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_textures.h"
#include "scene/texture_slots.h"
#include "scene/zone_visibility.h"
#include "world/animated_objects.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"
#include "world/timed_items.h"
#include "world/wo_chains.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"
#include "world/wo_transforms.h"
#include "world/world_network.h"

void (*level_loaded_hook)() = nullptr;
// Called with the fraction once a loading frame is drawn and ended, just before it is presented.
void (*level_loading_screen_hook)(float fraction) = nullptr;
int32_t (*game_play_level_hook)(int32_t level, const LevelValues &values) = nullptr;

namespace {

constexpr int32_t SCENE_FLAGS = 0x2C;
constexpr int32_t LIGHT_SYSTEM_CAPACITY = 48;

// Whether the bump maps of the texture bank are built; lives for the whole run.
bool bump_set_built = false;

ScreenImage loading_image;
// Set at the start of a load when the level names a second picture; cleared by the first loading
// frame at 0.89 or later, so the swap happens once.
bool img2_pending = false;
// An owned copy of the first client hero marker. run_markers makes it, start_network uses and
// destroys it, so it is null again between levels.
Mesh *client_hero_marker = nullptr;

// A null part counts as empty text, and a path too long for the buffer is cut at its size.
void copy_path(char *out, size_t size, const char *a, const char *b)
{
    std::snprintf(out, size, "%s%s", a ? a : "", b ? b : "");
}

// The old picture is released before the struct is overwritten, since its handles would be lost
// otherwise. A null name leaves no picture loaded, which is how the load and the level's end drop
// it.
void reset_loading_image(const char *name)
{
    screen_image_release(&loading_image);
    loading_image = ScreenImage();
    screen_image_renderer = &renderer_state;
    screen_tile_base = 900;
    if (name)
        draw_load_screen_image(&loading_image, name);
}

// The text goes no further than this call: level_draw_loading_screen ignores it and draws the
// fraction with the level's own name and comments.
void progress(const char *text, float fraction)
{
    level_draw_loading_screen(text, fraction);
}

// ---- Step 2: the values ----

}  // namespace

// Spreads one level's values over the globals that the load, the renderer and the frame loop read.
// It has to run before the first loading frame, which takes the name, the comments and the second
// picture from level_values.
void level_store_values(const LevelValues &v)
{
    level_values = v;
    level_fog[0] = v.fog_r;
    level_fog[1] = v.fog_g;
    level_fog[2] = v.fog_b;
    // A negative interior red means that the level gives no interior fog; all three interior
    // components then come from the outdoor fog, whatever the other two hold.
    const bool outdoor = v.interior_fog_r < 0;
    level_interior_fog[0] = outdoor ? v.fog_r : v.interior_fog_r;
    level_interior_fog[1] = outdoor ? v.fog_g : v.interior_fog_g;
    level_interior_fog[2] = outdoor ? v.fog_b : v.interior_fog_b;
    level_settings.name = v.name;
    for (int32_t k = 0; k < LEVEL_COMMENT_COUNT; ++k)
        level_settings.comments[k] = v.comment[k];
    level_settings.night = v.night;
    level_settings.portal = v.portal;
    for (int32_t k = 0; k < 3; ++k) {
        level_settings.fog[k] = level_fog[k];
        level_settings.interior_fog[k] = level_interior_fog[k];
    }
    level_config = v.config;
    level_y_clouds = v.y_clouds;
    level_clouds = v.clouds;
    level_rain = v.rain;
    level_night = v.night;
    level_magic_carpet = v.magic_carpet;
    level_dont_draw_plane_clouds = v.dont_draw_plane_clouds;
    draw_specular_interior_on = v.specular_interior;
    // Both belong to one level's play, so they start again from zero here.
    level_enemies_dead = 0;
    level_end_code = 0;
    sound_on = settings_sound_effects;
    // Both far distances take the same scale. With zfar 100, a scale of 0.5 and a negative
    // zfar_interior, outdoors and indoors both see 50; an interior value of 0 counts as given. The
    // view starts with the outdoor distance.
    level_far_outdoor = v.zfar * level_far_scale;
    view_far_distance = level_far_outdoor;
    level_far_indoor = v.zfar_interior >= 0.0f ? v.zfar_interior * level_far_scale : level_far_outdoor;
}

namespace {

// ---- Step 6: bump maps ----

void rebuild_bump_set()
{
    // The build has to stay between the two swap calls: 1 before it, 0 after it.
    scene_texture_swap(1, &scene);
    scene_build_all_bump_maps(&scene);
    scene_texture_swap(0, &scene);
}

// Acts on a change of the setting alone. Bump maps wanted but not built, or built but no longer
// wanted, cause a rebuild; otherwise the set of an earlier level is kept, which saves the work on
// each load.
void prepare_bump_set()
{
    if (settings_bump_maps && !bump_set_built) {
        rebuild_bump_set();
        bump_set_built = true;
    } else if (!settings_bump_maps && bump_set_built) {
        // Cleared before the rebuild here, but set after it in the branch above, so the flag reads
        // false during both rebuilds.
        bump_set_built = false;
        rebuild_bump_set();
    }
}

// ---- Step 7: light colours ----

void set_colour(float out[4], float r, float g, float b)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 1.0f;
}

}  // namespace

void level_set_light_colours(const LevelValues &v)
{
    float ambient[4], daylight[4];
    set_colour(ambient, 0.25f, 0.25f, 0.25f);
    set_colour(daylight, scene.sun_colour[0], scene.sun_colour[1], scene.sun_colour[2]);
    if (v.daylight[0] < 0.0f)
        set_colour(daylight, 1.0f, 1.0f, 1.0f);
    // Night is tested first, so a level with both night and rain takes the night colours.
    if (v.night) {
        set_colour(ambient, 0.08f, 0.08f, 0.1f);
        set_colour(daylight, 0.08f, 0.08f, 0.2f);
    } else if (v.rain) {
        set_colour(ambient, 0.1f, 0.1f, 0.1f);
        set_colour(daylight, 0.5f, 0.5f, 0.5f);
    }
    // Has to come before the interior colour is chosen: a level without an interior colour takes
    // the final ambient, including an override made here.
    if (v.ambient[0] >= 0.0f)
        set_colour(ambient, v.ambient[0], v.ambient[1], v.ambient[2]);
    if (v.interior[0] >= 0.0f)
        set_colour(level_interior_colour, v.interior[0], v.interior[1], v.interior[2]);
    else
        std::memcpy(level_interior_colour, ambient, sizeof ambient);
    if (v.daylight[0] >= 0.0f)
        set_colour(daylight, v.daylight[0], v.daylight[1], v.daylight[2]);
    std::memcpy(scene.ambient_colour_a, ambient, sizeof ambient);
    std::memcpy(scene.ambient_colour_b, ambient, sizeof ambient);
    std::memcpy(scene.sun_colour, daylight, sizeof daylight);
}

namespace {

// ---- Step 14: zone visibility ----

void load_zone_visibility(const char *vem_cache, const char *saved_cache)
{
    // Loads the stored visibility or computes it. The level's own cache is tried first, then the
    // one saved by an earlier run; the long computation starts when neither loads.
    const int32_t lights = renderer_state.light_count;
    if (!scene_load_pvs_shd(&scene, vem_cache) && !scene_load_pvs_shd(&scene, saved_cache)) {
        scene_build_face_patches(&scene, scene.plant_mode);
        for (int32_t i = 0; i < lights; ++i)
            scene_build_face_patches_at(&scene, i, 1.0f);
        // Beyond 50 the computation gets the full distance and 3; nearer views get 2 and a
        // shortened distance, so a far distance of 40 is computed with 28.
        const float r = view_far_distance;
        if (r > 50.0f)
            zone_compute_visibility(&scene, 3, r);
        else
            zone_compute_visibility(&scene, 2, r * 0.7f);
        // A partial result must not reach the disk: the next load would find the file and take it
        // instead of computing.
        if (!quit_requested())  // else the computation was cut short
            scene_save_pvs_shd(&scene, saved_cache);
    }
    // Runs on both paths, cached or computed. After a computation it follows the patches made with
    // 1.0 above, so it has to stay last.
    for (int32_t i = 0; i < lights; ++i)
        scene_build_face_patches_at(&scene, i, 0.1f);
}

}  // namespace

// ---- Step 15: object types ----

static int32_t first_free_texture_slot()
{
    // Both tests are needed: a slot filled by level_upload_scene_image has no pixels left and is
    // held by its used mark alone.
    for (int32_t s = 0; s < SCENE_IMAGE_SLOTS; ++s)
        if (!scene.textures[s].used && !scene.textures[s].pixels)
            return s;
    return -1;
}

// Loads an image into the first free scene texture slot; -1 when none is free
// or the image is missing.
int32_t level_upload_scene_image(const char *path)
{
    const int32_t s = first_free_texture_slot();
    if (s < 0 || !path)
        return -1;
    ImageBuffer image;
    // A later step can fail after the pixels were allocated, so they are freed here; freeing null
    // does nothing.
    if (!draw_load_image_file(path, &image, 0) || !image.pixels || !image_widen_grey(&image)) {
        std::free(image.pixels);
        return -1;
    }
    scene_upload_texture_pair(&scene, s, image.pixels, image.width, image.height);
    // Reserves the slot. The pixels are dropped below, so without this mark the next upload would
    // take the same slot and overwrite the picture.
    scene.textures[s].used = 1;
    // A picture's bump map sits 256 slots higher: slot 10 pairs with 266. The range test covers a
    // partner beyond the table. A partner without pixels gets a map built from an all-zero 16 by
    // 16 image, so the picture has a level surface.
    TextureImage *bump = s + 256 < SCENE_TEXTURE_SLOTS ? &scene.textures[s + 256] : nullptr;
    if (bump && !bump->pixels) {
        static const uint8_t flat[16 * 16] = {};
        scene_build_bump_map(&scene, s, flat, 16, 16);
    }
    std::free(scene.textures[s].pixels);
    scene.textures[s].pixels = nullptr;
    scene.textures[s].source_name = nullptr;
    return s;
}

namespace {

// A model that fails to load is logged and the load goes on; its texture is still tried. Types
// past OBJECT_TYPE_CAPACITY are left out, and unload uses the same limit.
void load_object_types()
{
    const int32_t n = std::min(object_type_count, OBJECT_TYPE_CAPACITY);
    for (int32_t i = 0; i < n; ++i) {
        // With -1 unload knows there is no slot to release.
        pickable_texture_slots[i] = -1;
        if (object_type_meshes[i] && !model_load(&pickable_items[i], object_type_meshes[i]))
            log_message("game", "object type %d: cannot load the model %s", i, object_type_meshes[i]);
        pickable_texture_slots[i] = level_upload_scene_image(object_type_textures[i]);
    }
}

// ---- Steps 17-19: the world objects ----

bool is_marker(int32_t i)
{
    // Depends on the names from the scene file, so it has to be asked before set_up_objects
    // renames the objects.
    const Mesh *m = scene.second_set[i];
    return m && std::strcmp(m->name, "TAG") == 0;
}

// Runs the tags of the scene's marker objects. The count is read again on each turn, so objects
// that a marker's tags append are looked at too.
void run_markers()
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        if (!is_marker(i))
            continue;
        wo_excluded_bot_names[0] = "heroine_blue";
        wo_excluded_bot_names[1] = "heroine_green";
        // Mode -1 is a network client. It does not run the full start tags of a marker, just the
        // client's pass over it.
        if (game_network_mode != -1)
            wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START);
        else
            wo_run_client_marker_pass(i);
        // A copy is needed because the markers are removed right after this pass, while the hero
        // is spawned later, once the session has started. The first such marker wins.
        if (wo_tag_is_client_hero(i) && !client_hero_marker)
            client_hero_marker = mesh_clone(scene.second_set[i]);
        scene.second_set[i]->kind = 666;
    }
    // A separate loop after the tags, so that objects appended by them get their index as well.
    // set_up_objects puts the field back to 0 later.
    for (int32_t i = 0; i < scene.second_count; ++i)
        if (scene.second_set[i])
            scene.second_set[i]->scene_index = i;
    progress("", 0.99f);
}

void set_up_objects()
{
    // A chain's set-up appends its bones, already set up, after the objects
    // of the scene file: only those objects are set up here.
    const int32_t loaded = scene.second_count;
    for (int32_t i = 0; i < loaded; ++i) {
        Mesh *m = scene.second_set[i];
        if (!m)
            continue;
        m->scene_index = 0;
        m->draw_param = -1.0f;
        wo_mark_ladder(i);
        // Replaces the name from the scene file. Code that tells objects apart by that name, as
        // is_marker does, has to run earlier.
        std::snprintf(m->name, sizeof m->name, "OBJECT %d", i);
        m->frame_tags = wo_scan_tags(i) ? 1 : 0;
        wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START);
        level_trace("wo_setup_chains_and_links %d", i);
        wo_setup_chains_and_links(i);
        // The game-side body of the object is wo_bodies[i]; the mesh keeps
        // its own record in step.
        for (PhysicsBody *body : {&wo_bodies[i], &m->body}) {
            // Done last for each object, so that a change of angle or position by its tags or
            // chain set-up reaches both bodies.
            phys_body_set_euler(body, m->angles.x, m->angles.y, m->angles.z);
            body->position = m->position;
        }
    }
}

// ---- Steps 21, 38: rooms ----

void transform_rooms()
{
    for (int32_t r = 0; r < scene.first_count; ++r)
        if (scene.first_set[r])
            mesh_apply_own_transform(scene.first_set[r]);
}

// The largest box[3] is the lowest floor: values of 2, 5 and -1 give 5. Without a room the start
// value of -100000 is returned. The rooms must be transformed first, as load_world does.
float lowest_floor()
{
    float lowest = -100000.0f;
    for (int32_t r = 0; r < scene.first_count; ++r)
        if (scene.first_set[r] && scene.first_set[r]->box[3] > lowest)
            lowest = scene.first_set[r]->box[3];
    return lowest;
}

void set_room_matrices()
{
    for (int32_t r = 0; r < scene.first_count; ++r) {
        Mesh *m = scene.first_set[r];
        if (!m)
            continue;
        // Both matrices start from identity: the rotation and the translation
        // append to what they are given.
        mat4_identity(&m->world_matrix);
        mat4_rotate_euler_deg(&m->world_matrix, m->angles.x, m->angles.y, m->angles.z);
        // Taken while the world matrix holds the rotation alone; after the next steps it would
        // carry the room's position too, which normals must not have.
        m->normal_matrix = m->world_matrix;
        Matrix4 move, placed;
        mat4_identity(&move);
        mat4_translate(&move, m->position.x, m->position.y, m->position.z);
        // Rotation first, then the move, so a room turns about its own origin. The product goes to
        // a separate matrix and is copied back, which keeps the inputs unchanged during the
        // multiplication.
        mat4_multiply(&m->world_matrix, &move, &placed);
        m->world_matrix = placed;
    }
}

// ---- Step 24: particle systems ----

void build_light_systems()
{
    // One index runs through both loops: 5 renderer lights and 3 objects with a light range fill
    // entries 0 to 7. The renderer's lights come first and so have priority when
    // LEVEL_LIGHT_SYSTEMS is reached.
    int32_t n = 0;
    for (int32_t i = 0; i < renderer_state.light_count && n < LEVEL_LIGHT_SYSTEMS; ++i)
        level_light_systems[n++] = particle_system_new(LIGHT_SYSTEM_CAPACITY, &renderer_state);
    for (int32_t i = 0; i < scene.second_count && n < LEVEL_LIGHT_SYSTEMS; ++i)
        if (scene.second_set[i] && scene.second_set[i]->light_range > 0.0f)
            level_light_systems[n++] = particle_system_new(LIGHT_SYSTEM_CAPACITY, &renderer_state);
}

// free_particle_systems repeats the sky conditions, so a change to one must be made in both;
// otherwise a system would be left behind or freed without being built. Grass 0 is a valid kind, a
// negative value means none.
void build_particle_systems(const LevelValues &v)
{
    if (v.clouds || v.rain)
        level_build_sky_a();
    if (v.clouds || v.rain || v.night)
        level_build_sky_b();
    if (v.grass >= 0)
        level_build_grass(v.grass);
    build_light_systems();
}

// Needs the same level values as the build. Each pointer is cleared after the free, so the next
// level does not start with a stale system.
void free_particle_systems(const LevelValues &v)
{
    if (v.clouds || v.rain) {
        particle_free_system(particle_white_system);
        particle_white_system = nullptr;
    }
    if (v.clouds || v.rain || v.night) {
        particle_free_system(particle_sky_system);
        particle_sky_system = nullptr;
    }
    for (ParticleSystem *&s : level_grass_systems) {
        particle_free_system(s);
        s = nullptr;
    }
    for (ParticleSystem *&s : level_light_systems) {
        particle_free_system(s);
        s = nullptr;
    }
}

// ---- Step 26: the hero ----

// The last active player; without one the first character (a level of bots
// is watched through it); -1 for a level without any character.
int32_t find_hero()
{
    // The loop goes on after a match, which is what makes the last active player win over earlier
    // ones.
    int32_t hero = -1;
    for (int32_t i = 0; i < character_count; ++i) {
        const CharacterInstance *c = character_instances[i];
        if (c && c->counted && c->kind == CHAR_KIND_PLAYER)
            hero = i;
    }
    if (hero < 0 && character_count > 0 && character_instances[0])
        hero = 0;
    return hero;
}

// The tutorial's hero: the last live player character under local control
// (remote players are not counted).
bool locate_tutorial_hero(Vec3 *position)
{
    // Searches from the end and stops at the first match. When it returns false the caller's
    // position is left untouched.
    for (int32_t i = character_count - 1; i >= 0; --i) {
        const CharacterInstance *c = character_instances[i];
        if (c && c->counted && c->kind == CHAR_KIND_PLAYER && c->self.Vie > 0.0f) {
            *position = c->self.Coo;
            return true;
        }
    }
    return false;
}

// The camera starts at the position of the hero's room, not at the hero. With a room index outside
// the scene it stays where it was. The hero also gets the charges that unload kept from the level
// before.
void place_camera_at_hero(int32_t hero)
{
    CharacterInstance *c = character_instances[hero];
    if (c->room >= 0 && c->room < scene.first_count && scene.first_set[c->room]) {
        const Vec3 p = scene.first_set[c->room]->position;
        camera_position[0] = p.x;
        camera_position[1] = p.y;
        camera_position[2] = p.z;
    }
    c->fireball_charges = carried_charges[0];
    c->thunder_charges = carried_charges[1];
}

// ---- Step 28: a network client waits for the host ----

constexpr int32_t CLIENT_WAIT_MS = 30000;

bool wait_for_host()
{
    return netgame_wait_level_start(CLIENT_WAIT_MS);
}

// ---- Step 30: music ----

void start_music(const LevelValues &v)
{
    // unload stops the music under the same setting, so the two tests belong together.
    if (!settings_music)
        return;
    music_reset();
    // A level without music still goes through the whole sequence, with -1 as its selection.
    const int32_t id = v.music ? music_load(v.music) : -1;
    music_set_option(1);
    music_set_fade(3);
    music_start();
    // The level gives a percentage: 80 becomes 0.8.
    music_set_level(static_cast<float>(v.volume) * 0.01f);
    music_select(id);
    music_set_fade(4);
}

// ---- Step 35: the level script ----

bool level_script_ok = false;

void run_level_function(ScriptFunction *function)
{
    // The program may not have compiled, or the level may have no script; its functions must not
    // be run then.
    if (level_script_ok)
        level_script_run(function);
}

// ---- Step 41: the arrow ----

void build_arrow()
{
    // Builds the marker arrow from its model file. A missing model is no error:
    // marker_arrow_object is just not set here.
    Model model;
    if (!model_load(&model, "data/3d/arrow.3d") || !model.objects.first || !model.objects.first->mesh) {
        model_free_objects(&model);
        return;
    }
    Mesh *mesh = model.objects.first->mesh;
    // Mirroring in y turns the winding of the faces round, so they are flipped afterwards; without
    // that their front sides would point inwards.
    for (int32_t k = 0; k < mesh->vertex_count; ++k)
        mesh->vertices[k].pos.y = -mesh->vertices[k].pos.y;
    mesh_flip_faces(mesh);
    marker_arrow_object = r3d_mesh_to_object(&renderer_state, mesh, 135, nullptr);
    if (marker_arrow_object && scene.builtin_effects[0]) {
        robj_share_effect(marker_arrow_object, scene.builtin_effects[0]);
    }
    // The render object outlives the model it was converted from; the mesh must not be used after
    // this.
    model_free_objects(&model);
}

// Takes the pointer by reference to clear the caller's own variable, so a second call, or a call
// for an object that was not built, does nothing.
void release_object(RenderObject *&object)
{
    if (!object)
        return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// ---- The load ----

struct LoadPaths {
    // Larger than the other two paths because it starts with the levels directory.
    char saved[INSTALL_PATH_SIZE + 256];
    char scene_file[512];
    char vem_cache[512];
};

void start_loading_screen(const LevelValues &v)
{
    // Has to be set before the first progress call below, since the loading frame tests it.
    img2_pending = v.img2 != nullptr;
    reset_loading_image(v.img1);
    ImageBuffer bar;
    // The tests run in order: a file that did not load is not widened, and one that cannot be
    // widened is not uploaded. The pixels are freed in each case.
    if (draw_load_image_file("data/gfx/progress.png", &bar, 0) && bar.pixels && image_widen_grey(&bar))
        r3d_create_texture_sized(0, &renderer_state, TEX_SLOT_PROGRESS, bar.width, bar.height, bar.pixels, bar.width,
                                 bar.height);
    std::free(bar.pixels);
    timed_items_init();
    progress("Chargement...", 0.0f);
}

void load_scene(const LevelValues &v, const LoadPaths &paths)
{
    // Comes before the callback is set, so that initialising the scene cannot wipe it.
    scene_init_state(&scene);
    scene.progress_callback = [](const char *text, float f) { level_draw_loading_screen(text, f); };
    r3d_set_state(&renderer_state, R3D_STATE_LIGHTMAP_COPY, 72);
    // Before the flags are put together, because they depend on whether the bump set exists.
    prepare_bump_set();
    level_set_light_colours(v);
    // The exterior specular switch becomes bit 7: 1 gives 0xAC together with SCENE_FLAGS, 0 leaves
    // 0x2C.
    int32_t flags = (v.specular_exterior << 7) | SCENE_FLAGS;
    if (bump_set_built)
        flags |= SCENE_LOAD_FORCE_BUMP;
    bool ok = true;
    scene_load(&scene, paths.scene_file, flags, &ok);
    // The failure is logged and the load goes on; a level left without a character is turned away
    // later by load_play_state.
    if (!ok)
        log_message("game", "level %s: the scene %s does not load", v.name ? v.name : "?", paths.scene_file);
    // Set a second time so that the level's colours hold over whatever the scene load put into the
    // scene's colour fields.
    level_set_light_colours(v);
    const int32_t lights = renderer_state.light_count;
    for (int32_t i = 0; i < lights; ++i) {
        scene_assign_light_zone(&scene, i);
        // One extra loading frame halfway through: with 10 lights it is drawn at light 5, with a
        // single light at light 0.
        if (i == lights / 2)
            progress("", 0.96f);
    }
    if (r3d_texture_stages_default(&renderer_state, 1)) {
        // The shadow textures are created with no group set, and the name is put back at once, so
        // that later textures belong to the game's group again.
        renderer_state.textures->group = nullptr;
        level_trace("scene_build_shadow_textures");
        scene_build_shadow_textures(&scene);
        renderer_state.textures->group = "GAME";
    }
    scene_release_textures(&scene);
    for (int32_t i = 0; i < lights; ++i)
        r3d_light_apply(&renderer_state, i);
    level_start_animated_phases(&scene);
    level_trace("ai_build_room_next_hops");
    ai_build_room_next_hops();
    progress("", 0.97f);
    load_zone_visibility(paths.vem_cache, paths.saved);
    progress("", 0.98f);
}

// The order is fixed: object types before the icons and model built from them, markers run before
// they are removed, and set-up last because it overwrites the names by which markers are known.
void load_world(const LevelValues &v)
{
    load_object_types();
    level_build_object_icons();
    level_build_last_object_model();
    run_markers();
    level_remove_markers();
    set_up_objects();
    progress("Connexion...", 1.0f);
    // Comes after the frame at 1.0, which still draws its bar with this texture.
    if (renderer_state.textures)
        tex_release_slot(renderer_state.textures, TEX_SLOT_PROGRESS);
    transform_rooms();
    // Measured after the rooms are transformed, since their boxes are what it reads.
    level_lowest_floor = lowest_floor();
    level_trace("wo_physics_level_start");
    wo_physics_level_start();
    app_timer_start();
    frame_time = 1.0f;
    level_loop.wobble_phase = level_phases[0] = level_phases[1] = 0.0f;
    weather_scroll = 0.0f;
    (void)v;
}

// False when the network game could not start: the level then ends at once
// (back to the menu) instead of being played without its session.
bool start_network()
{
    // Mode -1 joins the configured server, mode 1 hosts; another mode has no session to start and
    // returns true.
    bool started = true;
    if (game_network_mode == -1) {
        level_trace("netgame_start %s", config_server);
        started = netgame_start(config_server);
        // Stays -1 when the session did not start or the level has no client hero marker. No hero
        // is then registered, and local_player keeps the -1.
        const int32_t h = started && client_hero_marker ? wo_spawn_client_hero(client_hero_marker) : -1;
        if (h >= 0) {
            level_trace("netgame_send_player_registration %d", h);
            netgame_send_player_registration(h, character_instances[h]);
        }
        level_loop.local_player = h;
    } else if (game_network_mode == 1) {
        level_trace("netgame_start (host)");
        started = netgame_start(nullptr);
        // What a client's hero may join with: what its start marker gives.
        if (started)
            netgame_set_client_hero_marker(client_hero_marker ? client_hero_marker->tag_text : nullptr);
    }
    // Only after both branches, because the client spawns from the copy and the host reads its tag
    // text.
    mesh_destroy(client_hero_marker);
    client_hero_marker = nullptr;
    if (!started)
        log_message("game", "the network game could not start (error %d): back to the menu", net_error.load());
    return started;
}

// The load after the world objects; false when the level cannot be played.
bool load_play_state(const LevelValues &v)
{
    // The shared particle systems need their renderer before anything is built or drawn with them.
    particle_global.renderer = particle_object_system.renderer = particle_character_system.renderer =
        &renderer_state;
    build_particle_systems(v);
    // Runs once the chains have appended their bones, so those objects get a room too.
    for (int32_t i = 0; i < scene.second_count; ++i)
        if (scene.second_set[i])
            scene.second_set[i]->zone = wo_find_object_room(i);
    const int32_t hero = find_hero();
    // A missing hero is stored as 0, not -1, to keep the fields usable as indices. The local -1 is
    // kept for the test at the end.
    level_loop.hero = level_loop.viewed = hero < 0 ? 0 : hero;
    magic_carpet_active = v.magic_carpet ? 1 : 0;
    if (hero >= 0)
        place_camera_at_hero(hero);
    particle_build_room_emitters();
    bolt_init();
    level_loop.script_last_run = level_seconds_clock();
    // Before the loading picture is dropped, so a client still has it while waiting. A host that
    // does not start in time ends the level, and game_play_level unloads what was built.
    if (game_network_mode == -1 && !wait_for_host()) {
        log_message("game", "the host did not start the level within %d s", CLIENT_WAIT_MS / 1000);
        return false;
    }
    reset_loading_image(nullptr);
    game_free_menu_tiles();
    for (int32_t i = 0; i < character_count; ++i)
        if (character_instances[i])
            char_update_animation(character_instances[i]);
    start_music(v);
    // A carried life below 5000 comes from the level before and replaces the hero's own, together
    // with the inventory. At 5000 or more, neither is copied and the hero keeps what its character
    // was created with.
    if (hero >= 0 && carried_life < 5000.0f) {
        CharacterInstance *c = character_instances[level_loop.viewed];
        c->self.Vie = carried_life;
        std::memcpy(c->carried, carried_inventory, sizeof c->carried);
    }
    // finish_load and the hero set-up there index the characters without a test, so a level
    // without one must stop here.
    if (hero < 0) {
        log_message("game", "level %s has no character: back to the menu", v.name ? v.name : "?");
        return false;
    }
    return true;
}

void finish_load(const LevelValues &v)
{
    r3d_bind_texture(&renderer_state, TEX_SLOT_WHITE);
    r3d_set_state(&renderer_state, R3D_STATE_CULL, 5);
    r3d_quad_add_opaque(&renderer_state, 0.0f, 0.0f, static_cast<float>(renderer_state.screen_width),
                        static_cast<float>(renderer_state.screen_height), 1.0f, 1.0f, 1.0f, 1.0f);
    level_loop.cloud_plane_made = 0;
    if (level_wants_cloud_plane(v)) {
        Mesh plane;
        meshgen_plane(&plane, 400.0f);
        // The colours are made white before the mesh is converted below, which reads them.
        for (int32_t k = 0; k < plane.vertex_count; ++k)
            for (float &c : plane.vertices[k].colour)
                c = 1.0f;
        level_cloud_plane = robj_init(new RenderObject());
        robj_set_renderer(level_cloud_plane, &renderer_state);
        robj_from_mesh(level_cloud_plane, 135, &plane);
        mesh_free_arrays(&plane);
        // Tells unload that there is a plane to release.
        level_loop.cloud_plane_made = 1;
    }
    if (v.tutor) {
        tutorial_read_file(v.tutor);
        tutorial_set_hero_locator(locate_tutorial_hero);
    }
    // A level without a script, or with one that does not compile, is played without it. OPEN runs
    // after the world, the hero and the tutorial are in place.
    level_script_ok = v.script && level_script_compile(v.script);
    if (level_script_ok)
        run_level_function(level_program.open);
    for (int32_t i = 0; i < renderer_state.light_count; ++i)
        renderer_state.lights[i].variation = 0.0f;
    draw_build_plane_groups();
    draw_specular_exterior_on = v.specular_exterior;
    transform_rooms();
    // The sun's or moon's glow in the glow target.
    level_trace("draw_build_glow_disc");
    draw_build_glow_disc();
    level_trace("wo_reset_link_states");
    wo_reset_link_states();
    // The clock is started again and the script's last run is set to now, so that the time spent
    // loading does not count towards the first frame or the first LOOP period.
    frame_time = 1.0f;
    app_timer_start();
    level_loop.script_last_run = level_seconds_clock();
    targets_reached = 0;
    if (v.magic_carpet)
        level_load_magic_carpet();
    // After the last transform_rooms call, so the matrices are built from the angles and positions
    // it leaves.
    set_room_matrices();
    level_trace("wo_init_transforms");
    wo_init_transforms();
    CharacterInstance *hero = character_instances[level_loop.hero];
    // Degrees to radians, then a unit direction on the ground: an angle of 0 gives (1, 0, 0), 90
    // gives (0, 0, 1).
    const float a = hero->self.Angle * 3.14159265f / 180.0f;
    hero->move_dir = {std::cos(a), 0.0f, std::sin(a)};
    build_arrow();
}

// ---- The unload ----

// The state a body is in for the next level's start: free, resting, out of
// every joint (its joint words and factor cleared) and with the collision
// switches that construction gives. A chain bone leaves the world collision
// off and takes the wind, a hinged body leaves the support push off: a plain
// object of the next level in that slot would pass through the floor, start
// awake in the wind or lose its support.
void reset_body_state(PhysicsBody *body)
{
    body->kind = 0;
    body->at_rest = 1;
    body->overlap_body = nullptr;
    body->attached_mesh = nullptr;
    body->group_number = body->anchor_count = body->joint_word = 0;
    body->axial_damping = 0.0f;
    body->mesh_collision = 0;
    body->world_collision = 1;
    body->accumulate_impulse = 0;
    body->support_push = 1;
}

// Both pointers are cleared because the body's slot lives on into the next level and would
// otherwise be freed again there.
void free_body_shape(PhysicsBody *body)
{
    phys_free_shape_tree(body->shape_tree);
    body->shape_tree = nullptr;
    delete body->cell_grid;
    body->cell_grid = nullptr;
}

// Has to run while the scene's objects still exist. An object's game-side body and its mesh's body
// own separate shapes, so both are freed.
void reset_bodies()
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        if (!scene.second_set[i])
            continue;
        free_body_shape(&wo_bodies[i]);
        free_body_shape(&scene.second_set[i]->body);
        reset_body_state(&scene.second_set[i]->body);
    }
    // Every slot, also those that objects left during play (collected or
    // removed): the next level's objects take them.
    for (PhysicsBody &body : wo_bodies)
        reset_body_state(&body);
}

// Also runs after a load that was cut short, so parts may be unbuilt; null pointers, -1 slots and
// flags tell what there is to release.
void unload(const LevelValues &v)
{
    release_object(marker_arrow_object);
    draw_release_glow_disc();
    item_batches_release();
    if (game_network_mode != 0) {
        level_trace("netgame_shutdown");
        netgame_shutdown();
    }
    // The same test as for building the shadow textures in load_scene.
    if (r3d_texture_stages_default(&renderer_state, 1))
        scene_release_object_render_data(&scene);
    draw_clear_plane_groups();
    scene_release_pvs_grid(&scene);
    if (settings_music)
        music_stop();
    // The ambience loops while the frame loop sees the eye beyond a sphere
    // zone; it does not outlast the level.
    if (sound_on && sound_handles[LEVEL_AMBIENCE_SOUND])
        snd_stop(sound_handles[LEVEL_AMBIENCE_SOUND]);
    release_object(marker_object);
    level_free_object_icons();
    // CLOSE runs while characters and objects are still there, and before the hero's values are
    // saved below, so changes it makes to them are carried over.
    if (v.script && level_script_ok) {
        run_level_function(level_program.close);
        if (level_program.close)
            script_reset_arguments(level_program.close);
    }
    // Also done for a script that did not compile, to drop what the attempt left in the program.
    if (v.script)
        script_free_program(&level_program);
    level_script_ok = false;
    // Without characters viewed is 0 and the count is 0, so nothing is read and the carried values
    // stay as they were. They must be saved before the characters are freed.
    CharacterInstance *viewed = level_loop.viewed < character_count ? character_instances[level_loop.viewed] : nullptr;
    if (viewed) {
        carried_charges[0] = viewed->fireball_charges;
        carried_charges[1] = viewed->thunder_charges;
        carried_life = viewed->self.Vie;
        std::memcpy(carried_inventory, viewed->carried, sizeof carried_inventory);
    }
    free_particle_systems(v);
    level_trace("wo_free_room_physics");
    wo_free_room_physics();
    reset_bodies();
    wo_free_motions_and_triggers();
    // The scene's release leaves the game's chain and link records to the
    // game: without this the next level's scene load drops them.
    wo_release_links();
    if (v.magic_carpet)
        level_free_magic_carpet();
    if (level_loop.cloud_plane_made)
        release_object(level_cloud_plane);
    // The entries are cleared along with the count, since find_hero and others test them for null.
    for (int32_t i = 0; i < character_count; ++i) {
        char_free_instance(character_instances[i]);
        character_instances[i] = nullptr;
    }
    character_count = 0;
    // A character that died in the last 20 frames still has its death copy,
    // which draws with the characters' shared effect: it goes with them.
    char_clear_projectiles();
    char_free_nonplayer_types();
    for (int32_t i = 0; i < std::min(object_type_count, OBJECT_TYPE_CAPACITY); ++i) {
        model_free_objects(&pickable_items[i]);
        // The slot index is the one level_upload_scene_image returned; 0 is a valid slot, so the
        // test is for -1.
        if (pickable_texture_slots[i] >= 0)
            scene_release_texture_slot(&scene, pickable_texture_slots[i]);
        pickable_texture_slots[i] = -1;
    }
    draw_release_particle_effects();
    game_free_timed_items();
    ai_free_room_next_hops();
    tutorial_clear();
    // Near the end, because the steps above still go through the scene's objects and texture
    // slots. The textures of the current group go last.
    scene_release_all(&scene, 0);
    if (renderer_state.textures)
        tex_release_group(renderer_state.textures);
}

}  // namespace

bool level_wants_cloud_plane(const LevelValues &v)
{
    // Clouds in dry weather have the plane by day and by night; with rain it is there at night
    // alone.
    return v.clouds && (!v.rain || v.night);
}

// Draws and presents one complete loading frame. Returns 0 when there is no device, the frame
// cannot begin or the present fails, and 1 otherwise.
uint8_t level_draw_loading_screen(const char *, float f)
{
    RendererState *r = &renderer_state;
    if (!r->device || !r3d_begin_frame(r))
        return 0;
    const float w = static_cast<float>(r->screen_width), h = static_cast<float>(r->screen_height);
    const int32_t hi = r->screen_height;
    // Texts are sized for a width of 1024: there the factor is 1, at 2048 it is 2.
    const float s = w / 1024.0f;
    // The flag is cleared and the first picture's tiles are freed before the second is loaded.
    // Without the flag the picture would be loaded again for each later frame.
    if (f >= 0.89f && img2_pending) {
        img2_pending = false;
        game_free_menu_tiles();
        reset_loading_image(level_values.img2);
    }
    loading_image.time = 1.0f;
    r3d_set_state(r, R3D_STATE_DEPTH, 0);
    r3d_set_state(r, R3D_STATE_BLEND, 0);
    game_draw_tiled_image(&loading_image);
    font_set_renderer(r);
    // The texts at full strength, whatever fade the screen before left in the
    // font: the hero selection's fade-out leaves it all but transparent.
    font_set_alpha(1.0f);
    font_set_space_advance(10);
    if (level_values.name)
        font_draw_text(&bitmap_font, 20, 0, level_values.name, s * 1.1f, 1.0f, 1.0f, 1.0f);
    font_set_space_advance(8);
    for (int32_t k = 0; k < LEVEL_COMMENT_COUNT; ++k)
        if (level_values.comment[k])
            font_draw_text_justified(25.0f, static_cast<float>(hi * (80 + 40 * k) / 480), level_values.comment[k],
                                     s * 0.8f, w * 0.75f);
    font_set_space_advance(LEVEL_TEXT_SPACE_ADVANCE);
    r3d_bind_texture(r, TEX_SLOT_PROGRESS);
    // Positions are given for a height of 480 and scaled in whole numbers. At 1024 by 768 the bar
    // starts at x 153.6 and y 720 and is 32 high.
    const float x = w * 0.15f, y = h - static_cast<float>(hi * 30 / 480), bar_h = static_cast<float>(hi * 20 / 480);
    r3d_quad_add_opaque(r, x, y, w * 0.8f, bar_h, 8.0f, 0.1f, 0.1f, 0.1f);
    // The filled part is inset by 2 on each side. Its texture repeat shrinks with its width, 8 for
    // a full bar and 4 at half, so the pattern is not stretched as the bar grows.
    r3d_quad_add_opaque(r, x + 2.0f, y + 2.0f, w * 0.8f * f - 4.0f, bar_h - 4.0f, 8.0f * f, 0.25f, 0.25f, 0.25f);
    // Sends the bar out before the percentage is drawn, so the text lies on top of it.
    r3d_quad_flush(r);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%d %c", static_cast<int32_t>(f * 100.0f), '%');
    const float scale = h * 0.4f / 480.0f;
    // The text is centred on 0.55 of the width, the middle of the bar: 0.15 plus half of 0.8. Half
    // the text's width is taken off to get its left edge.
    const float text_w = static_cast<float>(font_text_width(&bitmap_font, percent)) * scale;
    font_draw_text(&bitmap_font, static_cast<int32_t>(std::trunc(w * 0.55f) - text_w / 2.0f),
                   hi - hi * 33 / 480, percent, scale, 0.8f, 0.5f, 0.0f);
    r3d_quad_flush(r);
    r3d_end_frame(r);
    if (level_loading_screen_hook)
        level_loading_screen_hook(f);
    return SUCCEEDED(r->device->Present(nullptr, nullptr, nullptr, nullptr)) ? 1 : 0;
}

int32_t game_play_level(const LevelValues &v)
{
    // Clears what the last level left, including its result, which is what the caller gets if this
    // level is not played.
    level_loop = LevelLoop();
    for (float &phase : level_phases)
        phase = 0.0f;
    level_trace("draw_create_fullscreen_quad_effect");
    draw_create_particle_effects();
    // Before the loading screen, whose first frame already reads these values.
    level_store_values(v);
    start_loading_screen(v);
    LoadPaths paths;
    copy_path(paths.saved, sizeof paths.saved, levels_path, v.savevem);
    std::snprintf(paths.scene_file, sizeof paths.scene_file, "data/vem/%s", v.vem ? v.vem : "");
    std::snprintf(paths.vem_cache, sizeof paths.vem_cache, "data/pvs/%s", v.vem ? v.vem : "");
    load_scene(v, paths);
    load_world(v);
    // A load cut short because the program is asked to end is not played.
    const bool playable = !quit_requested() && start_network() && load_play_state(v);
    if (playable) {
        finish_load(v);
        if (level_loaded_hook)
            level_loaded_hook();
        level_frame_loop();
    }
    reset_loading_image(nullptr);
    // Reached on each path, played or not; the result is returned after it from level_loop, which
    // the unload does not reset.
    unload(v);
    return level_loop.result;
}
