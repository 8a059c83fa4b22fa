// The generated levels played through the game's own level load and frame
// loop on a headless renderer, with the generated guard; the hero is the
// level fixture's small hero file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/crt_rand.h"
#include "base/matrix.h"
#include "gamedata/game_definitions.h"
#include "gamerender/tutorial.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_load.h"
#include "tests/game/level_play_fixture.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"
#include "world/wo_break.h"
#include "world/wo_physics.h"
#include "world/wo_tags.h"

namespace {

class SampleLevelPlay : public LevelPlay {
protected:
    void SetUp() override {
        LevelPlay::SetUp();
        if (HasFatalFailure()) return;
        // Where a broken crate's pieces and content fly depends on the shared
        // random sequence: every test starts it where a process starts it,
        // whatever ran before.
        crt_srand(1);
        SampleOutput out;
        out.root = root;
        sample_write_levels(&out);
        ASSERT_TRUE(out.ok);
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        // The front end loads the bank once; the levels keep its textures.
        scene_load(&scene, "data/vem/textures.bank", 4);
    }
    void TearDown() override {
        game_set_definition_defaults();
        tutorial_clear();
        tutorial_set_hero_locator(nullptr);
        LevelPlay::TearDown();
    }

    // The level's values as the game sequence copies them from the level
    // table; music stays off (the music part writes the module).
    void use_level(int32_t n) {
        values = level_values_from_table(n);
        values.music = nullptr;
    }
    // The generated characters, the generated heroine playing the hero.
    void use_generated_heroine() {
        SampleOutput characters;
        characters.root = root;
        sample_write_characters(&characters);
        ASSERT_TRUE(characters.ok);
        std::snprintf(hero_type_name, sizeof hero_type_name, "%s", kSampleHeroFiles[0]);
    }
};

// The added object whose tag text contains `text`, -1 when none.
// The largest side of an added object's box, from its mesh's vertices.
float largest_side(int32_t i) {
    const Mesh *m = scene.second_set[i];
    if (!m || m->vertex_count <= 0) return 0.0f;
    Vec3 lo = m->vertices[0].pos, hi = lo;
    for (int32_t v = 1; v < m->vertex_count; v++) {
        const Vec3 &p = m->vertices[v].pos;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

int32_t tagged(const char *text) {
    for (int32_t i = 0; i < scene.second_count; i++)
        if (scene.second_set[i] && scene.second_set[i]->tag_text && std::strstr(scene.second_set[i]->tag_text, text))
            return i;
    return -1;
}

// The hall: the hero enters at its marker facing the corridor, the tutorial
// starts with its START box, both steps show their message on arrival, and
// the trigger at the end of the corridor ends the level with result 1.
TEST_F(SampleLevelPlay, HallTutorialStepsAndTheEndTrigger) {
    use_level(1);
    struct Seen {
        int32_t rooms = -1, objects = -1, characters = -1, start_shown = -1, messages = 0, loops = -1;
        Vec3 hero = {};
        Vec3 room_position = {};
        Matrix4 room_world = {};
    };
    static Seen seen;
    seen = Seen();
    level_loaded_hook = [] {
        seen.rooms = scene.first_count;
        seen.objects = scene.second_count;
        seen.characters = character_count;
        seen.hero = character_instances[level_loop.hero]->self.Coo;
        if (scene.first_count > 0 && scene.first_set[0]) {
            seen.room_position = scene.first_set[0]->position;
            seen.room_world = scene.first_set[0]->world_matrix;
        }
    };
    // The banner's six bones (from its chain head on), where they hang at
    // the start and how far the wind has moved the farthest of them.
    static Vec3 bones_start[6];
    static float bones_moved = 0.0f;
    bones_moved = 0.0f;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        level_test::clock_seconds = f / 10;
        const int32_t banner = tagged("INIT:WIND");
        const int32_t bone = banner >= 0 ? scene.second_set[banner]->scene_index : -1;
        for (int32_t k = 0; k < 6 && bone > 0; k++) {
            const Vec3 p = wo_bodies[bone + k].position;
            if (f == 2) bones_start[k] = p;
            const Vec3 q = bones_start[k];
            bones_moved = std::max(bones_moved, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                                          (p.z - q.z) * (p.z - q.z)));
        }
        if (f == 2) seen.start_shown = message_shown;
        if (message_shown) {
            if (tutorial_step >= 0) seen.messages++;
            key_states[VK_SPACE] = 1;
            return;
        }
        // Walk the hero along the corridor: onto each step, then to the
        // trigger; once the level end is shown, on past it to the end wall,
        // out of the trigger's range (a trigger in range keeps restarting the
        // level end).
        static bool ended;
        if (f == 2) ended = false;
        ended |= level_message_shown != 0;
        const float x = ended ? kSampleHallTriggerX + kSampleHallBeyondTrigger - 1.0f
                        : f < 20 ? kSampleHallStepX[0]
                        : f < 40 ? kSampleHallStepX[1]
                                 : kSampleHallTriggerX - 2.0f;
        hero()->self.Coo = {x, kSampleFloorY, 0.0f};
        if (level_message_shown) key_states[VK_RETURN] = 1;
        seen.loops = level_test::script_global("knocks");
    });
    EXPECT_EQ(play(), 1);
    EXPECT_LT(level_test::frame, 200);
    EXPECT_EQ(seen.rooms, 1);
    EXPECT_EQ(seen.objects, 1 + 6) << "the three markers are removed; the banner and its six bones stay";
    EXPECT_GT(bones_moved, 0.01f) << "the wind sways the banner's bones";
    EXPECT_EQ(scene.object_links.count, 0) << "the banner's chain links freed with the level";
    EXPECT_EQ(seen.characters, 1) << "BOT(heroine_blue) spawns nothing in single player";
    EXPECT_NEAR(seen.hero.x, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.hero.y, kSampleFloorY, 0.05f) << "settled on the floor";
    EXPECT_EQ(seen.start_shown, 1);
    EXPECT_GE(seen.messages, 2) << "each step's message came up";
    EXPECT_GT(seen.loops, 0) << "the hall's LOOP ran";
    // The room's vertices are stored around its position: its world matrix is
    // that translation alone (the hall has no rotation), or nothing of it is
    // drawn where it stands.
    Matrix4 placed;
    mat4_identity(&placed);
    mat4_translate(&placed, seen.room_position.x, seen.room_position.y, seen.room_position.z);
    for (int32_t k = 0; k < 16; k++) EXPECT_NEAR(seen.room_world.m[k], placed.m[k], 1e-4f) << "element " << k;

}

// The yard: the guard comes from its marker with its bag, the crate, door,
// lamp and the gem stay as objects, the
// door stands closed and blocking, the lamp carries a light; the hero steps
// up to the guard, which fights it; 300 frames run.
TEST_F(SampleLevelPlay, YardSetsUpItsObjectsAndRunsThreeHundredFrames) {
    use_level(0);
    SampleOutput characters;
    characters.root = root;
    sample_write_characters(&characters);
    ASSERT_TRUE(characters.ok);
    struct Seen {
        int32_t characters = -1, objects = -1, door_kind = 0, lamp_lit = 0, final_marks = 0, potions = 0;
        int32_t guard = -1, guard_struck = 0;
        std::string guard_file;
        float hero_life = 0.0f, hero_life_after = 0.0f;
    };
    static Seen seen;
    seen = Seen();
    level_loaded_hook = [] {
        seen.characters = character_count;
        seen.objects = scene.second_count;
        for (int32_t i = 0; i < scene.second_count; i++) {
            const Mesh *m = scene.second_set[i];
            if (m->tag_text && std::strstr(m->tag_text, "BLOCKING")) seen.door_kind = m->kind;
            if (m->tag_text && std::strstr(m->tag_text, "LIGHT TOP")) seen.lamp_lit = m->draw_param > 0.0f;
        }
        for (int32_t c = 0; c < character_count; c++)
            if (character_instances[c] && character_instances[c]->final_marker > 0) {
                seen.final_marks = character_instances[c]->final_marker;
                seen.potions = character_instances[c]->carried[1];
                seen.guard = c;
                seen.guard_file = character_instances[c]->name ? character_instances[c]->name : "";
            }
    };
    // The hero works the door as the action key does, and the crate breaks.
    static int32_t content = -2, door_opened = 0, pickables = 0, door_rise = 0;
    content = -2, door_opened = 0, pickables = 0, door_rise = 0;
    // Where the draws place the door (its body's world matrix) and where its
    // body stands, once it has risen.
    static float door_drawn_y = 0.0f, door_body_y = 0.0f;
    door_drawn_y = 0.0f, door_body_y = 0.0f;
    // What a player sees of the items and of the broken crate: the gem and
    // the crate's gold big enough to spot on the floor, the crate's pieces
    // small beside the heroine.
    static float gem_side = 0.0f, gold_side = 0.0f, largest_piece = 0.0f;
    gem_side = gold_side = largest_piece = 0.0f;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        const int32_t door = tagged("BLOCKING"), crate = tagged("INIT:GOLD");
        if (f == 5) {
            ASSERT_GE(door, 0);
            ASSERT_GE(crate, 0);
            content = wo_find_content_type(crate);
            door_opened = wo_process_tags(hero(), door, WO_TAGS_ACTION);
            door_rise = int32_t(scene.second_set[door]->position.y * 100);
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && (scene.second_set[i]->kind & WO_BUBBLE)) gem_side = largest_side(i);
            const int32_t before = scene.second_count;
            wo_break(crate, nullptr);
            for (int32_t i : {crate, before, before + 1, before + 2, before + 3}) {
                if (i >= scene.second_count || !scene.second_set[i]) continue;
                if (scene.second_set[i]->kind & WO_PICKABLE)
                    gold_side = largest_side(i);
                else
                    largest_piece = std::max(largest_piece, largest_side(i));
            }
            // Into the guard's room, a few steps in front of it.
            hero()->self.Coo = {kSampleYardGuard.x - 4.0f, kSampleFloorY, kSampleYardGuard.z};
            seen.hero_life = hero()->self.Vie;
        }
        if (f > 5 && seen.guard >= 0 && character_instances[seen.guard]->self.State == CHAR_HIT)
            seen.guard_struck++;
        seen.hero_life_after = hero()->self.Vie;
        if (f == 250) {
            if (door >= 0) door_rise -= int32_t(wo_bodies[door].position.y * 100);
            if (door >= 0) door_drawn_y = wo_bodies[door].world_matrix.m[13], door_body_y = wo_bodies[door].position.y;
            if (door >= 0 && (scene.second_set[door]->kind & 0x40)) door_opened++;
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && (scene.second_set[i]->kind & 0x200)) pickables++;
        }
        if (f == 300) PostQuitMessage(0);
    });
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(level_test::frame, 300);
    EXPECT_EQ(seen.characters, 2) << "the heroine and the guard";
    EXPECT_EQ(seen.final_marks, 1);
    EXPECT_EQ(seen.potions, 1);
    EXPECT_EQ(seen.guard_file, kSampleGuardFile);
    EXPECT_GT(seen.guard_struck, 0) << "the guard struck at the hero";
    EXPECT_LT(seen.hero_life_after, seen.hero_life) << "and hurt it";
    EXPECT_EQ(seen.objects, 4) << "crate, door, lamp and the gem";
    EXPECT_EQ(seen.door_kind & 7, 3);
    EXPECT_NE(seen.door_kind & 0x8, 0) << "blocking";
    EXPECT_NE(seen.door_kind & 0x20, 0) << "at stored position 1";
    EXPECT_EQ(seen.lamp_lit, 1);
    EXPECT_EQ(content, game_find_object_type(kSampleCrateContent)) << "the crate hides its gold";
    EXPECT_GT(gem_side, 0.2f) << "the gem lies big enough to be seen";
    EXPECT_GT(gold_side, 0.2f) << "and so does the crate's gold";
    EXPECT_GT(largest_piece, 0.2f);
    EXPECT_LT(largest_piece, 0.65f) << "the crate breaks into small pieces";
    EXPECT_EQ(door_opened, 2) << "the action applied, then the door reached stored position 2";
    EXPECT_GT(door_rise, 250) << "raised into the ceiling";
    EXPECT_NEAR(door_drawn_y, door_body_y, 1e-4f) << "drawn where its body stands";
    EXPECT_EQ(pickables, 1) << "the crate's gold";
}

}  // namespace

namespace {

// The generated heroine breaks the yard's crate with the action key: standing
// in front of it, facing it, Space strikes, and the blow lands on the crate
// (no door or lever is near), which breaks and leaves its gold.
TEST_F(SampleLevelPlay, HeroinesActionKeyBreaksTheCrate) {
    use_level(0);
    ASSERT_NO_FATAL_FAILURE(use_generated_heroine());
    static int32_t crate_at_start = -1, pickables = 0;
    static bool crate_left = true;
    crate_at_start = -1, pickables = 0, crate_left = true;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        if (f == 3) {
            crate_at_start = tagged("INIT:GOLD");
            // West of the crate, facing east along +X.
            hero()->self.Coo = {kSampleYardCrate.x - 1.2f, kSampleFloorY, kSampleYardCrate.z};
            hero()->self.Angle = 0.0f;
        }
        if (f == 6) key_states[VK_SPACE] = 1;
        if (f == 8) key_states[VK_SPACE] = 0;
        if (f == 80) {
            crate_left = tagged("INIT:GOLD") >= 0;
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && (scene.second_set[i]->kind & 0x200)) pickables++;
            PostQuitMessage(0);
        }
    });
    EXPECT_EQ(play(), 0);
    EXPECT_GE(crate_at_start, 0);
    EXPECT_FALSE(crate_left) << "the crate broke";
    EXPECT_EQ(pickables, 1) << "its gold";
}

}  // namespace

namespace {

// The crate's gold, knocked about by the crate's pieces, comes to rest on
// the yard's floor inside the room, where the heroine's action key picks it
// up.
TEST_F(SampleLevelPlay, TheCratesGoldLandsOnTheFloorAndIsPickedUp) {
    use_level(0);
    ASSERT_NO_FATAL_FAILURE(use_generated_heroine());
    struct Seen {
        int32_t gold = -1, zone = -1, at_rest = 0, carried_before = 0, carried = 0, left = -1;
        float lowest = 0.0f;
    };
    static Seen seen;
    seen = Seen();
    after_arrival([this] {
        const int32_t f = level_test::frame;
        if (f == 3) {
            hero()->self.Coo = {kSampleYardStart.x, kSampleFloorY, kSampleYardStart.z + 3.0f};
            wo_break(tagged("INIT:GOLD"), nullptr);
        }
        if (f == 160) key_states[VK_SPACE] = 1;
        if (f == 162) key_states[VK_SPACE] = 0;
        if (f == 150) {
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && (scene.second_set[i]->kind & WO_PICKABLE)) seen.gold = i;
            if (seen.gold < 0) return;
            const PhysicsBody &b = wo_bodies[seen.gold];
            seen.zone = scene.second_set[seen.gold]->zone;
            seen.at_rest = b.at_rest;
            seen.lowest = -1e9f;
            for (int32_t v = 0; b.attached_mesh && v < b.attached_mesh->vertex_count; v++)
                seen.lowest = std::max(seen.lowest, b.attached_mesh->vertices[v].tpos.y);
            seen.carried_before = hero()->carried[game_find_object_type(kSampleCrateContent)];
            // Beside it, facing it.
            hero()->self.Coo = {b.position.x - 1.0f, kSampleFloorY, b.position.z};
            hero()->self.Angle = 0.0f;
        }
        if (f == 220) {
            seen.carried = hero()->carried[game_find_object_type(kSampleCrateContent)];
            seen.left = 0;
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && (scene.second_set[i]->kind & WO_PICKABLE)) seen.left++;
            PostQuitMessage(0);
        }
    });
    EXPECT_EQ(play(), 0);
    ASSERT_GE(seen.gold, 0) << "the crate broke and left its gold";
    EXPECT_EQ(seen.zone, 0) << "the gold stays in the yard's first room";
    EXPECT_EQ(seen.at_rest, 1);
    EXPECT_NEAR(seen.lowest, kSampleFloorY, 0.02f) << "lying on the floor";
    EXPECT_EQ(seen.carried, seen.carried_before + 1) << "picked up";
    EXPECT_EQ(seen.left, 0);
}

}  // namespace
