// Loading and unloading the fixture level: the order of the load's calls, the
// visibility cache written on the first visit and read on the second, the
// level script's OPEN and CLOSE, what the unload leaves, and the values
// carried into the next level.
#include "tests/game/level_play_fixture.h"
#include "tests/game/slot_colours.h"
#include "world/world_network.h"

#include <png.h>
#include <utime.h>

#include <algorithm>
#include <cmath>

#include "base/jpeg2000.h"
#include "base/png.h"
#include "base/random_table.h"
#include "characters/character_projectiles.h"
#include "game/static_startup.h"
#include "gamedata/game_definitions.h"
#include "gamerender/billboards.h"
#include "netgame/netgame_loop.h"
#include "platform/winsock.h"
#include "render/render_object.h"
#include "render/texture_manager.h"
#include "scene/plant_records.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "tests/scene/plant_fixture.h"
#include "tools/writers/model_writer.h"
#include "world/camera.h"
#include "world/particles.h"
#include "world/wo_chains.h"
#include "world/wo_pickables.h"

namespace {

// Position of the first entry holding `text`, or -1.
int32_t find_call(const std::vector<std::string> &calls, const std::string &text)
{
    for (size_t k = 0; k < calls.size(); ++k)
        if (calls[k].rfind(text, 0) == 0)
            return static_cast<int32_t>(k);
    return -1;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

time_t modified(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Two OBJECTS types: "key" (type 0), with a model and a picture in the
// fixture's folder, and a second without a model file.
void give_key_types(const std::string &root)
{
    test_write_file(root + "/key.3d",
                    plain_model({{-1, 0, -1, 0, 0}, {1, 0, -1, 1, 0}, {0, 0, 1, 0, 1}, {0, -2, 0, 1, 1}},
                                {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}}));
    std::vector<uint8_t> pixels(8 * 8 * 4, 200);
    ImageBuffer picture;
    picture.pixels = pixels.data();
    picture.width = picture.height = 8;
    ASSERT_TRUE(png_write_rgb((root + "/key.png").c_str(), &picture));
    static char name[] = "key", mesh[] = "key.3d", texture[] = "key.png", missing[] = "none.3d";
    object_type_count = 2;
    object_type_names[0] = object_type_names[1] = name;
    object_type_meshes[0] = mesh;
    object_type_textures[0] = texture;
    object_type_meshes[1] = missing;
    object_type_textures[1] = nullptr;
}

void take_key_types()
{
    object_type_count = 0;
    object_type_names[0] = object_type_names[1] = object_type_meshes[0] = object_type_meshes[1] = nullptr;
    object_type_textures[0] = nullptr;
}

// A square grey picture of one value: a PNG of a byte a pixel, or a JPEG 2000
// of one component.
void write_grey_png(const std::string &path, int32_t side, uint8_t value)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, value);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = static_cast<png_uint_32>(side);
    png.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), side, nullptr));
}

void write_grey_j2k(const std::string &path, int32_t side, uint8_t value)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, value);
    ImageBuffer picture{pixels.data(), side, side, 0, 1};
    size_t length = 0;
    uint8_t *code = j2kimg_encode(&picture, 100, &length);
    ASSERT_NE(code, nullptr);
    test_write_file(path, std::vector<unsigned char>(code, code + length));
    std::free(code);
}

}  // namespace

TEST_F(LevelPlay, LoadsInOrderRunsOpenAndCloseAndUnloadsEverything)
{
    struct Loaded {
        int32_t rooms = -1, objects = -1, characters = -1, period = -1, opens = -1;
        int32_t disc_vertices = -1;
        Vec3 hero = {};
    } seen;
    static Loaded *out;
    out = &seen;
    level_loaded_hook = [] {
        out->rooms = scene.first_count;
        out->objects = scene.second_count;
        out->characters = character_count;
        out->period = period;
        out->opens = level_test::script_global("opens");
        out->hero = character_instances[level_loop.hero]->self.Coo;
        out->disc_vertices = glow_disc_object ? glow_disc_object->vertex_count : 0;
    };
    level_test::on_frame = [] { close_window_at(2); };
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(seen.disc_vertices, GLOW_DISC_VERTICES) << "the sky's glow disc is made for the level";

    // The markers are gone, the crate stays; the hero came from its marker.
    EXPECT_EQ(seen.rooms, 1);
    EXPECT_EQ(seen.objects, 1);
    EXPECT_EQ(seen.characters, 1);
    EXPECT_EQ(seen.opens, 1);
    EXPECT_EQ(seen.period, 1);
    EXPECT_EQ(period, 10001) << "CLOSE runs once at the end";

    const std::vector<std::string> &calls = level_step_trace;
    const char *order[] = {"draw_create_fullscreen_quad_effect", "ai_build_room_next_hops", "wo_physics_level_start",
                           "draw_build_glow_disc", "wo_reset_link_states", "wo_init_transforms", "wo_sync_transforms",
                           "level_render_frame", "wo_free_room_physics"};
    int32_t previous = -1;
    for (const char *name : order) {
        const int32_t at = find_call(calls, name);
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    EXPECT_EQ(find_call(calls, "netgame_start"), -1) << "single player";
    EXPECT_NE(std::find(level_step_trace.begin(), level_step_trace.end(), "wo_setup_chains_and_links 0"),
              level_step_trace.end());

    // Nothing of the level is left.
    EXPECT_EQ(scene.first_count, 0);
    EXPECT_EQ(scene.second_count, 0);
    EXPECT_EQ(character_count, 0);
    EXPECT_EQ(scene.second_set[0], nullptr);
    EXPECT_EQ(scene.first_robj[0], nullptr);
    EXPECT_EQ(room_next_hop_matrix, nullptr);
    EXPECT_EQ(particle_white_system, nullptr);
    EXPECT_EQ(glow_disc_object, nullptr);
    const int32_t render_objects = render_object_list.count;
    for (ListNode<CharacterType *> *n = character_type_list.first; n; n = n->next)
        EXPECT_EQ(n->value->kind, CHAR_KIND_PLAYER) << "only player types stay";

    // The visibility cache was computed and saved; the second visit reads it
    // (an older file stays as it is) and gives the same scene.
    const std::string cache = root + "/Levels/hall.pvs";
    ASSERT_TRUE(exists(cache));
    struct utimbuf old_time = {1000, 1000};
    utime(cache.c_str(), &old_time);
    const Loaded first = seen;
    level_test::frame = 0;
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(modified(cache), 1000);
    EXPECT_EQ(seen.rooms, first.rooms);
    EXPECT_EQ(seen.objects, first.objects);
    EXPECT_EQ(seen.disc_vertices, GLOW_DISC_VERTICES);
    EXPECT_EQ(glow_disc_object, nullptr) << "the second visit releases its disc too";
    EXPECT_EQ(render_object_list.count, render_objects) << "the second visit leaves nothing more";
    EXPECT_FLOAT_EQ(seen.hero.x, first.hero.x);
    EXPECT_FLOAT_EQ(seen.hero.z, first.hero.z);
}

// The level start builds a shadow texture for each plant outside the game's
// texture group; the level end releases them with the objects' render data.
// Two visits of a level with two plants leave the renderer with the textures
// it had before the first.
TEST_F(LevelPlay, TheLevelEndReleasesThePlantShadowsOfEveryVisit)
{
    SceneFileDescription d = scene_sample_play_level();
    d.header.plant_kind = 1;
    const PlantParams tree = plant_test_params();
    for (const Vec3 at : {Vec3{3.0f, 2.0f, 3.0f}, Vec3{-3.0f, 2.0f, 4.0f}}) {
        SceneWriterPlant plant;
        std::memcpy(plant.words, &tree, sizeof plant.words);
        plant.position = at;
        d.plants.push_back(plant);
    }
    test_write_file(root + "/data/vem/hall.vem", scene_write_file(d));
    random_table_init();
    struct Seen {
        int32_t plants = 0, shadows = 0;
    };
    static Seen seen;
    level_loaded_hook = [] {
        seen = Seen();
        seen.plants = scene.plant_count;
        for (int32_t i = 0; i < scene.plant_count; ++i)
            seen.shadows += tex_slot_at(renderer_state.textures, scene.shadow_texture_base + i) != nullptr;
    };
    level_test::on_frame = [] { close_window_at(2); };
    const int32_t before = renderer_state.textures->slots.count;
    for (int32_t visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        level_test::frame = 0;
        play();
        EXPECT_EQ(seen.plants, 2);
        EXPECT_EQ(seen.shadows, 2);
        EXPECT_EQ(tex_slot_at(renderer_state.textures, scene.shadow_texture_base), nullptr);
        EXPECT_EQ(renderer_state.textures->slots.count, before);
    }
    random_table_release();
}

// A level whose scene does not load has no character at all: it ends at once
// with 0.
TEST_F(LevelPlay, ALevelWithoutAHeroEndsAtOnce)
{
    values.vem = "missing.vem";
    bool loaded = false;
    static bool *flag;
    flag = &loaded;
    level_loaded_hook = [] { *flag = true; };
    EXPECT_EQ(play(), 0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(level_test::frame, 0);
    EXPECT_EQ(scene.first_count, 0);
}

// A level whose only character is a bot is played: the bot, index 0, is the
// one the camera follows, whose room the camera starts in and whose death
// would end the level.
TEST_F(LevelPlay, ALevelOfBotsOnlyIsPlayedWithTheFirstCharacterInView)
{
    const std::string bot = write_definition("bot", hero_data("NON_PLAYER=1\n"));
    std::snprintf(hero_type_name, sizeof hero_type_name, "%s", bot.c_str());
    struct Seen {
        int32_t characters = 0, kind = -1, hero = -1, viewed = -1;
        float camera[3] = {};
        Vec3 room = {};
    };
    static Seen seen;
    seen = Seen();
    level_loaded_hook = [] {
        seen.characters = character_count;
        seen.kind = character_count > 0 ? character_instances[0]->kind : -1;
        seen.hero = level_loop.hero;
        seen.viewed = level_loop.viewed;
        std::memcpy(seen.camera, camera_position, sizeof seen.camera);
        const int32_t room = character_count > 0 ? character_instances[0]->room : -1;
        if (room >= 0 && room < scene.first_count)
            seen.room = scene.first_set[room]->position;
    };
    level_test::on_frame = [] { close_window_at(5); };
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(level_test::frame, 5) << "the level is played";
    ASSERT_EQ(seen.characters, 1);
    EXPECT_EQ(seen.kind, CHAR_KIND_NON_PLAYER);
    EXPECT_EQ(seen.hero, 0);
    EXPECT_EQ(seen.viewed, 0);
    EXPECT_EQ(seen.camera[0], seen.room.x);
    EXPECT_EQ(seen.camera[2], seen.room.z);
}

// A network game whose session cannot start ends the level at once, before
// anything is sent or waited for: a client with no host to join, and a host
// whose port another program holds.
TEST_F(LevelPlay, ANetworkGameThatCannotStartEndsTheLevelAtOnce)
{
    // A loopback port with a listener that never answers as a game host.
    SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    int length = sizeof a;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<SOCKADDR *>(&a), &length), 0);
    const int32_t held_port = ntohs(a.sin_port);
    // A port nobody listens on: taken from the system and given back.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN b = {};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<SOCKADDR *>(&b), sizeof b), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<SOCKADDR *>(&b), &length), 0);
    const int32_t free_port = ntohs(b.sin_port);
    closesocket(probe);

    struct Case {
        int32_t mode;
        int32_t port;
    } cases[] = {{-1, free_port}, {1, held_port}};
    char server[] = "127.0.0.1";
    config_server = server;
    static bool loaded;
    level_loaded_hook = [] { loaded = true; };
    for (const Case &c : cases) {
        game_network_mode = c.mode;
        netgame_port = c.port;
        loaded = false;
        level_step_trace.clear();
        EXPECT_EQ(play(), 0) << c.mode;
        EXPECT_FALSE(loaded) << c.mode;
        EXPECT_EQ(level_test::frame, 0) << c.mode;
        const auto calls = [](const char *step) {
            return std::count(level_step_trace.begin(), level_step_trace.end(), std::string(step));
        };
        EXPECT_EQ(calls("netgame_send_player_registration 0"), 0) << c.mode << ": nothing sent";
        EXPECT_EQ(calls("netgame_shutdown"), 1) << c.mode;
    }
    game_network_mode = 0;
    config_server = nullptr;
    closesocket(holder);
}

// A new game keeps the hero's own life; the next level gets the life, charges
// and counts the viewed character had at the end.
TEST_F(LevelPlay, CarriesTheViewedCharactersLifeChargesAndCountsIntoTheNextLevel)
{
    static float own_life;
    level_loaded_hook = [] { own_life = character_instances[level_loop.hero]->self.Vie; };
    level_test::on_frame = [this] {
        CharacterInstance *h = hero();
        h->self.Vie = 17.0f;
        h->fireball_charges = 3;
        h->thunder_charges = 4;
        for (int32_t k = 0; k < CHAR_CARRIED_TYPES; ++k)
            h->carried[k] = k + 1;
        close_window_at(1);
    };
    play();
    EXPECT_GT(own_life, 0.0f);
    EXPECT_NE(own_life, CARRIED_LIFE_NONE);
    EXPECT_FLOAT_EQ(carried_life, 17.0f);
    EXPECT_EQ(carried_charges[0], 3);
    EXPECT_EQ(carried_charges[1], 4);

    static CharacterInstance copy;
    level_loaded_hook = [] { copy = *character_instances[level_loop.hero]; };
    level_test::on_frame = [] { close_window_at(1); };
    level_test::frame = 0;
    play();
    EXPECT_FLOAT_EQ(copy.self.Vie, 17.0f);
    EXPECT_EQ(copy.fireball_charges, 3);
    EXPECT_EQ(copy.thunder_charges, 4);
    for (int32_t k = 0; k < CHAR_CARRIED_TYPES; ++k)
        EXPECT_EQ(copy.carried[k], k + 1) << k;
}

// A character that dies just before the level ends leaves a death copy that
// would outlive its level: the copy draws with the characters' shared effect,
// which the level end releases, so the next level drew a released object.
TEST_F(LevelPlay, ADeathCopyMadeJustBeforeTheLevelEndsGoesWithTheLevel)
{
    static int32_t copies_in_play;
    copies_in_play = 0;
    level_test::on_frame = [this] {
        if (level_test::frame == 1)
            hero()->self.Vie = 0.0f;
        if (level_test::frame == 3)
            copies_in_play = character_projectile_count;
        close_window_at(3);
    };
    play();
    EXPECT_GT(copies_in_play, 0) << "the hero's death left no copy to test with";
    EXPECT_EQ(character_projectile_count, 0);

    // The next level draws its frames without the last level's copies.
    level_test::on_frame = [] { close_window_at(3); };
    level_test::frame = 0;
    play();
    EXPECT_EQ(character_projectile_count, 0);
}

// The OBJECTS types' models and pictures are loaded with the level: a pickable
// or a drop of a type is a scaled copy of its model wearing its picture, and
// the unload gives both back.
TEST_F(LevelPlay, PickablesSpawnFromTheTemplatesTheLevelLoads)
{
    give_key_types(root);

    struct Seen {
        int32_t slot = -1, slot_used = 0, faces = 0, face_texture = -2, vertices = 0, missing_slot = 0;
        bool icon = false, missing_model = false, missing_spawn = false;
        float extent = 0.0f;
    } seen;
    static Seen *out;
    out = &seen;
    level_loaded_hook = [] {
        out->slot = pickable_texture_slots[0];
        out->slot_used = out->slot >= 0 ? scene.textures[out->slot].used : 0;
        out->icon = object_type_objects[0] != nullptr;
        out->missing_model = pickable_items[1].objects.first == nullptr;
        out->missing_slot = pickable_texture_slots[1];
        const float at[3] = {0.0f, -3.0f, 0.0f};
        const int32_t before = scene.second_count;
        wo_spawn_pickable(0, at, 1);
        if (scene.second_count != before + 1)
            return;
        const Mesh *m = scene.second_set[before];
        out->faces = m->face_count;
        out->vertices = m->vertex_count;
        out->face_texture = m->faces[0].texture;
        for (int32_t k = 0; k < m->vertex_count; ++k)
            out->extent = std::max(out->extent, std::fabs(m->vertices[k].pos.x));
        wo_spawn_pickable(1, at, 1);
        out->missing_spawn = scene.second_count == before + 1;
    };
    level_test::on_frame = [] { close_window_at(1); };
    play();

    EXPECT_GE(seen.slot, 0);
    EXPECT_EQ(seen.slot_used, 1);
    EXPECT_TRUE(seen.icon);
    EXPECT_EQ(seen.faces, 4);
    EXPECT_EQ(seen.vertices, 4);
    EXPECT_EQ(seen.face_texture, seen.slot);
    EXPECT_NEAR(seen.extent, 0.15f, 1e-4f) << "the template scaled by 0.15";
    EXPECT_TRUE(seen.missing_model);
    EXPECT_EQ(seen.missing_slot, -1);
    EXPECT_TRUE(seen.missing_spawn) << "a type without a model spawns nothing";

    EXPECT_EQ(pickable_items[0].objects.first, nullptr);
    EXPECT_EQ(pickable_texture_slots[0], -1);
    EXPECT_EQ(scene.textures[seen.slot].used, 0);
    take_key_types();
}

// In a network game every spawn copies the bodies into the send thread's
// snapshot. The live bodies own their shapes: a copy that kept the pointers
// had them freed twice, once at the level's end and again by the snapshot's
// release when the program quits.
TEST_F(LevelPlay, AnItemDroppedInAHostedLevelLeavesItsShapesToTheLiveBody)
{
    give_key_types(root);
    game_network_mode = 1;
    struct Seen {
        int32_t objects_before = -1, objects_after = -1, shared = 0, live_shapes = 0;
    } seen;
    static Seen *out;
    out = &seen;
    level_test::on_frame = [this] {
        if (level_test::frame == 2) {
            // The hero carries a key and dies: alone on the host, it drops
            // the key at once.
            out->objects_before = scene.second_count;
            hero()->carried[0] = 1;
            hero()->self.Vie = 0.0f;
        }
        if (level_test::frame == 4) {
            out->objects_after = scene.second_count;
            for (int32_t k = 0; k < WO_BODY_COUNT; ++k) {
                const PhysicsBody &live = wo_bodies[k], &copy = wo_bodies_snapshot[k];
                out->live_shapes += live.shape_tree || live.sphere_tree || live.cell_grid;
                out->shared += (copy.shape_tree && copy.shape_tree == live.shape_tree) ||
                               (copy.sphere_tree && copy.sphere_tree == live.sphere_tree) ||
                               (copy.cell_grid && copy.cell_grid == live.cell_grid);
            }
        }
        // The hero's death ends the level after its fade; by then its
        // death copy is gone too.
        close_window_at(100);
    };
    play();
    game_network_mode = 0;
    take_key_types();
    EXPECT_EQ(character_projectile_count, 0);

    EXPECT_EQ(seen.objects_after, seen.objects_before + 1) << "the key dropped";
    EXPECT_GT(seen.live_shapes, 0);
    EXPECT_EQ(seen.shared, 0) << "snapshot bodies sharing a live body's shape data";
    int32_t held = 0;
    for (const PhysicsBody &copy : wo_bodies_snapshot)
        held += copy.shape_tree || copy.sphere_tree || copy.cell_grid;
    EXPECT_EQ(held, 0) << "snapshot bodies still pointing at shape data after the level";
    // What the program's quit does with the snapshot; then it is built again
    // for the tests that follow.
    const StaticArrayRow *row = game_static_rows;
    while (row->name && std::strcmp(row->name, "wo_bodies_snapshot") != 0)
        ++row;
    ASSERT_NE(row->name, nullptr);
    row->release();
    row->construct();
}

// A chain is drawn skinned: its four render objects carry the blend weights
// and bone indices and share the scene's skinned effects, and the level draws
// and unloads it cleanly.
TEST_F(LevelPlay, AChainGetsSkinnedRenderObjects)
{
    struct Seen {
        bool chain = false;
        int32_t kinds[4] = {-1, -1, -1, -1};
        bool shares_bump = false, shares_volume = false;
        std::string lit_name;
    } seen;
    static Seen *out;
    out = &seen;
    level_loaded_hook = [] {
        Mesh *crate = scene.second_set[0];
        free(crate->tag_text);
        crate->tag_text = strdup("INIT:WIND");
        const int32_t count = scene.second_count;
        wo_setup_chains_and_links(0);
        out->chain = scene.second_count == count + 6 && crate->depth == count;
        RenderObject *objects[4] = {scene.second_robj_lit[0], scene.second_robj_plain[0], scene.second_robj_alt[0],
                                    scene.second_robj_volume[0]};
        for (int32_t k = 0; k < 4; ++k)
            out->kinds[k] = objects[k] ? objects[k]->kind : -1;
        if (objects[0]) {
            out->shares_bump = objects[0]->effect && objects[0]->effect == scene.builtin_effects[SCENE_EFFECT_SKINNED_BUMP]->effect;
            out->lit_name = objects[0]->texture_names[1] ? objects[0]->texture_names[1] : "";
        }
        if (objects[3])
            out->shares_volume = objects[3]->effect && objects[3]->effect == scene.builtin_effects[SCENE_EFFECT_SKINNED_VOLUME]->effect;
    };
    level_test::on_frame = [] { close_window_at(3); };
    play();
    ASSERT_TRUE(seen.chain);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(seen.kinds[k] >= 0 && (seen.kinds[k] & ROBJ_KIND_BLENDED)) << "object " << k;
    EXPECT_TRUE(seen.shares_bump);
    EXPECT_TRUE(seen.shares_volume);
    EXPECT_EQ(seen.lit_name, "Tex");
    EXPECT_EQ(scene.second_count, 0);
}

// The magic carpet is skinned over two palette matrices: its render object
// shares the skinned bump effect, its shadow volume the skinned volume effect,
// and its picture takes a scene slot; the unload releases both objects.
TEST_F(LevelPlay, TheMagicCarpetIsSkinnedAndCastsAShadow)
{
    mkdir((root + "/data/3d").c_str(), 0755);
    mkdir((root + "/data/gfx").c_str(), 0755);
    test_write_file(root + "/data/3d/magiccarpet.3d",
                    plain_model({{-1, 0, -1, 0, 0}, {1, 0, -1, 1, 0}, {1, 0, 1, 1, 1}, {-1, 0, 1, 0, 1}},
                                {{0, 1, 2}, {0, 2, 3}}));
    std::vector<uint8_t> pixels(8 * 8 * 4, 90);
    ImageBuffer picture;
    picture.pixels = pixels.data();
    picture.width = picture.height = 8;
    ASSERT_TRUE(png_write_rgb((root + "/data/gfx/magiccarpet.png").c_str(), &picture));
    values.magic_carpet = 1;

    struct Seen {
        bool skinned = false, shares_bump = false, shadow = false, shares_volume = false;
    } seen;
    static Seen *out;
    out = &seen;
    level_loaded_hook = [] {
        const RenderObject *carpet = magic_carpet_object, *shadow = magic_carpet_shadow_object;
        out->skinned = carpet && (carpet->kind & ROBJ_KIND_BLENDED);
        out->shares_bump = carpet && carpet->effect &&
                           carpet->effect == scene.builtin_effects[SCENE_EFFECT_SKINNED_BUMP]->effect;
        out->shadow = shadow && (shadow->flags & ROBJ_BLENDED);
        out->shares_volume = shadow && shadow->effect &&
                             shadow->effect == scene.builtin_effects[SCENE_EFFECT_SKINNED_VOLUME]->effect;
    };
    level_test::on_frame = [] { close_window_at(2); };
    play();
    EXPECT_TRUE(seen.skinned);
    EXPECT_TRUE(seen.shares_bump);
    EXPECT_TRUE(seen.shadow);
    EXPECT_TRUE(seen.shares_volume);
    EXPECT_EQ(magic_carpet_object, nullptr);
    EXPECT_EQ(magic_carpet_shadow_object, nullptr);
}

// The loading screen shows IMG1, then IMG2 from the first frame at 0.89 or
// more on, and never IMG1 again.
TEST_F(LevelPlay, TheLoadingScreenSwitchesFromTheFirstImageToTheSecondOnce)
{
    auto write_picture = [this](const char *name, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels(64 * 64 * 4);
        for (size_t k = 0; k < pixels.size(); k += 4) {
            pixels[k] = r;
            pixels[k + 1] = g;
            pixels[k + 2] = b;
            pixels[k + 3] = 255;
        }
        ImageBuffer picture;
        picture.pixels = pixels.data();
        picture.width = picture.height = 64;
        ASSERT_TRUE(png_write_rgb((root + "/" + name).c_str(), &picture));
    };
    write_picture("first.png", 220, 20, 20);
    write_picture("second.png", 20, 20, 220);
    values.img1 = "first.png";
    values.img2 = "second.png";
    struct Shown {
        float fraction;
        uint32_t centre;
    };
    static std::vector<Shown> shown;
    static decltype(this) me;
    me = this;
    shown.clear();
    level_loading_screen_hook = [](float f) { shown.push_back({f, me->pixel(32, 32)}); };
    level_test::on_frame = [] { close_window_at(1); };
    play();
    level_loading_screen_hook = nullptr;

    ASSERT_GE(shown.size(), 3u);
    bool switched = false;
    for (const Shown &s : shown) {
        switched = switched || s.fraction >= 0.89f;
        const uint32_t red = s.centre >> 16 & 0xFF, blue = s.centre & 0xFF;
        if (switched)
            EXPECT_TRUE(blue > 150 && red < 80) << s.fraction << std::hex << " 0x" << s.centre;
        else
            EXPECT_TRUE(red > 150 && blue < 80) << s.fraction << std::hex << " 0x" << s.centre;
    }
    EXPECT_LT(shown.front().fraction, 0.89f);
    EXPECT_TRUE(switched);
}

// The fixture level with the glow's render targets and the field of view the
// front end gives the game, on a night, the hall reduced to its floor so that
// the sky shows all around.
class LevelGlowPlay : public LevelPlay {
protected:
    void before_device() override
    {
        LevelPlay::before_device();
        r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1));
    }
    void SetUp() override
    {
        LevelPlay::SetUp();
        if (HasFatalFailure())
            return;
        renderer_state.focal = static_cast<float>(renderer_state.height) * 512.0f / 1000.0f;
        SceneFileDescription d = scene_sample_play_level();
        SceneWriterObject &hall = d.objects[0];
        std::vector<SceneWriterFace> faces, lit_faces;
        for (size_t k = 0; k < hall.faces.size(); ++k) {
            bool floor = true;
            for (int32_t corner : hall.faces[k].v)
                floor = floor && hall.vertices[static_cast<size_t>(corner)].pos.y > 1.9f;
            if (floor) {
                faces.push_back(hall.faces[k]);
                lit_faces.push_back(d.lit_geometry[0].faces[k]);
            }
        }
        ASSERT_LT(faces.size(), hall.faces.size());
        hall.faces = faces;
        d.lit_geometry[0].faces = lit_faces;
        test_write_file(root + "/data/vem/hall.vem", scene_write_file(d));
        values.night = 1;
        // The hero, two units ahead of the camera, would hide the sky.
        draw_characters_on = 0;
    }
    void TearDown() override
    {
        draw_characters_on = 1;
        LevelPlay::TearDown();
    }

    // The brightest colour channel of the glow target (0 when it cannot be
    // read).
    static uint32_t brightest_glow()
    {
        IDirect3DSurface9 *surface = renderer_state.target_surfaces[1];
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        if (!surface || FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
            return 0;
        uint32_t most = 0;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width * 4; ++x)
                if (x % 4 != 3)
                    most = std::max<uint32_t>(most, static_cast<const uint8_t *>(lr.pBits)[y * lr.Pitch + x]);
        surface->UnlockRect();
        return most;
    }
};

// The moon's glow disc in the glow target: the sky is lit where the moon
// stands ahead of the camera and stays dark when it stands behind it. Nothing
// else of a night sky without fog or clouds gives the glow target light.
TEST_F(LevelGlowPlay, TheSkyGlowDiscLightsTheGlowTargetWhereTheSunStands)
{
    static float ahead;  // 1: the sun ahead of the camera, -1: behind it
    static uint32_t brightest;
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        ahead = side;
        brightest = 0xDEADu;
        level_test::frame = 0;
        after_arrival([] {
            // The sun 40 degrees above the view's axis (the follow camera looks
            // down at the hero, 44 degrees either way): the top of the view
            // looks at it. The sun's direction points from the sun to the scene.
            const float dx = view_target[0] - camera_position[0], dy = view_target[1] - camera_position[1],
                        dz = view_target[2] - camera_position[2];
            const float across = std::sqrt(dx * dx + dz * dz);
            const float up = std::atan2(-dy, across) + 40.0f * 3.14159265f / 180.0f;
            if (across > 0.0f)
                scene.sun_direction = {-ahead * dx / across * std::cos(up), std::sin(up),
                                       -ahead * dz / across * std::cos(up)};
            if (level_test::frame == 20) {
                brightest = brightest_glow();
                PostQuitMessage(0);
            }
        });
        play();
        if (side > 0.0f)
            EXPECT_GT(brightest, 64u) << "the disc's light";
        else
            EXPECT_LT(brightest, 8u) << "a dark sky";
    }
}

// A level with a WIND chain (its six bones feel the wind and no floor) and a
// hinge (its two objects lose the support push), then a level whose plain
// crates take those slots: the crates have the collision switches of a new
// body, rest from the start, and, pushed into the floor, stay on it and come
// to rest again.
TEST_F(LevelPlay, TheNextLevelsCratesInTheSlotsOfChainBonesAndAHingeRestOnTheFloor)
{
    SceneFileDescription chained = scene_sample_play_level();
    const SceneWriterObject crate = chained.second_objects[1];
    SceneWriterObject banner = crate, frame = crate, door = crate;
    banner.position = {0.0f, -0.5f, 0.0f};
    banner.tag_text = "INIT:WIND";
    frame.position = {4.0f, 1.5f, 4.0f};
    door.position = {5.0f, 1.5f, 4.0f};
    door.tag_text = "";
    const size_t door_index = chained.second_objects.size() + 2;
    // Two points of the frame's +x face, joined to the door: a hinge.
    frame.tag_text = "INIT:DLINK[" + std::to_string(door_index) + "](1 5)\nINIT:DLINK[" +
                     std::to_string(door_index) + "](2 6)";
    chained.second_objects.push_back(banner);
    chained.second_objects.push_back(frame);
    chained.second_objects.push_back(door);
    test_write_file(root + "/data/vem/hall.vem", scene_write_file(chained));
    // The bodies as the front end's start-up constructs them.
    for (PhysicsBody &body : wo_bodies)
        phys_body_init(&body);

    struct FirstLevel {
        int32_t objects = 0, bones = -1, hinge = -1;
        bool bones_windy = false, hinge_unsupported = false;
    };
    static FirstLevel first;
    first = FirstLevel();
    level_loaded_hook = [] {
        first.objects = scene.second_count;
        for (int32_t i = 0; i < scene.second_count; ++i) {
            const Mesh *m = scene.second_set[i];
            if (m && m->scene_index > 0)
                first.bones = m->scene_index;
            if (m && m->tag_text && std::strstr(m->tag_text, "DLINK"))
                first.hinge = i;
        }
    };
    level_test::on_frame = [] {
        if (level_test::frame == 30) {
            first.bones_windy = first.bones > 0 && wo_bodies[first.bones].accumulate_impulse == 1 &&
                                wo_bodies[first.bones].world_collision == 0;
            first.hinge_unsupported = first.hinge >= 0 && wo_bodies[first.hinge].support_push == 0;
                PostQuitMessage(0);
        }
    };
    play();
    ASSERT_EQ(first.objects, 10) << "the crate, the banner and its six bones, the hinge's two objects";
    ASSERT_TRUE(first.bones_windy);
    ASSERT_TRUE(first.hinge_unsupported);

    // The next level: ten crates on the floor, in slots 0 to 9.
    SceneFileDescription plain = scene_sample_play_level();
    plain.second_objects = {plain.second_objects[0]};
    for (int32_t k = 0; k < 10; ++k) {
        SceneWriterObject c = crate;
        c.position = {-4.0f + 2.0f * static_cast<float>(k % 5), 1.5f, k < 5 ? 2.0f : 5.0f};
        plain.second_objects.push_back(c);
    }
    test_write_file(root + "/data/vem/crates.vem", scene_write_file(plain));
    values.vem = values.savevem = "crates.vem";

    struct Crate {
        uint8_t switches[4] = {};  // mesh, world, accumulate, support
        uint8_t resting_at_start = 0, resting_at_end = 0;
        float lowest = 0.0f;  // the largest y it reached (y grows downwards)
    };
    static Crate crates[10];
    static int32_t count;
    for (Crate &c : crates)
        c = Crate();
    count = 0;
    level_loaded_hook = [] {
        count = scene.second_count;
        for (int32_t i = 0; i < 10 && i < count; ++i) {
            const PhysicsBody &b = wo_bodies[i];
            crates[i].switches[0] = b.mesh_collision;
            crates[i].switches[1] = b.world_collision;
            crates[i].switches[2] = b.accumulate_impulse;
            crates[i].switches[3] = b.support_push;
            crates[i].resting_at_start = b.at_rest;
        }
    };
    level_test::frame = 0;
    after_arrival([] {
        const int32_t f = level_test::frame;
        for (int32_t i = 0; i < 10 && i < count; ++i) {
            PhysicsBody &b = wo_bodies[i];
            if (f == 3) {
                const float push[3] = {0.0f, 20.0f, 0.0f}, at[3] = {b.position.x, b.position.y, b.position.z};
                wo_apply_push(i, push, at);
            }
            crates[i].lowest = std::max(crates[i].lowest, b.position.y);
            crates[i].resting_at_end = b.at_rest;
        }
        if (f == 240)
            PostQuitMessage(0);
    });
    play();
    ASSERT_EQ(count, 10);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(crates[i].switches[0], 0);
        EXPECT_EQ(crates[i].switches[1], 1);
        EXPECT_EQ(crates[i].switches[2], 0);
        EXPECT_EQ(crates[i].switches[3], 1);
        EXPECT_EQ(crates[i].resting_at_start, 1);
        EXPECT_LT(crates[i].lowest, 1.6f) << "on the floor (its centre 0.5 above it)";
        EXPECT_EQ(crates[i].resting_at_end, 1);
    }
}

// Grey pictures, a byte a pixel from either reader, show grey: the loading
// screen's two pictures, its bar and the pictures the level uploads for its
// objects.
TEST_F(LevelPlay, GreyPicturesShowGreyOnTheLoadingScreenItsBarAndTheObjects)
{
    mkdir((root + "/data/gfx").c_str(), 0755);
    write_grey_png(root + "/first.png", 256, 220);
    write_grey_j2k(root + "/second.jp2", 256, 40);
    write_grey_j2k(root + "/data/gfx/progress.jp2", 256, 128);
    write_grey_png(root + "/key.png", 256, 90);
    values.img1 = "first.png";
    values.img2 = "second.jp2";
    static std::vector<uint32_t> centres, bar, key;
    static decltype(this) me;
    me = this;
    centres.clear();
    bar.clear();
    key.clear();
    level_loading_screen_hook = [](float) {
        centres.push_back(me->pixel(32, 32));
        if (bar.empty())
            bar = slot_colours(TEX_SLOT_PROGRESS);
    };
    level_loaded_hook = [] { key = slot_colours(level_upload_scene_image("key.png")); };
    level_test::on_frame = [] { close_window_at(1); };
    play();
    level_loading_screen_hook = nullptr;

    ASSERT_GE(centres.size(), 3u);
    for (uint32_t c : centres) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        EXPECT_TRUE(std::abs(r - g) <= 2 && std::abs(g - b) <= 2 && (r > 150 || r < 80)) << std::hex << "0x" << c;
    }
    EXPECT_GT(centres.front() & 0xFF, 150u);
    EXPECT_LT(centres.back() & 0xFF, 80u);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(std::count(bar.begin(), bar.end(), 0x808080u), static_cast<long>(bar.size()));
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(std::count(key.begin(), key.end(), 0x5A5A5Au), static_cast<long>(key.size()));
}
