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
#include "gamedata/game_definitions.h"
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
    };
    level_test::on_frame = [] { close_window_at(2); };
    EXPECT_EQ(play(), 0);

    // The markers are gone, the crate stays; the hero came from its marker.
    EXPECT_EQ(seen.rooms, 1);
    EXPECT_EQ(seen.objects, 1);
    EXPECT_EQ(seen.characters, 1);
    EXPECT_EQ(seen.opens, 1);
    EXPECT_EQ(seen.period, 1);
    EXPECT_EQ(period, 10001) << "CLOSE runs once at the end";

    const std::vector<std::string> &calls = level_step_trace;
    const char *order[] = {"draw_create_fullscreen_quad_effect", "ai_build_room_next_hops", "wo_physics_level_start",
                           "wo_reset_link_states", "wo_init_transforms", "wo_sync_transforms",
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

// A level whose scene does not load has no hero: it ends at once with 0.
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

// The OBJECTS types' models and pictures are loaded with the level: a pickable
// or a drop of a type is a scaled copy of its model wearing its picture, and
// the unload gives both back.
TEST_F(LevelPlay, PickablesSpawnFromTheTemplatesTheLevelLoads)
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
    object_type_count = 0;
    object_type_names[0] = object_type_names[1] = object_type_meshes[0] = object_type_meshes[1] = nullptr;
    object_type_textures[0] = nullptr;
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
