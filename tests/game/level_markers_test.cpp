// The level's "TAG" markers on a fixture level with a second bot marker and a
// second crate: the bots they spawn from character files, the index map from
// scene-file numbers to the objects left after the markers are removed, and
// the values carried from whichever character the view was moved to.
#include "tests/game/level_play_fixture.h"
#include "world/world_network.h"

#include <cmath>

#include "characters/character_type.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "netgame/netgame_dispatch.h"
#include "scene/scene_record.h"
#include "world/wo_motions.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"

namespace {

constexpr Vec3 GUARD_AT = {5.0f, 1.5f, -6.0f};

class LevelMarkers : public LevelPlay {
protected:
    void SetUp() override
    {
        LevelPlay::SetUp();
        if (HasFatalFailure())
            return;
        // Scene-file objects: 0 hero marker, 1 crate, 2 end trigger, 3 guard
        // marker, 4 second crate.
        SceneFileDescription d = scene_sample_play_level();
        SceneWriterObject guard = d.second_objects[0];
        guard.position = GUARD_AT;
        guard.tag_text = "BOT(guard)\nBAG key key\nBOT(../guard)";
        SceneWriterObject crate = d.second_objects[1];
        crate.position = {-2.0f, 1.5f, 4.0f};
        d.second_objects.push_back(guard);
        d.second_objects.push_back(crate);
        test_write_file(root + "/data/vem/hall.vem", scene_write_file(d));
        write_definition("data/guard", hero_data("NON_PLAYER=1\n"));
        object_type_count = 1;
        object_type_names[0] = key_name;
    }
    void TearDown() override
    {
        object_type_count = 0;
        object_type_names[0] = nullptr;
        LevelPlay::TearDown();
    }
    char key_name[4] = "key";
};

}  // namespace

TEST_F(LevelMarkers, BotsSpawnFromTheirMarkersAndTheIndexMapFollowsTheRemoval)
{
    struct Seen {
        int32_t objects = -1, characters = -1, hero = -1, guard_kind = -1, guard_keys = -1, guard_counted = -1;
        int32_t map[6] = {};
        int32_t constructed_free_slots = 0;
        Vec3 guard_at = {}, crate_at = {};
        std::string guard_label;
    } seen;
    static Seen *out;
    out = &seen;
    level_loaded_hook = [] {
        out->objects = scene.second_count;
        out->characters = character_count;
        out->hero = level_loop.hero;
        for (int32_t k = 0; k < 6; ++k)
            out->map[k] = wo_index_map[k];
        for (int32_t i = 0; i < character_count; ++i) {
            const CharacterInstance *c = character_instances[i];
            if (i == level_loop.hero)
                continue;
            out->guard_kind = c->kind;
            out->guard_keys = c->carried[0];
            out->guard_counted = c->counted;
            out->guard_at = c->self.Coo;
            out->guard_label = c->label;
        }
        if (scene.second_count > 1)
            out->crate_at = scene.second_set[1]->position;
        // The slots the markers left: a chain's bones appended there take
        // their bodies as they are.
        for (int32_t i = scene.second_count; i < scene.second_count + 6; ++i) {
            const PhysicsBody &b = wo_bodies[i];
            out->constructed_free_slots += b.world_collision == 1 && b.support_push == 1 && b.friction == 0.3f &&
                                           b.spare_matrix_b.m[0] == 1.0f && b.spare_matrix_b.m[15] == 1.0f;
        }
    };
    level_test::on_frame = [] { close_window_at(1); };
    play();

    EXPECT_EQ(seen.objects, 2) << "the three markers are gone, both crates stay";
    const int32_t map[6] = {-1, 0, -1, -1, 1, -1};
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ(seen.map[k], map[k]) << "scene-file object " << k;
    EXPECT_FLOAT_EQ(seen.crate_at.x, -2.0f);
    EXPECT_FLOAT_EQ(seen.crate_at.z, 4.0f);
    EXPECT_EQ(seen.constructed_free_slots, 6) << "the freed slots hold bodies as construction leaves them";

    ASSERT_EQ(seen.characters, 2) << "the hero and the guard; the refused path spawns nothing";
    EXPECT_EQ(seen.hero, 0);
    EXPECT_EQ(seen.guard_kind, CHAR_KIND_NON_PLAYER);
    EXPECT_EQ(seen.guard_counted, 1);
    EXPECT_EQ(seen.guard_keys, 2) << "BAG key key";
    EXPECT_EQ(seen.guard_label, "data/guard.txt");
    EXPECT_FLOAT_EQ(seen.guard_at.x, GUARD_AT.x);
    EXPECT_FLOAT_EQ(seen.guard_at.z, GUARD_AT.z);
}

// Enter moves the view to the next character; the next level then gets the
// life, charges and counts of that character, not the hero's.
TEST_F(LevelMarkers, CarriesTheValuesOfTheCharacterTheViewWasMovedTo)
{
    static int32_t viewed_after_enter;
    viewed_after_enter = -1;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        if (f == 2)
            key_states[VK_RETURN] = 1;
        if (f == 3) {
            viewed_after_enter = level_loop.viewed;
            CharacterInstance *v = character_instances[level_loop.viewed];
            v->self.Vie = 23.0f;
            v->fireball_charges = 5;
            v->thunder_charges = 6;
            for (int32_t k = 0; k < CHAR_CARRIED_TYPES; ++k)
                v->carried[k] = 100 + k;
            hero()->self.Vie = 41.0f;
        }
        close_window_at(4);
    });
    play();
    ASSERT_EQ(viewed_after_enter, 1);
    EXPECT_FLOAT_EQ(carried_life, 23.0f);
    EXPECT_EQ(carried_charges[0], 5);
    EXPECT_EQ(carried_charges[1], 6);
    for (int32_t k = 0; k < CHAR_CARRIED_TYPES; ++k)
        EXPECT_EQ(carried_inventory[k], 100 + k) << k;

    // The next level gives them to its hero.
    static CharacterInstance copy;
    level_loaded_hook = [] { copy = *character_instances[level_loop.hero]; };
    level_test::on_frame = [] { close_window_at(1); };
    level_test::frame = 0;
    play();
    EXPECT_FLOAT_EQ(copy.self.Vie, 23.0f);
    EXPECT_EQ(copy.fireball_charges, 5);
    EXPECT_EQ(copy.thunder_charges, 6);
    EXPECT_EQ(copy.carried[0], 100);
}

// A network client spawns no bots of its own but must be able to create the
// server's from their registrations: its marker pass loads the types the
// markers name (not the player heroes', not refused names) and spawns no bot.
TEST_F(LevelMarkers, AClientLoadsTheTypesOfTheMarkerBotsAndSpawnsNone)
{
    write_definition("data/other", hero_data("NON_PLAYER=1\n"));
    Mesh *marker = mesh_new();
    std::snprintf(marker->name, sizeof marker->name, "TAG");
    marker->tag_text = strdup("BOT(guard)\nBOT(heroine_blue)\nBOT(../guard)\nTRIGGER BOT(other)");
    scene.second_set[0] = marker;
    scene.second_count = 1;
    game_network_mode = -1;
    character_count = 0;
    wo_run_client_marker_pass(0);
    EXPECT_NE(char_find_type("data/guard.txt"), nullptr);
    EXPECT_EQ(char_find_type("data/other.txt"), nullptr) << "a trigger line spawns no bot";
    EXPECT_EQ(char_find_type("data/heroine_blue.txt"), nullptr);
    EXPECT_EQ(character_count, 0);
    game_network_mode = 0;
    scene.second_set[0] = nullptr;
    scene.second_count = 0;
    mesh_destroy(marker);
    char_free_nonplayer_types();
}

// Every machine of a network game holds the same world objects in the same
// slots: a client's marker pass makes the markers' bubbles as the host's does.
TEST_F(LevelMarkers, AClientMakesTheMarkersBubblesInTheHostsSlots)
{
    char key[] = "KEY", gem[] = "GEM";
    object_type_names[0] = key;
    object_type_names[1] = gem;
    object_type_count = 2;
    for (int32_t t = 0; t < 2; t++) {
        Mesh *m = mesh_new();
        meshgen_box(m, 1, 1, 1);
        model_object_set_mesh(model_object_append(&pickable_items[t].objects, 0), m);
    }
    auto markers_made = [](int32_t mode) {
        const char *texts[] = {"BUBBLE:GEM\nTRIGGER", "BUBBLE:KEY\nBUBBLE:GEM"};
        for (int32_t i = 0; i < 2; i++) {
            Mesh *marker = mesh_new();
            std::snprintf(marker->name, sizeof marker->name, "TAG");
            marker->tag_text = strdup(texts[i]);
            marker->position = {float(i), 0, 0};
            scene.second_set[i] = marker;
        }
        scene.second_count = 2;
        game_network_mode = mode;
        for (int32_t i = 0; i < 2; i++) {
            if (mode > 0)
                wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START);
            else
                wo_run_client_marker_pass(i);
        }
        std::vector<std::string> made;
        for (int32_t i = 2; i < scene.second_count; i++) {
            const Mesh *m = scene.second_set[i];
            made.push_back(std::string(m->name) + "/" + std::to_string(m->class_id) + "/" +
                           std::to_string(int(m->position.x)));
        }
        for (int32_t i = 0; i < scene.second_count; i++) {
            mesh_destroy(scene.second_set[i]);
            scene.second_set[i] = nullptr;
        }
        scene.second_count = 0;
        bubble_count = 0;
        wo_free_motions_and_triggers();
        game_network_mode = 0;
        return made;
    };
    const std::vector<std::string> host = markers_made(1);
    EXPECT_EQ(host, (std::vector<std::string>{"BUBBLE/1/0", "BUBBLE/0/1", "BUBBLE/1/1"}));
    EXPECT_EQ(markers_made(-1), host);
    for (Model &model : pickable_items)
        model_free_objects(&model);
    object_type_names[0] = object_type_names[1] = nullptr;
    object_type_count = 0;
}

// On a host, a client's hero joins with what the level's marker for client
// heroes gives it (its BAG words), whatever its registration claims.
TEST_F(LevelMarkers, AHostTakesAClientsHeroWithWhatItsStartMarkerGives)
{
    SceneFileDescription d = scene_sample_play_level();
    SceneWriterObject blue = d.second_objects[0];
    blue.tag_text = "BOT(heroine_blue)\nBAG key key";
    d.second_objects.push_back(blue);
    test_write_file(root + "/data/vem/hall.vem", scene_write_file(d));
    game_network_mode = 1;
    // The network game's copies of the characters, which the program's
    // start-up builds.
    const bool own_snapshots = character_snapshots == nullptr;
    char_snapshots_init();
    static int32_t index, keys;
    index = keys = -1;
    level_test::on_frame = [] {
        if (level_test::frame == 2) {
            // Player 1's registration of its hero, as the session hands it over.
            index = character_count;
            RegistrationRecord r;
            r.character = static_cast<int16_t>(index);
            std::snprintf(r.path, sizeof r.path, "%.127s", hero_type_name);
            r.carried[0] = 255;
            uint8_t wire[NETGAME_REGISTRATION_SIZE];
            netgame_write_registration(r, wire);
            netgame_dispatch(wire, static_cast<int32_t>(sizeof wire), 1, 2);
        }
        if (level_test::frame == 4 && index >= 0 && index < character_count && character_instances[index])
            keys = character_instances[index]->carried[0];
        close_window_at(5);
    };
    play();
    game_network_mode = 0;
    if (own_snapshots)
        char_snapshots_release();
    EXPECT_EQ(keys, 2);
}
