// Live characters made from loaded types, placed in rooms built from boxes:
// creation and its refusals, the OPEN run, the first frames, the room and
// floor searches, the marking of rooms around a point, and the placement of
// spawned characters.
#include "characters/character_create.h"

#include <gtest/gtest.h>

#include <cstring>

#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "characters/character_rooms.h"
#include "gamerender/view_state.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "tests/characters/character_fixtures.h"
#include "tools/writers/model_writer.h"
#include "world/camera.h"

namespace {

class Rooms : public character_test::CharacterFiles {
protected:
    std::vector<CharacterInstance *> made;

    void SetUp() override
    {
        CharacterFiles::SetUp();
        scene_record_construct();
        character_count = 0;
    }
    void TearDown() override
    {
        for (CharacterInstance *c : made)
            char_free_instance(c);
        for (CharacterInstance *&c : character_instances)
            c = nullptr;
        character_count = 0;
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
            mesh_destroy(scene.second_set[i]);
            scene.second_set[i] = nullptr;
        }
        scene.first_count = scene.second_count = 0;
        char_release_shared_effects();
        view_far_distance = 75.0f;
        room_second_candidate = -1;
        CharacterFiles::TearDown();
    }

    // A box from lo to hi placed at its centre and transformed; a room
    // (kinds 0 and 2) faces inwards, so that its floor faces up (-y).
    static Mesh *box(int32_t kind, Vec3 lo, Vec3 hi, bool inwards)
    {
        Mesh *m = mesh_new();
        meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
        if (inwards)
            mesh_flip_faces(m);
        m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        m->kind = kind;
        mesh_apply_own_transform(m);
        float *b = m->box;
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        m->slots[1] = m->slots[2] = m->slots[3] = -666;
        return m;
    }
    int32_t add_room(int32_t kind, Vec3 lo, Vec3 hi, bool inwards = true)
    {
        const int32_t i = scene.first_count++;
        scene.first_set[i] = box(kind, lo, hi, inwards);
        return i;
    }
    int32_t add_object(int32_t room, Vec3 lo, Vec3 hi)
    {
        const int32_t i = scene.second_count++;
        Mesh *m = box(0, lo, hi, false);
        m->zone = room;
        m->body.position = m->position;
        scene.second_set[i] = m;
        return i;
    }
    void mark_all(int32_t value = 1)
    {
        for (int32_t r = 0; r < scene.first_count; r++)
            scene.first_set[r]->mark = value;
    }
    CharacterInstance *instance()
    {
        made.push_back(char_instance_new());
        return made.back();
    }
    std::string hero_file()
    {
        const std::string hero = write_definition("hero", hero_data());
        EXPECT_TRUE(char_load_type(hero.c_str()));
        return hero;
    }
};

TEST_F(Rooms, AnUnknownPathOrAFullArrayChangesNothing)
{
    CharacterInstance *c = instance();
    EXPECT_EQ(char_create_instance(c, path("never.txt").c_str(), 1), -1);
    EXPECT_EQ(character_count, 0);
    EXPECT_EQ(character_instances[0], nullptr);
    EXPECT_EQ(c->name, nullptr);
    EXPECT_EQ(c->self.Angle, 0.0f);
    EXPECT_EQ(character_shared_effects[0], nullptr);

    const std::string hero = hero_file();
    character_count = CHAR_MAX_LIVE;
    EXPECT_EQ(char_create_instance(c, hero.c_str(), 1), -1);
    EXPECT_EQ(char_create_remote(hero.c_str(), c), -1);
    EXPECT_EQ(character_count, CHAR_MAX_LIVE);
    EXPECT_EQ(c->name, nullptr);
    EXPECT_STREQ(c->label, "");
    character_count = 0;
}

TEST_F(Rooms, ACountedCharacterIsRegisteredOpenedAndPlaced)
{
    const int32_t hall = add_room(0, {-10, -6, -10}, {10, 0, 10});
    const std::string hero = hero_file();
    // The second light lies near the room's centre, the third far from it.
    renderer_state.lights[40].position[0] = 1.0f, renderer_state.lights[40].position[1] = -3.0f;
    renderer_state.lights[41].position[0] = 9.0f, renderer_state.lights[41].position[1] = -3.0f;
    scene.first_set[hall]->slots[1] = 39;
    scene.first_set[hall]->slots[2] = 40;
    scene.first_set[hall]->slots[3] = 41;

    CharacterInstance *c = instance();
    ASSERT_EQ(char_create_counted(hero.c_str(), c), 0);
    EXPECT_EQ(character_count, 1);
    EXPECT_EQ(character_instances[0], c);
    EXPECT_EQ(c->counted, 1);
    EXPECT_EQ(c->slot_index, 0);
    EXPECT_STREQ(c->name, hero.c_str());
    EXPECT_EQ(c->type, char_find_type(hero.c_str()));
    EXPECT_EQ(c->program, &c->type->program);
    EXPECT_EQ(c->self.var1, 7) << "OPEN ran on the instance";
    EXPECT_FLOAT_EQ(c->self.Vie, 50.0f);
    EXPECT_FLOAT_EQ(c->self.Angle, 180.0f);
    EXPECT_EQ(c->self.State, CHAR_IDLE);
    EXPECT_EQ(c->state_before_hurt, -1);
    for (int32_t r : c->recent_rooms)
        EXPECT_EQ(r, -1);
    EXPECT_EQ(c->final_marker, -1);

    // In the room, on its floor (the box's max y), facing +x.
    EXPECT_EQ(c->room, hall);
    EXPECT_EQ(c->next_room, hall);
    EXPECT_EQ(c->previous_room, hall);
    EXPECT_EQ(c->self.actual, hall);
    EXPECT_FLOAT_EQ(c->self.Coo.x, 0.0f);
    EXPECT_NEAR(c->self.Coo.y, 0.0f, 1e-5f);
    EXPECT_EQ(c->move_dir.x, 1.0f);
    EXPECT_EQ(c->room_light_1, 39);
    EXPECT_EQ(c->room_light_2, 40);
    EXPECT_EQ(c->room_light_3, -1);

    // The animation names in the instance's order and the first frames.
    EXPECT_STREQ(c->anim_names[ANIM_STAND], "stand");
    EXPECT_STREQ(c->anim_names[ANIM_RUN], "run");
    EXPECT_EQ(c->anim_names[ANIM_SURF], nullptr);
    EXPECT_EQ(c->anim_first_frames[FIRST_STAND], 0);
    EXPECT_EQ(c->anim_first_frames[FIRST_RUN], 3);
    EXPECT_EQ(c->anim_first_frames[FIRST_JUMP], -1);
    EXPECT_STREQ(c->frame_name, "stand01");
    EXPECT_STREQ(c->next_frame_name, "stand02");
    EXPECT_EQ(c->frame_a, 0);
    EXPECT_EQ(c->frame_b, 1);
    EXPECT_EQ(c->uploaded_a, -1);
    EXPECT_EQ(c->uploaded_counter, -1);

    // The model objects were built and the shared effects made once.
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_MODEL].vertex_count, c->model->vertex_count);
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_SMOOTH].vertex_count, c->smooth_model->vertex_count);
    RenderObject *first[CHAR_SHARED_EFFECTS];
    for (int k = 0; k < CHAR_SHARED_EFFECTS; k++) {
        ASSERT_NE(character_shared_effects[k], nullptr);
        first[k] = character_shared_effects[k];
    }
    ASSERT_EQ(char_create_counted(hero.c_str(), instance()), 1);
    for (int k = 0; k < CHAR_SHARED_EFFECTS; k++)
        EXPECT_EQ(character_shared_effects[k], first[k]);
    char_release_shared_effects();
    for (RenderObject *object : character_shared_effects)
        EXPECT_EQ(object, nullptr);
}

TEST_F(Rooms, ARemotePlayerIsStoredWithoutBeingCounted)
{
    const std::string hero = hero_file();
    ASSERT_EQ(char_create_counted(hero.c_str(), instance()), 0);
    CharacterInstance *remote = instance();
    EXPECT_EQ(char_create_remote(hero.c_str(), remote), 1);
    EXPECT_EQ(character_count, 1);
    EXPECT_EQ(character_instances[1], remote);
    EXPECT_EQ(remote->counted, 0);
    EXPECT_STREQ(remote->label, "on Server");
    // Without rooms the character stays where creation put it.
    EXPECT_EQ(remote->self.Coo.y, 0.0f);
}

TEST_F(Rooms, AModelLessCharacterRunsItsOpenAndIsPlaced)
{
    const int32_t hall = add_room(0, {-10, -6, -10}, {10, 0, 10});
    const std::string wisp = write_definition("wisp", "NON_PLAYER=666\n",
                                              "");
    ASSERT_TRUE(char_load_type(wisp.c_str()));
    CharacterInstance *c = instance();
    ASSERT_EQ(char_create_counted(wisp.c_str(), c), 0);
    EXPECT_EQ(c->kind, 666);
    EXPECT_EQ(c->self.var1, 7);
    EXPECT_EQ(c->room, hall);
    for (const RenderObject &object : c->render_objects)
        EXPECT_EQ(object.vertex_count, 0);
    EXPECT_STREQ(c->frame_name, "");
    EXPECT_EQ(c->frame_a, 0);
    EXPECT_EQ(c->anim_first_frames[FIRST_STAND], 0) << "no frame lookup for this kind";
}

TEST_F(Rooms, OpenSeesTheExchangeBlockOfTheNewCharacter)
{
    add_room(0, {-10, -6, -10}, {10, 0, 10});
    const std::string probe = write_definition(
        "probe", hero_data(), "");
    // A program of its own: OPEN reads the host variables.
    test_write_file(probe, character_test::crlf(
        "DATA\n{\n" + hero_data() + "}\nPROG\n{\nvoid OPEN()\n{\nTHIS.var1 = WO + 10;\nTHIS.var2 = NEXT_WO;\n"
        "THIS.f1 = Dir.x;\n}\nvoid LOOP()\n{\n}\n}\n"));
    ASSERT_TRUE(char_load_type(probe.c_str()));
    WO = 33;
    Dir = {5.0f, 5.0f, 5.0f};
    CharacterInstance *c = instance();
    c->next_room = 4;
    ASSERT_EQ(char_create_counted(probe.c_str(), c), 0);
    EXPECT_EQ(c->self.var1, 10);
    EXPECT_EQ(c->self.var2, 4);
    EXPECT_EQ(c->self.f1, 0.0f);
    EXPECT_EQ(current_character, c);
    EXPECT_EQ(char_recent_rooms, c->recent_rooms);
}

TEST_F(Rooms, ACharacterOfAModelWithoutFramesFindsNoFrames)
{
    test_write_file(path("statue.3d"),
                    plain_model({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}}));
    const std::string statue = write_definition(
        "statue", "FICHIER_MD2=\"" + path("statue.3d") + "\"\nANIM\n{\nSTAND=\"stand\"\nRUN=\"run\"\n}\n");
    ASSERT_TRUE(char_load_type(statue.c_str()));
    CharacterInstance *c = instance();
    ASSERT_EQ(char_create_counted(statue.c_str(), c), 0);
    EXPECT_EQ(c->anim_first_frames[FIRST_STAND], -1);
    EXPECT_EQ(c->frame_a, -1);
    EXPECT_EQ(c->frame_b, -1);
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_MODEL].vertex_count, 3);
    // Selecting keyframes keeps the frames it cannot find.
    c->anim_frame = 3;
    char_select_keyframes(c);
    EXPECT_EQ(c->frame_a, -1);
}

TEST_F(Rooms, AProgramThatDoesNotLinkIsNotRun)
{
    const std::string file = path("mute.txt");
    test_write_file(file, character_test::crlf("DATA\n{\n" + hero_data() +
                                               "}\nPROG\n{\nvoid OPEN()\n{\nTHIS.var1 = 7;\n}\n}\n"));
    ASSERT_TRUE(char_load_type(file.c_str()));
    EXPECT_EQ(char_find_type(file.c_str())->program.open, nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("does not link"), std::string::npos);
    CharacterInstance *c = instance();
    ASSERT_EQ(char_create_counted(file.c_str(), c), 0);
    EXPECT_EQ(c->self.var1, 0);
}

// ---- Room searches ----

TEST_F(Rooms, TheRoomAtAPositionFollowsThePasses)
{
    // 0: a big hall; 1: a closet inside it; 2: an open zone beside the hall;
    // 3: a kind-1 room, never taken by the passes.
    add_room(0, {-20, -6, -20}, {20, 0, 20});
    add_room(0, {4, -3, 4}, {8, 0, 8});
    add_room(2, {30, -40, -20}, {80, 0, 20});
    add_room(1, {-100, -6, 100}, {-90, 0, 110});
    struct Case {
        Vec3 p;
        int32_t room, second;
    };
    const Case cases[] = {
        {{6, 0, 6}, 1, 0},     // in both: the closet's reference point is nearer
        {{-10, 0, 0}, 0, -1},  // the hall alone
        {{50, 0, 0}, 2, -1},   // the open zone alone
        {{20.5f, 0, 0}, 0, -1},// within the hall's 0.75 margin
        {{0, 0, 300}, 3, -1},  // outside every box: the nearest position (the second is kept)
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.p.x) + " " + std::to_string(k.p.z));
        room_second_candidate = -1;
        WO = -5;
        EXPECT_EQ(char_find_room_at_position(k.p), k.room);
        EXPECT_EQ(WO, k.room);
        EXPECT_EQ(room_second_candidate, k.second);
    }
}

TEST_F(Rooms, AnOpenZoneWinsOnlyThroughTheSegmentTests)
{
    // The point lies in a hall and in an open zone whose reference position
    // (nearer to the point than the hall's) lies beyond both boxes along +x:
    // the segment towards it leaves both, and the zone wins when it leaves
    // the zone first.
    struct Case {
        float zone_max_x;
        bool zone_wins;
    };
    const Case cases[] = {{30.0f, true}, {38.0f, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.zone_max_x);
        const int32_t hall = add_room(0, {-50, -6, -50}, {35, 0, 50});
        const int32_t zone = add_room(2, {-30, -20, -30}, {k.zone_max_x, 0, 30});
        scene.first_set[zone]->position = {40, -3, 0};
        EXPECT_EQ(char_find_room_at_position({25, -1, 0}), k.zone_wins ? zone : hall);
        for (int32_t i = 0; i < scene.first_count; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
        }
        scene.first_count = 0;
    }
    // Where neither segment leaves a box, the probes inside the nearer room
    // decide; a hall inside the zone is never left first, so the hall wins.
    const int32_t hall = add_room(0, {-10, -6, -10}, {10, 0, 10});
    add_room(2, {-30, -20, -30}, {30, 0, 30});
    EXPECT_EQ(char_find_room_at_position({0, -1, 0}), hall);
}

TEST_F(Rooms, TheSimpleSearchPrefersClosedRooms)
{
    add_room(2, {-50, -10, -50}, {50, 0, 50});
    add_room(0, {0, -5, 0}, {5, 0, 5});
    EXPECT_EQ(char_find_room_at_point_simple(2, -1, 2), 1);
    EXPECT_EQ(char_find_room_at_point_simple(-20, -1, -20), 0);
    EXPECT_EQ(char_find_room_at_point_simple(2, 0.25f, 2), 1);  // y up to max y + 0.5
    EXPECT_EQ(char_find_room_at_point_simple(0, -1, 2), 0);     // on the closed room's wall: not strictly inside
    EXPECT_EQ(char_find_room_at_point_simple(-200, 0, -3), 0);  // nearest position
    EXPECT_EQ(char_find_room_at_point_simple(200, 0, 3), 1);
}

// ---- Floors ----

TEST_F(Rooms, FloorsBelowAPoint)
{
    add_room(0, {-10, -6, -10}, {10, 5, 10});          // floor at y 5, facing up
    add_room(1, {-2, -1, -2}, {2, 4, 2}, false);       // a block whose underside faces down at y 4
    mark_all();
    const Vec3 p = {0, 3, 0};
    ASSERT_TRUE(char_floor_below(p, {0, 0.9f, 0}, {0, 8, 0}));
    EXPECT_NEAR(floor_point.y, 4.0f, 1e-5f);
    // Unmarked rooms are not searched.
    scene.first_set[1]->mark = 0;
    ASSERT_TRUE(char_floor_below(p, {0, 0.9f, 0}, {0, 8, 0}));
    EXPECT_NEAR(floor_point.y, 5.0f, 1e-5f);
    // A point above the room's top does not search its floor.
    EXPECT_FALSE(char_floor_below({0, -7, 0}, {0, -9, 0}, {0, -2, 0}));
    EXPECT_EQ(floor_point.y, 100000.0f);
}

TEST_F(Rooms, FloorsWithTheObjectsStandingOnThem)
{
    const int32_t hall = add_room(0, {-10, -6, -10}, {10, 0, 10});
    add_object(hall, {-1, -2, -1}, {1, 0, 1});     // a crate on the floor
    add_object(hall, {5, -2, 5}, {6, 0, 6});       // far from the column
    mark_all();
    floor_point = {0, 0, 0};
    ASSERT_TRUE(char_floor_below_with_objects({0, -4, 0}, {0, 3, 0}));
    EXPECT_NEAR(floor_point.y, -2.0f, 1e-5f) << "the crate's top";
    // Nothing crossed: floor_point stays as it was.
    floor_point = {1, 2, 3};
    EXPECT_FALSE(char_floor_below_with_objects({50, -4, 50}, {50, 3, 50}));
    EXPECT_EQ(floor_point.y, 2.0f);
}

TEST_F(Rooms, WithoutAFloorCreationKeepsTheRoomCentreHeight)
{
    // An open zone: its floor search tests the faces whose normal points
    // down (y above 0.7), and only the ceiling of this inward box does, far
    // above the column searched from the centre.
    add_room(2, {-10, -30, -10}, {10, 60, 10});
    const std::string hero = hero_file();
    CharacterInstance *c = instance();
    floor_point = {7, 7, 7};
    ASSERT_EQ(char_create_counted(hero.c_str(), c), 0);
    EXPECT_FLOAT_EQ(c->self.Coo.y, 15.0f);
}

TEST_F(Rooms, MarkingFollowsTheViewDistance)
{
    // Unit rooms whose nearest edge lies 5, 11, 17, 27 and 74 from the origin.
    const float near_edges[] = {5, 11, 17, 27, 74};
    for (float e : near_edges)
        add_room(0, {e, -1, -0.5f}, {e + 1, 0, 0.5f});
    // A long thin room whose corners are all far away; one of its edge
    // samples passes 5 from the point.
    const int32_t thin = add_room(0, {5, -1, -48}, {6, 0, 48});
    const int32_t far_room = add_room(0, {300, -1, 0}, {301, 0, 1});
    struct Case {
        float distance;
        int marked;  // how many of the unit rooms
    };
    const Case cases[] = {{10.0f, 1}, {12.0f, 2}, {20.0f, 3}, {30.0f, 4}, {80.0f, 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.distance);
        view_far_distance = k.distance;
        mark_all(9);
        char_mark_rooms_near(0, -0.5f, 0, far_room);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(scene.first_set[i]->mark, i < k.marked ? 1 : 0) << i;
        EXPECT_EQ(scene.first_set[thin]->mark, 1);
        EXPECT_EQ(scene.first_set[far_room]->mark, 1) << "the given room is always marked";
    }
    char_mark_rooms_near(0, -0.5f, 0, -1);
    EXPECT_EQ(scene.first_set[far_room]->mark, 0);
}

// ---- Placement of spawned characters ----

TEST_F(Rooms, ASpawnedCharacterStandsOnTheFloorOfItsRoom)
{
    add_room(0, {-10, -6, -10}, {10, 0, 10});
    const int32_t upper = add_room(0, {-10, -16, -10}, {10, -8, 10});
    const std::string hero = hero_file();
    CharacterInstance *c = instance();
    ASSERT_EQ(char_create_counted(hero.c_str(), c), 0);
    c->self.Coo = {3, -10.5f, 4};  // just above the upper floor
    c->self.Added = c->self.Ennemi = 5;
    char_place_in_level(c);
    EXPECT_EQ(c->room, upper);
    EXPECT_EQ(c->previous_room, upper);
    EXPECT_NEAR(c->self.Coo.y, -8.0f, 1e-5f);
    EXPECT_FLOAT_EQ(c->self.Coo.x, 3.0f);
    EXPECT_FLOAT_EQ(c->nav_point.y, c->self.Coo.y - 1.0f);
    EXPECT_EQ(c->self.Angle, 0.0f);
    EXPECT_EQ(c->self.Added, -1);
    EXPECT_EQ(c->self.Ennemi, -1);
    EXPECT_EQ(c->self.actual, upper);
    EXPECT_EQ(c->state_at_change, 0);
}

}  // namespace
