// The lock step on one machine: the send step, the snapshot and the frame
// synchronisation over a small harness world (world objects made of bare
// meshes, characters without models), with every message captured instead
// of sent.
#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "net/net_session.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/fireballs.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

struct Sent {
    int player;   // -1 broadcast, -2 everyone but `except`
    int except;
    std::vector<uint8_t> bytes;
    int32_t id() const
    {
        int32_t v;
        std::memcpy(&v, bytes.data(), 4);
        return v;
    }
};
std::vector<Sent> sent;
std::mutex sent_lock;
std::atomic<int> players{2};

void record(int player, int except, const void *data, int length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    std::lock_guard<std::mutex> g(sent_lock);
    sent.push_back({player, except, std::vector<uint8_t>(p, p + length)});
}

NetgameTransport capture()
{
    return {[](int player, const void *data, int length) { record(player, 0, data, length); },
            [](const void *data, int length) { record(-1, 0, data, length); }, [] { return players.load(); },
            [](int except, const void *data) { record(-2, except, data, 200); }};
}

std::vector<int32_t> sent_ids()
{
    std::lock_guard<std::mutex> g(sent_lock);
    std::vector<int32_t> ids;
    for (const Sent &s : sent)
        ids.push_back(s.id());
    return ids;
}

// OBJECTS types by name, numbered in order, for as long as it lives.
struct ObjectTypes {
    explicit ObjectTypes(std::vector<std::string> names) : names(std::move(names))
    {
        object_type_count = static_cast<int32_t>(this->names.size());
        for (size_t t = 0; t < this->names.size(); t++)
            object_type_names[t] = const_cast<char *>(this->names[t].c_str());
    }
    ~ObjectTypes()
    {
        for (size_t t = 0; t < names.size(); t++)
            object_type_names[t] = nullptr;
        object_type_count = 0;
    }
    std::vector<std::string> names;
};

class LockStep : public netgame_fixture::CharacterScene {
protected:
    std::vector<CharacterInstance *> made;

    void SetUp() override
    {
        CharacterScene::SetUp();
        netgame_transport = capture();
        sent.clear();
        players = 2;
        frame_time = 1.0f;
        netgame_fixture::stop_lock_step();
        fireball_count = 0;
    }
    void TearDown() override
    {
        netgame_state_reset();
        netgame_set_client_hero_marker(nullptr);
        netgame_transport = netgame_session_transport();
        netgame_fixture::free_made_characters(made);
        netgame_test_free_world_objects();
        for (int32_t r = 0; r < scene.first_count; r++) {
            mesh_destroy(scene.first_set[r]);
            scene.first_set[r] = nullptr;
        }
        scene.first_count = 0;
        netgame_take_level_box();
        level_message_shown = 0;   // a pick-up shows its message
        game_network_mode = 0;
        CharacterScene::TearDown();
    }

    // A world object whose body is at p, not resting.
    static int32_t add_object(Vec3 p, int32_t kind = 0) { return netgame_fixture::add_bare_object(p, kind); }
    CharacterInstance *add_character(Vec3 p, bool counted) { return netgame_fixture::add_character(made, p, counted); }
    // A client, its hero at index 0, that takes the server's bot at index 1;
    // pickables of kinds 0 and 1 can be spawned.
    void client_with_a_bot()
    {
        game_network_mode = -1;
        netgame_fixture::give_box_template(0);
        netgame_fixture::give_box_template(1);
        add_character({0, 0, 0}, true);
        add_character({2, 0, 0}, false);
        netgame_snapshot_live_count = 2;
    }
    // The bot carries two of kind 0 and one of kind 1, here and in its copy.
    static void give_bot_two_and_one(CharacterInstance *bot)
    {
        bot->carried[0] = character_snapshots[1].carried[0] = 2;
        bot->carried[1] = character_snapshots[1].carried[1] = 1;
    }
    // A loaded type without a model; its path.
    std::string wisp_type()
    {
        const std::string wisp = write_definition("wisp", "NON_PLAYER=666\n");
        EXPECT_TRUE(char_load_type(wisp.c_str()));
        return wisp;
    }
    static UpdateRecord update_at(int16_t character, Vec3 p)
    {
        UpdateRecord r;
        r.id = CS_ID_PLAYER_UPDATE;
        r.character = character;
        r.position[0] = p.x, r.position[1] = p.y, r.position[2] = p.z;
        return r;
    }
    void receive(const uint8_t *bytes, size_t length, int32_t sender)
    {
        netgame_dispatch(bytes, static_cast<int32_t>(length), sender, players);
    }
    // What the host sent this client, waiting for its frame synchronisation.
    static void arrive(const NetgameRecord &record)
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_arrivals.push_back({0, record});
    }
    // An answer of the host's that moves one object along x, then ends.
    static void answer_with_move(int32_t object, float x, uint8_t at_rest = 0)
    {
        ObjectMoveRecord m;
        m.object = static_cast<int16_t>(object);
        m.position[0] = x;
        m.at_rest = at_rest;
        arrive(m);
        arrive(NetgameAnswerEnd());
    }
    // What a player asked the host for, waiting for its frame synchronisation.
    static void request(const NetgameRecord &record, int32_t sender = 0)
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_request_locked(record, sender);
    }
    // A drop as this engine's host describes what it spawned.
    static DropRecord described_drop(int32_t character, std::vector<int32_t> counts)
    {
        DropRecord d;
        d.character = character;
        d.described = true;
        d.player = 0;
        for (size_t k = 0; k < counts.size(); k++)
            d.carried[k] = static_cast<uint8_t>(counts[k]);
        d.place[0] = d.place[1] = d.place[2] = 32768;
        return d;
    }
    static ObjectEventRecord pick_up(int16_t object, int16_t character = 0)
    {
        ObjectEventRecord e;
        e.kind = NETGAME_EVENT_PICK_UP;
        e.object = object;
        e.character = character;
        return e;
    }
    static ObjectEventRecord break_of(int16_t object)
    {
        ObjectEventRecord e;
        e.kind = NETGAME_EVENT_BREAK;
        e.object = object;
        e.character = -1;
        return e;
    }
};

TEST_F(LockStep, ARemoteCharacterFollowsItsCopyWithUnboundedDeadReckoning)
{
    CharacterInstance *c = add_character({0, 0, 0}, false);
    netgame_net_dt = 6.0f;
    netgame_snapshot_frame_time = 1.0f;
    netgame_snapshot_live_count = 1;
    // Its first update places it; the next sets it going.
    arrive(update_at(0, {0.0f, 0.0f, 0.0f}));
    netgame_frame_sync(-1);
    arrive(update_at(0, {6.0f, 0.0f, -12.0f}));
    // Three frames later: t = 1/6 from the update, plus 3/6.
    for (int f = 0; f < 3; f++) {
        netgame_frame_sync(-1);
        if (f == 0) {
            EXPECT_FLOAT_EQ(character_snapshots[0].net_step, 2.0f / 6.0f);
        }
    }
    EXPECT_NEAR(c->self.Coo.x, 4.0f, 1e-5f);
    EXPECT_NEAR(c->self.Coo.z, -8.0f, 1e-5f);
    // Beyond the target it goes on along the same line.
    for (int f = 0; f < 4; f++)
        netgame_frame_sync(-1);
    EXPECT_NEAR(c->self.Coo.x, 8.0f, 1e-5f);
}

TEST_F(LockStep, ObjectMovesBlendOnlyTheObjectsThatReceivedOne)
{
    const int32_t moved = add_object({0, 0, 0});
    const int32_t still = add_object({5, 0, 0});
    netgame_snapshot();
    // The still object's snapshot differs from its live body, which a blend would show.
    wo_bodies_snapshot[still].position_start = {50, 0, 0};
    wo_bodies_snapshot[still].predicted_position = {50, 0, 0};
    answer_with_move(moved, 2.0f);
    netgame_net_dt = 2.0f;

    // Halfway after one frame of two, there after two, and there it stays:
    // the frames past the end do not carry it on beyond the host's position.
    struct Frame {
        float moved_x;
        float blend;
    } frames[] = {{1.0f, 0.5f}, {2.0f, 1.0f}, {2.0f, 1.0f}, {2.0f, 1.0f}};
    for (const Frame &f : frames) {
        netgame_frame_sync(0);
        EXPECT_EQ(netgame_last_mover[moved], 0);
        EXPECT_EQ(netgame_last_mover[still], -1);
        EXPECT_FLOAT_EQ(wo_bodies[moved].position.x, f.moved_x);
        EXPECT_FLOAT_EQ(wo_bodies_snapshot[moved].net_blend, f.blend);
        EXPECT_FLOAT_EQ(scene.second_set[moved]->position.x, f.moved_x);
        EXPECT_FLOAT_EQ(wo_bodies[still].position.x, 5.0f);
        EXPECT_EQ(wo_bodies_snapshot[still].net_blend, -2.0f);
    }
}

// A body ends where the host's rests, however the frames of a client compare
// with its exchange (a frame of 15 units or more counts as one; an applied
// change starts the exchange timing again): never beyond the host's
// position, and never more than one move behind it.
TEST_F(LockStep, ABodyEndsWhereTheHostsRestsWhateverTheFrameAndExchangeLengths)
{
    struct Case {
        const char *what;
        float frame, exchange;
        int frames_per_answer;
    } cases[] = {
        {"long frames against a short exchange", 14.0f, 1.0f, 2},
        {"frames that count as one unit against an exchange of 300", 1.0f, 300.0f, 1},
        {"three frames to an answer", 1.0f, 2.0f, 3},
        {"one frame to an answer", 1.0f, 1.0f, 1},
    };
    const int32_t crate = add_object({0, 0, 0});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        wo_bodies[crate].position = {0, 0, 0};
        wo_bodies_snapshot[crate].net_blend = -2.0f;
        netgame_net_dt = k.exchange;
        frame_time = k.frame;
        // The host's crate slides to x = 4, then rests at x = 6.
        const float host_x[] = {4.0f, 6.0f, 6.0f};
        for (float x : host_x) {
            answer_with_move(crate, x, x == 6.0f);
            for (int f = 0; f < k.frames_per_answer; f++) {
                netgame_snapshot();
                netgame_frame_sync(0);
                EXPECT_GE(wo_bodies[crate].position.x, 0.0f);
                EXPECT_LE(wo_bodies[crate].position.x, x) << "beyond the host's crate";
            }
        }
        EXPECT_FLOAT_EQ(wo_bodies[crate].position.x, 6.0f);
        EXPECT_EQ(wo_bodies[crate].at_rest, 1);
    }
    frame_time = 1.0f;
    netgame_net_dt = 1.0f;
}

// A body that this client moves itself follows the host again once it rests,
// once the client's physics no longer steps (a frame of 15 units or more
// takes no step, and counts as one unit: a body it woke would never come to
// rest), or once the host's copy has lain still through several answers
// (the client's physics may never bring it to rest: a room it does not step).
// The host's copy lies still when it rests, and also when it stays where the
// host's last move put it, awake or not (one that the host's physics no
// longer steps never rests). Frames shorter than a step take none in turn,
// and the host's copy moves while the push that woke the body takes effect
// there: the body stays this machine's.
TEST_F(LockStep, ABodyThisClientMovesFollowsTheHostOnceItsOwnPhysicsCannotEndIt)
{
    struct Case {
        const char *what;
        float frame;
        int frames_per_step;   // 0: no step at all
        float host_goes;       // how far the host's copy goes from one answer to the next
        bool host_rests;
        int answers;
        bool follows;
    } cases[] = {
        {"long frames: no step", 1.0f, 0, 0.5f, false, 2, true},
        {"a step every frame, the host's copy moving", 1.0f, 1, 0.5f, false, 12, false},
        {"frames of half a unit, a step every other one", 0.5f, 2, 0.5f, false, 12, false},
        {"the host's copy resting through six answers", 1.0f, 1, 0.0f, true, 6, false},
        {"the host's copy resting through ten answers", 1.0f, 1, 0.0f, true, 10, true},
        {"the host's copy awake where its last move put it through ten answers", 1.0f, 1, 0.0f, false, 10, true},
        {"the host's copy awake, going just less than the still distance an answer", 1.0f, 1,
         0.9f * NETGAME_HOST_STILL_DISTANCE, false, 10, true},
        {"the host's copy awake, going just more than the still distance an answer", 1.0f, 1,
         1.1f * NETGAME_HOST_STILL_DISTANCE, false, 12, false},
    };
    const int32_t crate = add_object({0, 0, 0});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        frame_time = k.frame;
        PhysicsBody &b = wo_bodies[crate];
        b.position = {0, 0, 0};
        b.at_rest = 0;
        b.local_motion = 1.0f;   // a push woke it here
        wo_bodies_snapshot[crate].net_blend = -2.0f;
        wo_bodies_snapshot[crate].predicted_position = b.position;
        {
            std::lock_guard<std::recursive_mutex> g(netgame_lock);
            netgame_room_steps_seen = wo_room_steps_taken;
            netgame_stepless_time = 0.0f;
        }
        float host_x = 3.0f;
        for (int f = 0; f < k.answers; f++, host_x += k.host_goes) {
            answer_with_move(crate, host_x, k.host_rests);
            if (k.frames_per_step > 0 && f % k.frames_per_step == 0)
                wo_room_steps_taken++;
            netgame_snapshot();
            netgame_frame_sync(0);
        }
        if (k.follows) {
            // The move after the one that handed it back brings it there.
            answer_with_move(crate, host_x, k.host_rests);
            netgame_snapshot();
            netgame_frame_sync(0);
            EXPECT_FLOAT_EQ(b.position.x, host_x);
            EXPECT_LT(b.local_motion, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(b.position.x, 0.0f) << "the host's moves took a body this machine moves";
            EXPECT_GE(b.local_motion, 0.0f);
        }
    }
    frame_time = 1.0f;
}

TEST_F(LockStep, ADropSpawnsEveryCarriedObjectAndZeroesTheCounts)
{
    // A running network game: the drop's spawns copy the bodies into the
    // snapshots under the lock the frame sync already holds.
    game_network_mode = 1;
    netgame_is_server = 1;
    netgame_fixture::give_box_template(5);
    netgame_fixture::give_box_template(7);
    CharacterInstance *c = add_character({1, 2, 3}, true);
    c->carried[5] = 2;
    c->carried[7] = 1;
    character_snapshots[0].carried[5] = 2;
    character_snapshots[0].carried[7] = 1;
    const int32_t before = scene.second_count;
    const int64_t copies = wo_body_snapshot_copies;
    netgame_send_add_woa_from_bot(0, -1);
    netgame_frame_sync(-1);
    ASSERT_EQ(scene.second_count, before + 3);
    EXPECT_EQ(wo_body_snapshot_copies - copies, 1) << "the bodies are copied once, after the drop";
    const int32_t kinds[] = {5, 5, 7};
    for (int i = 0; i < 3; i++) {
        const Mesh *m = scene.second_set[before + i];
        EXPECT_EQ(m->class_id, kinds[i]);
        EXPECT_EQ(wo_bodies[before + i].local_motion, 1.0f);   // owned by the server
        EXPECT_NEAR(m->position.z, 3.0f, 0.1f);
    }
    EXPECT_EQ(c->carried[5] + c->carried[7], 0);
    EXPECT_EQ(character_snapshots[0].carried[5] + character_snapshots[0].carried[7], 0);
    // Every player is told what it spawned, where.
    ASSERT_EQ(netgame_object_history.size(), 1u);
    const DropRecord *d = std::get_if<DropRecord>(&netgame_object_history[0].record);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->described);
    EXPECT_EQ(d->carried[5], 2);
    EXPECT_EQ(d->carried[7], 1);
}

TEST_F(LockStep, ARemoteAttackerFacingItsEnemyHurtsIt)
{
    struct Case {
        const char *name;
        int32_t state, frame;
        float angle;       // the attacker's heading
        float distance;    // along +x from the attacker
        int32_t local;     // -1 server
        bool hits;
    } cases[] = {
        {"facing, 3 units", CHAR_HIT, 4, 0.0f, 3.0f, -1, true},
        {"frame 3 is too early", CHAR_HIT, 3, 0.0f, 3.0f, -1, false},
        {"not attacking", CHAR_IDLE, 4, 0.0f, 3.0f, -1, false},
        {"turned away", CHAR_HIT, 4, 180.0f, 3.0f, -1, false},
        {"out of reach", CHAR_HIT, 4, 0.0f, 4.5f, -1, false},
        {"a client is hurt only as itself", CHAR_HIT, 4, 0.0f, 3.0f, 1, true},
        {"a client sees no hit on another", CHAR_HIT, 4, 0.0f, 3.0f, 5, false},
    };
    CharacterInstance *attacker = add_character({0, 0, 0}, false);
    CharacterInstance *target = add_character({0, 0, 0}, true);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance &copy = character_snapshots[0];
        copy.self.State = attacker->self.State = k.state;
        copy.self.Angle = copy.net_prev_angle = k.angle;
        copy.self.Ennemi = 1;
        copy.net_prev_position = copy.net_next_position = {0, 0, 0};
        attacker->anim_frame = k.frame;
        attacker->anim_speed = 0.0f;
        target->self.Coo = {k.distance, 0, 0};
        target->self.Vie = 10.0f;
        frame_time = 2.0f;
        particle_global.count = 0;
        netgame_frame_sync(k.local);
        EXPECT_FLOAT_EQ(target->self.Vie, k.hits ? 9.8f : 10.0f);
        EXPECT_EQ(particle_global.count, k.hits ? 8 * 4 : 0);
    }
}

TEST_F(LockStep, ALoneServerIdlesAndSendsNothing)
{
    players = 1;
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);
    add_object({0, 0, 0});
    netgame_snapshot();
    netgame_update_slots[3] = update_at(0, {0, 0, 0});
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(netgame_send_step());
    EXPECT_EQ(sent_ids(), std::vector<int32_t>{});
}

TEST_F(LockStep, TheServerAnswersAFilledSlotWithWhatIsNearThatPlayer)
{
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);                  // the server's hero
    add_character({100, 0, 0}, true);                // a far bot
    add_character({3, 0, 0}, false);                 // the client's hero
    const int32_t near = add_object({1, 0, 0});
    add_object({90, 0, 0});
    netgame_snapshot();
    for (int i = 0; i < 3; i++)
        netgame_register_local_character(character_instances[i], i);
    netgame_registrations[2].sender = 1;   // player 1 registered its hero
    netgame_player_changes[1].push_back({0, ObjectEventRecord()});
    receive([] {
        static uint8_t wire[NETGAME_UPDATE_SIZE];
        netgame_write_update(update_at(2, {3, 0, 0}), wire);
        return wire;
    }(), NETGAME_UPDATE_SIZE, 1);
    uint8_t ok[8];
    const int32_t near_list[] = {1};
    receive(ok, netgame_write_update_ok(near_list, 1, ok), 1);
    ASSERT_TRUE(netgame_send_step());

    // The change due, then the bot updates of the near hero and the listed
    // bot, the near object's move, and the acknowledgement, which says that
    // no older change is still due.
    EXPECT_EQ(sent_ids(), (std::vector<int32_t>{CS_ID_OBJECT_UPDATE, CS_ID_BOT_UPDATE, CS_ID_OBJECT_UPDATE_MOVE,
                                                CS_ID_UPDATE_OK}));
    NetgameMessage m;
    ASSERT_TRUE(netgame_read_message(sent[1].bytes.data(), sent[1].bytes.size(), &m, nullptr));
    ASSERT_EQ(m.update_count, 2);
    EXPECT_EQ(m.updates[0].character, 0);
    EXPECT_EQ(m.updates[1].character, 1);
    ASSERT_TRUE(netgame_read_message(sent[2].bytes.data(), sent[2].bytes.size(), &m, nullptr));
    ASSERT_EQ(m.move_count, 1);
    EXPECT_EQ(m.moves[0].object, near);
    // The acknowledgement: nothing older is due, and no update was dropped.
    ASSERT_TRUE(netgame_read_message(sent[3].bytes.data(), sent[3].bytes.size(), &m, nullptr));
    ASSERT_EQ(m.near_count, 2);
    EXPECT_EQ(m.near[0], 0);
    EXPECT_EQ(m.near[1], 0);
    for (const Sent &s : sent)
        EXPECT_EQ(s.player, 1);
    // The slot is free again and the client's copy moved.
    EXPECT_EQ(netgame_update_slots[1].character, -1);
    EXPECT_FLOAT_EQ(character_snapshots[2].self.Coo.x, 3.0f);
    EXPECT_TRUE(netgame_player_changes[1].empty());
}

// The server keeps in its history every event it applied, and passes on
// those only, to every player: however many a level sees, it applies them
// all.
TEST_F(LockStep, TheServerAppliesAndKeepsEveryEvent)
{
    netgame_is_server = 1;
    players = 3;
    add_character({0, 0, 0}, true);
    for (int i = 0; i < 2; i++) {
        const int32_t k = add_object({float(i), 0, 0});
        scene.second_set[k]->class_id = 0;
        wo_bodies[k].at_rest = wo_bodies_snapshot[k].at_rest = 1;   // resting: it can be picked up
    }
    netgame_player_joined[1] = netgame_player_joined[2] = true;
    request(pick_up(5));   // the level has no object 5
    request(pick_up(1));
    netgame_frame_sync(-1);
    EXPECT_EQ(scene.second_count, 1);
    ASSERT_EQ(netgame_object_history.size(), 1u);
    EXPECT_EQ(std::get<ObjectEventRecord>(netgame_object_history[0].record).object, 1);
    EXPECT_EQ(netgame_player_changes[1].size(), 1u);
    EXPECT_EQ(netgame_player_changes[2].size(), 1u);

    // Thousands of breaks of the object that is left (a bare mesh outside
    // every room: each break is kept and changes nothing), a frame's list
    // at a time, and then a pick-up still takes it.
    constexpr int kBreaks = 6000;
    for (int sent = 0; sent < kBreaks;) {
        for (size_t n = 0; n < NETGAME_LIST_LIMIT && sent < kBreaks; n++, sent++)
            request(break_of(0));
        netgame_frame_sync(-1);
    }
    request(pick_up(0));
    netgame_frame_sync(-1);
    EXPECT_EQ(scene.second_count, 0) << "the pick-up after them applies";
    EXPECT_EQ(netgame_object_history.size(), 1u + kBreaks + 1u);
    EXPECT_EQ(netgame_player_changes[1].size(), netgame_object_history.size());
    EXPECT_EQ(std::get<ObjectEventRecord>(netgame_object_history.back().record).kind, NETGAME_EVENT_PICK_UP);
}

// A joiner gets the history in parts, one with each answer, and the events
// applied meanwhile after it, in the order the server applied them; nothing
// twice, and nothing before it asked for the game although it counted among
// the players.
TEST_F(LockStep, AJoinerGetsTheHistoryInPartsAndThenWhatFollowedIt)
{
    netgame_is_server = 1;
    players = 3;
    add_character({0, 0, 0}, true);
    add_object({0, 0, 0});
    netgame_snapshot();
    netgame_register_local_character(character_instances[0], 0);
    const size_t before = 2 * NETGAME_EVENTS_PER_ANSWER + 100;
    for (size_t i = 0; i < before; i++) {
        ObjectEventRecord e = break_of(0);
        e.angle = float(i);   // numbered
        netgame_object_history.push_back({int64_t(i) + 1, e, -1, {}});
    }
    netgame_changes_applied = netgame_snapshot_changes = int64_t(before);
    uint8_t wire[NETGAME_MAX_PAYLOAD];
    receive(wire, netgame_write_id(CS_ID_NEW_PLAYER, wire), 2);
    auto events_sent = [] {
        std::vector<float> numbers;
        for (const Sent &m : sent)
            if (m.id() == CS_ID_OBJECT_UPDATE) {
                NetgameMessage r;
                EXPECT_TRUE(netgame_read_message(m.bytes.data(), m.bytes.size(), &r, nullptr));
                EXPECT_EQ(m.player, 2);
                numbers.push_back(r.object_event.angle);
            }
        return numbers;
    };
    ASSERT_EQ(events_sent().size(), NETGAME_EVENTS_PER_ANSWER);
    EXPECT_EQ(sent_ids().back(), CS_ID_UPDATE_OK);
    EXPECT_EQ(sent_ids()[sent_ids().size() - 2], CS_ID_ENDRECV_REGISTRATION);

    // Two events applied while it catches up.
    ObjectEventRecord later = break_of(0);
    later.angle = float(before);
    request(later);
    later.angle = float(before + 1);
    request(later);
    netgame_frame_sync(-1);
    netgame_snapshot();
    for (int answer = 0; answer < 3; answer++) {
        receive(wire, netgame_write_update(update_at(0, {0, 0, 0}), wire), 2);
        receive(wire, netgame_write_update_ok(nullptr, 0, wire), 2);
        ASSERT_TRUE(netgame_send_step());
    }
    const std::vector<float> numbers = events_sent();
    ASSERT_EQ(numbers.size(), before + 2);
    for (size_t i = 0; i < numbers.size(); i++)
        ASSERT_EQ(numbers[i], float(i)) << "in the server's order, once each";
    EXPECT_TRUE(netgame_player_changes[2].empty());
}

TEST_F(LockStep, AJoiningPlayerGetsTheWholeGameThenTheEndOfTheRegistration)
{
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);
    add_character({1, 0, 0}, true);
    for (int i = 0; i < 3; i++)
        add_object({float(i), 0, 0});
    netgame_snapshot();
    netgame_register_local_character(character_instances[0], 0);
    netgame_register_local_character(character_instances[1], 1);
    netgame_object_history.push_back({0, ObjectEventRecord(), -1, {}});
    uint8_t wire[4];
    receive(wire, netgame_write_id(CS_ID_NEW_PLAYER, wire), 2);
    EXPECT_EQ(sent_ids(), (std::vector<int32_t>{CS_ID_PLAYER_REGISTRATION, CS_ID_PLAYER_REGISTRATION,
                                                CS_ID_OBJECT_UPDATE, CS_ID_BOT_UPDATE, CS_ID_OBJECT_UPDATE_MOVE,
                                                CS_ID_ENDRECV_REGISTRATION, CS_ID_UPDATE_OK}));
    EXPECT_EQ(sent[3].bytes.size(), 2 * NETGAME_UPDATE_SIZE);
    EXPECT_EQ(sent[4].bytes.size(), 3 * NETGAME_OBJECT_MOVE_SIZE);
    for (const Sent &s : sent)
        EXPECT_EQ(s.player, 2);
    // A client never answers a joining player.
    sent.clear();
    netgame_is_server = 0;
    receive(wire, 4, 2);
    EXPECT_TRUE(sent.empty());
}

TEST_F(LockStep, RegistrationsReachTheLiveWorldOnlyInTheFrameSync)
{
    const std::string wisp = wisp_type();
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);   // the server's hero at 0
    const ObjectTypes types({"A", "B", "C", "D", "KEY"});
    netgame_set_client_hero_marker("BOT(heroine_blue)\nBAG KEY KEY KEY KEY");
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    r.carried[4] = 3;
    auto registration = [&](int16_t index) {
        r.character = index;
        static uint8_t bytes[NETGAME_REGISTRATION_SIZE];
        netgame_write_registration(r, bytes);
        return bytes;
    };
    netgame_player_joined[1] = netgame_player_joined[2] = true;
    // From another thread, as the session delivers it.
    std::thread session([&] { receive(registration(1), NETGAME_REGISTRATION_SIZE, 1); });
    session.join();
    EXPECT_EQ(character_count, 1);
    EXPECT_EQ(character_instances[1], nullptr);

    netgame_frame_sync(-1);
    ASSERT_EQ(character_count, 2);
    CharacterInstance *remote = character_instances[1];
    ASSERT_NE(remote, nullptr);
    made.push_back(remote);
    EXPECT_EQ(remote->counted, 0);
    EXPECT_STREQ(remote->label, "on Server");
    EXPECT_EQ(remote->carried[4], 3);
    EXPECT_EQ(character_snapshots[1].carried[4], 3);
    // Kept as id 1 for later joiners, passed on as id 2 to every player but
    // its sender, in order with the other changes.
    ASSERT_EQ(netgame_registrations.size(), 1u);
    EXPECT_EQ(netgame_registrations[0].id, CS_ID_PLAYER_REGISTRATION);
    EXPECT_TRUE(netgame_player_changes[1].empty());
    ASSERT_EQ(netgame_player_changes[2].size(), 1u);
    EXPECT_EQ(netgame_record_id(netgame_player_changes[2][0].record), CS_ID_BOT_REGISTRATION);

    // Refused: a second character of player 1; from player 2 the server's
    // hero, a live index, one beyond the next free index, and an unknown type.
    receive(registration(2), NETGAME_REGISTRATION_SIZE, 1);
    netgame_frame_sync(-1);
    for (int16_t index : {0, 1, 3}) {
        receive(registration(index), NETGAME_REGISTRATION_SIZE, 2);
        netgame_frame_sync(-1);
    }
    std::snprintf(r.path, sizeof r.path, "%s", "data/nobody.txt");
    receive(registration(2), NETGAME_REGISTRATION_SIZE, 2);
    netgame_frame_sync(-1);
    EXPECT_EQ(character_count, 2);
    EXPECT_EQ(character_instances[0], made[0]);
    EXPECT_EQ(character_instances[1], remote);
    EXPECT_EQ(character_instances[2], nullptr);
    EXPECT_EQ(netgame_player_changes[2].size(), 1u);
}

// A client's hero joins with no more than its start marker gives it (its
// BAG words and the GOLD share of its life); afterwards it carries what its
// updates say, as every hero does: the bag of the level before, the bubbles
// it collected, what its scripts gave it. The host uses those counts for the
// hero's tag actions and its drops.
TEST_F(LockStep, AClientsHeroJoinsWithItsMarkersBagAndThenCarriesWhatItsUpdatesSay)
{
    const std::string wisp = write_definition("wisp", "NON_PLAYER=666\nVIE=500\n");
    ASSERT_TRUE(char_load_type(wisp.c_str()));
    game_network_mode = 1;
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);
    netgame_register_local_character(character_instances[0], 0);
    const ObjectTypes types({"KEY", "GOLD"});
    netgame_fixture::give_box_template(0);
    netgame_fixture::give_box_template(1);
    netgame_set_client_hero_marker("BOT(heroine_blue)\nBAG KEY KEY");

    RegistrationRecord r;
    r.character = 1;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    for (int32_t &n : r.carried)
        n = 255;
    uint8_t bytes[NETGAME_REGISTRATION_SIZE];
    netgame_write_registration(r, bytes);
    receive(bytes, sizeof bytes, 1);
    netgame_frame_sync(-1);
    ASSERT_EQ(character_count, 2);
    CharacterInstance *hero = character_instances[1];
    made.push_back(hero);
    const std::vector<int32_t> marker_gives = {2, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<int32_t>(hero->carried, hero->carried + CHAR_CARRIED_TYPES), marker_gives);
    ASSERT_EQ(netgame_registrations.size(), 2u);
    EXPECT_EQ(netgame_registrations[1].carried[1], 10) << "later joiners make it with the same";

    // The bag of the level before comes after the registration: 5 keys and
    // 30 gold, which its next update tells.
    netgame_snapshot();
    UpdateRecord u = update_at(1, {0, 0, 0});
    u.carried[0] = 5;
    u.carried[1] = 30;
    uint8_t wire[NETGAME_UPDATE_SIZE];
    netgame_write_update(u, wire);
    receive(wire, sizeof wire, 1);
    uint8_t ok[4];
    receive(ok, netgame_write_id(CS_ID_UPDATE_OK, ok), 1);
    ASSERT_TRUE(netgame_send_step());
    netgame_frame_sync(-1);
    EXPECT_EQ(hero->carried[0], 5);
    EXPECT_EQ(hero->carried[1], 30);

    // A door that takes a key opens for it on the host.
    const int32_t door = add_object({0, 0, 0}, 3 | WO_BLOCKING);
    char door_tags[] = "CASE ACTION KEY:SET NONBLOCKING";
    scene.second_set[door]->tag_text = door_tags;
    PushMoveRecord push;
    push.object = static_cast<int16_t>(door);
    push.character = 1;
    uint8_t pushmove[NETGAME_PUSHMOVE_SIZE];
    netgame_write_pushmove(push, pushmove);
    receive(pushmove, sizeof pushmove, 1);
    netgame_frame_sync(-1);
    EXPECT_EQ(scene.second_set[door]->kind & WO_BLOCKING, 0) << "the door opened";
    scene.second_set[door]->tag_text = nullptr;

    // It dies: everything it carries comes into the world, keys first. A
    // peer that sends the bare drop has the counts its updates told.
    uint8_t drop[NETGAME_DROP_SIZE];
    DropRecord d;
    d.character = 1;
    netgame_write_drop(d, drop);
    const int32_t objects = scene.second_count;
    hero->carried[0] = character_snapshots[1].carried[0] = 4;   // the door took one
    receive(drop, sizeof drop, 1);
    netgame_frame_sync(-1);
    ASSERT_EQ(scene.second_count, objects + 34);
    for (int32_t i = 0; i < 34; i++)
        EXPECT_EQ(scene.second_set[objects + i]->class_id, i < 4 ? 0 : 1) << i;
    EXPECT_EQ(wo_dropped_count(1), 34);
    EXPECT_EQ(hero->carried[0] + hero->carried[1], 0);
}

// A client spawns what the host's drop says it spawned, whatever updates of
// the character came before it: the host empties the character's bag when it
// spawns the drop, and the update it sends with the drop already says so.
TEST_F(LockStep, AClientSpawnsWhatTheHostsDropSays)
{
    client_with_a_bot();
    CharacterInstance *bot = character_instances[1];
    give_bot_two_and_one(bot);
    const int32_t before = scene.second_count;
    UpdateRecord emptied = update_at(1, {2, 0, 0});   // carrying nothing
    emptied.id = CS_ID_BOT_UPDATE;
    arrive(emptied);
    arrive(described_drop(1, {2, 1}));
    // A second drop of it in the same answer: the host spawned nothing more.
    arrive(described_drop(1, {}));
    arrive(NetgameAnswerEnd());
    netgame_snapshot();
    netgame_frame_sync(0);
    ASSERT_EQ(scene.second_count, before + 3);
    EXPECT_EQ(scene.second_set[before]->class_id, 0);
    EXPECT_EQ(scene.second_set[before + 2]->class_id, 1);
    EXPECT_EQ(wo_dropped_count(1), 3);
    EXPECT_EQ(bot->carried[0] + bot->carried[1], 0);
}

// A host that sends the bare drop leaves the client the counts it knows of
// the character at that point of the host's order.
TEST_F(LockStep, ABareDropSpawnsTheCountsTheClientKnowsThen)
{
    client_with_a_bot();
    CharacterInstance *bot = character_instances[1];
    give_bot_two_and_one(bot);
    const int32_t before = scene.second_count;
    DropRecord bare;
    bare.character = 1;
    arrive(bare);
    arrive(bare);
    netgame_snapshot();
    netgame_frame_sync(0);
    EXPECT_EQ(scene.second_count, before + 3);
    EXPECT_EQ(bot->carried[0] + bot->carried[1], 0);
}

// What drops may keep in the world: each player its share (the host's own
// characters half the room, each client an equal part of the other half),
// however much a character carries; while the world is full, a player within
// its share takes the room of the items of a player that has left, and every
// player is told what went and what came.
TEST_F(LockStep, DropsKeepTheirPlayersShareAndThoseOfPlayersWhoLeftMakeRoom)
{
    const std::string wisp = wisp_type();
    const int32_t room_before = netgame_drop_room;
    netgame_drop_room = 28;   // the host's 14, two for each client
    game_network_mode = 1;
    netgame_is_server = 1;
    players = 3;
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        netgame_fixture::give_box_template(k);
    add_character({0, 0, 0}, true);   // the host's bot
    netgame_register_local_character(character_instances[0], 0);
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t bytes[NETGAME_REGISTRATION_SIZE];
    for (int16_t p = 1; p <= 2; p++) {
        r.character = p;
        netgame_write_registration(r, bytes);
        receive(bytes, sizeof bytes, p);
        netgame_frame_sync(-1);
        made.push_back(character_instances[p]);
    }
    netgame_player_joined[2] = true;
    auto drop = [&](int32_t character, int32_t player, int32_t count) {
        CharacterInstance *c = character_instances[character];
        c->carried[0] = character_snapshots[character].carried[0] = count;
        DropRecord d;
        d.character = character;
        request(d, player);
        netgame_frame_sync(-1);
    };
    const int32_t host_share = netgame_drop_share(0), client_share = netgame_drop_share(1);
    ASSERT_EQ(host_share, 14);
    ASSERT_EQ(client_share, 2);
    drop(0, 0, 255);
    EXPECT_EQ(wo_dropped_count(0), host_share);
    drop(1, 1, 255);
    EXPECT_EQ(wo_dropped_count(1), client_share) << "a client's share, however much it carried";
    drop(1, 1, 3);
    EXPECT_EQ(wo_dropped_count(1), client_share) << "and nothing more";
    EXPECT_EQ(character_instances[1]->carried[0], 3) << "what does not fit stays in the bag";
    // Player 1 leaves: its items stay, nobody's now.
    netgame_forget_player(1);
    netgame_frame_sync(-1);
    made.erase(made.begin() + 1);   // freed
    EXPECT_EQ(wo_dropped_count(WO_DROPPED_BY_NOBODY), client_share);
    // The former player 2, now player 1, drops within its share while the
    // world is full: an item of the player who left makes room.
    netgame_drop_room = host_share + client_share;
    drop(2, 1, 1);
    EXPECT_EQ(wo_dropped_count(2), 1);
    EXPECT_EQ(wo_dropped_count(WO_DROPPED_BY_NOBODY), client_share - 1);
    EXPECT_EQ(wo_dropped_count(-1), netgame_drop_room);
    // Player 1 (formerly 2) was told, in order: the drops that spawned
    // something (the one beyond the share changed nothing), the departure,
    // the item that made room and its own drop.
    std::vector<int32_t> told;
    for (const NetgameChange &change : netgame_player_changes[1])
        told.push_back(netgame_record_id(change.record));
    EXPECT_EQ(told, (std::vector<int32_t>{CS_ID_ADD_WOA_FROM_BOT, CS_ID_ADD_WOA_FROM_BOT, CS_ID_PLAYER_LEFT,
                                           CS_ID_OBJECT_UPDATE, CS_ID_ADD_WOA_FROM_BOT}));
    netgame_drop_room = room_before;
}

// What a host sends a client about characters and objects stays in the
// level, however far outside it a record points, and a remote character
// reckoned forward for as long as no update comes stays in it too; what
// lies in the level arrives as it was sent.
TEST_F(LockStep, ReceivedPositionsPushesAndKindsStayWithinTheLevel)
{
    Mesh *room = mesh_new();
    const float box[6] = {-10, 10, -4, 2, -10, 10};
    std::copy(box, box + 6, room->box);
    scene.first_set[0] = room;
    scene.first_count = 1;
    netgame_take_level_box();   // the rooms' box and 100 around it
    const Vec3 low = {-110, -104, -110}, high = {110, 102, 110};
    auto inside = [&](const Vec3 &p) {
        return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z && p.z <= high.z;
    };

    CharacterInstance *far = add_character({0, 0, 0}, false);
    CharacterInstance *near = add_character({0, 0, 0}, false);
    const int32_t crate = add_object({0, 0, 0});
    const int32_t ladder = add_object({1, 0, 0}, WO_BUBBLE | 0x8000 | WO_KIND_CHAIN);
    wo_bodies[crate].at_rest = 1;
    wo_bodies[crate].mass = 10.0f;
    netgame_snapshot();
    netgame_snapshot_live_count = 2;
    arrive(update_at(0, {1e38f, -1e38f, 5.0f}));
    arrive(update_at(1, {5.0f, -2.0f, 3.0f}));
    ObjectMoveRecord m;
    m.object = static_cast<int16_t>(ladder);
    m.position[0] = -3e38f;
    m.orientation[0] = 3e38f, m.orientation[1] = 3e38f;
    m.kind_flags = static_cast<int16_t>(0x8000 | WO_BLOCKING | WO_KIND_CHAIN);
    arrive(m);
    netgame_frame_sync(2);
    EXPECT_FLOAT_EQ(character_snapshots[0].self.Coo.x, high.x);
    EXPECT_FLOAT_EQ(character_snapshots[0].self.Coo.y, low.y);
    EXPECT_FLOAT_EQ(character_snapshots[0].self.Coo.z, 5.0f);
    EXPECT_EQ(character_snapshots[1].self.Coo.x, 5.0f);
    EXPECT_EQ(character_snapshots[1].self.Coo.y, -2.0f);
    EXPECT_FLOAT_EQ(wo_bodies_snapshot[ladder].predicted_position.x, low.x);
    const Quaternion &q = wo_bodies_snapshot[ladder].orientation_copy;
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
    // Its own flags above the 16 bits stay, and a ladder's bit is no sign.
    EXPECT_EQ(netgame_kind_table[ladder], WO_BUBBLE | 0x8000 | WO_BLOCKING | WO_KIND_CHAIN);

    // A push as hard as a float allows, at a point beyond the level.
    InstantPushRecord push;
    push.object = crate;
    push.first[0] = 1e30f;
    push.second[1] = 1e38f;
    uint8_t wire[NETGAME_INSTANT_PUSH_SIZE];
    receive(wire, netgame_write_instant_push(push, wire), 0);

    frame_time = 1.0f;
    netgame_net_dt = 1.0f;
    for (int f = 0; f < 2000; f++)
        netgame_frame_sync(2);
    for (const CharacterInstance *c : {far, near})
        EXPECT_TRUE(inside(c->self.Coo)) << c->self.Coo.x << " " << c->self.Coo.y << " " << c->self.Coo.z;
    EXPECT_TRUE(inside(wo_bodies[ladder].position));
    EXPECT_EQ(scene.second_set[ladder]->kind, WO_BUBBLE | 0x8000 | WO_BLOCKING | WO_KIND_CHAIN);
    // The pending impulse: the push at its longest, times the mass factor 5.
    EXPECT_NEAR(wo_bodies[crate].impulse.x, NETGAME_PUSH_LIMIT * 5.0f, 1e-2f);
    EXPECT_FLOAT_EQ(wo_bodies[crate].impulse_point.y, high.y);
}

// Players 1, 2 and 3 have a hero each; player 2 leaves: its hero goes in the
// next frame sync, and the players above it answer to their new numbers.
TEST_F(LockStep, ADepartingPlayersHeroGoesAndThePlayersAboveMoveDown)
{
    const std::string wisp = wisp_type();
    netgame_is_server = 1;
    players = 4;
    add_character({0, 0, 0}, true);
    netgame_register_local_character(character_instances[0], 0);
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t bytes[NETGAME_REGISTRATION_SIZE];
    for (int16_t p = 1; p <= 3; p++) {
        r.character = p;
        netgame_write_registration(r, bytes);
        receive(bytes, sizeof bytes, p);
        netgame_frame_sync(-1);
    }
    ASSERT_EQ(character_count, 4);
    for (int i = 1; i < 4; i++)
        made.push_back(character_instances[i]);
    netgame_update_slots[3].character = 3;
    netgame_player_changes[3].push_back({0, DropRecord()});

    netgame_forget_player(2);
    EXPECT_NE(character_instances[2], nullptr);   // the live world waits for the main thread
    netgame_frame_sync(-1);
    made.erase(made.begin() + 2);   // freed
    EXPECT_EQ(character_instances[2], nullptr);
    EXPECT_EQ(character_count, 4);   // player 3's hero keeps its index
    ASSERT_EQ(netgame_registrations.size(), 3u);
    EXPECT_EQ(netgame_registrations[2].character, 3);
    EXPECT_EQ(netgame_registrations[2].sender, 2);
    EXPECT_EQ(netgame_update_slots[2].character, 3);
    EXPECT_EQ(netgame_update_slots[3].character, -1);
    EXPECT_EQ(netgame_player_changes[2].size(), 1u);
    EXPECT_TRUE(netgame_player_changes[3].empty());

    // The former player 3, now 2, has its one hero already; the last hero's
    // departure frees the end of the table too.
    r.character = 4;
    netgame_write_registration(r, bytes);
    receive(bytes, sizeof bytes, 2);
    netgame_forget_player(2);
    netgame_frame_sync(-1);
    made.pop_back();
    EXPECT_EQ(character_count, 2);
    EXPECT_EQ(netgame_registrations.size(), 2u);
    // A newcomer's hero takes the next free index again.
    r.character = 2;
    netgame_write_registration(r, bytes);
    receive(bytes, sizeof bytes, 2);
    netgame_frame_sync(-1);
    ASSERT_EQ(character_count, 3);
    made.push_back(character_instances[2]);
}

// A player's hero dies and the player leaves at once: its drop is spawned
// before the hero goes, in the order they came, and counts in nobody's share.
TEST_F(LockStep, ADropThatComesJustBeforeItsPlayerLeavesIsSpawned)
{
    const std::string wisp = wisp_type();
    netgame_is_server = 1;
    players = 2;
    netgame_fixture::give_box_template(1);
    add_character({0, 0, 0}, true);
    netgame_register_local_character(character_instances[0], 0);
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    r.character = 1;
    uint8_t bytes[NETGAME_REGISTRATION_SIZE];
    netgame_write_registration(r, bytes);
    receive(bytes, sizeof bytes, 1);
    netgame_frame_sync(-1);
    ASSERT_EQ(character_count, 2);
    made.push_back(character_instances[1]);
    // Two of kind 1, as the host holds them from the hero's updates.
    character_instances[1]->carried[1] = character_snapshots[1].carried[1] = 2;

    const int32_t before = scene.second_count;
    DropRecord d;
    d.character = 1;
    uint8_t wire[NETGAME_DROP_SIZE];
    receive(wire, netgame_write_drop(d, wire), 1);
    netgame_forget_player(1);
    netgame_frame_sync(-1);
    made.pop_back();   // freed
    EXPECT_EQ(character_instances[1], nullptr);
    EXPECT_EQ(scene.second_count, before + 2);
    EXPECT_EQ(wo_dropped_count(WO_DROPPED_BY_NOBODY), 2);
}

// A player who left the server leaves a gap in its indices; a client that
// joins later takes the characters at the server's indices all the same, and
// one the server makes later in the gap.
TEST_F(LockStep, AClientTakesTheServersCharactersAtTheServersIndices)
{
    const std::string wisp = wisp_type();
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t bytes[NETGAME_REGISTRATION_SIZE];
    for (int16_t index : {0, 2, 1}) {
        r.character = index;
        netgame_write_registration(r, bytes);
        receive(bytes, sizeof bytes, 0);
    }
    netgame_frame_sync(-1);
    ASSERT_EQ(character_count, 3);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(character_instances[i], nullptr);
        made.push_back(character_instances[i]);
        EXPECT_EQ(character_instances[i]->slot_index, i);
    }
}

TEST_F(LockStep, ReceivedProjectilesAndPushesAreAppliedOnTheMainThread)
{
    add_character({0, 0, 0}, true);
    add_object({0, 0, 0});
    // Resting, as the level's physics set-up leaves it: the push wakes it with its mass.
    wo_bodies[0].at_rest = 1;
    // The server's character that casts, announced to this client.
    RegistrationRecord r;
    r.character = 1;
    std::snprintf(r.path, sizeof r.path, "%s", wisp_type().c_str());
    uint8_t registration[NETGAME_REGISTRATION_SIZE];
    receive(registration, netgame_write_registration(r, registration), 0);
    ProjectileRecord p;
    p.caster = 1;
    p.start[1] = -1.0f;
    p.end[0] = 3.0f, p.end[2] = 4.0f;
    uint8_t wire[NETGAME_INSTANT_PUSH_SIZE];
    receive(wire, netgame_write_projectile(p, wire), 0);
    InstantPushRecord push;
    push.object = 0;
    push.first[0] = 1.0f;
    receive(wire, netgame_write_instant_push(push, wire), 0);
    push.object = 5;   // no such object in this level
    receive(wire, netgame_write_instant_push(push, wire), 0);
    EXPECT_EQ(fireball_count, 0);
    EXPECT_EQ(wo_bodies[0].impulse.x, 0.0f) << "nothing applied before the frame sync";

    netgame_frame_sync(0);
    ASSERT_NE(character_instances[1], nullptr);
    made.push_back(character_instances[1]);
    ASSERT_EQ(fireball_count, 1);
    EXPECT_FLOAT_EQ(fireballs[0].direction[0], 0.6f);
    EXPECT_FLOAT_EQ(fireballs[0].direction[2], 0.8f);
    EXPECT_FLOAT_EQ(fireballs[0].position[1], -1.0f);
    EXPECT_FLOAT_EQ(fireballs[0].strength, 10.0f);
    EXPECT_EQ(fireballs[0].owner, 1);
    EXPECT_EQ(fireballs[0].kind, 0);
    EXPECT_GT(wo_bodies[0].impulse.x, 0.0f) << "the push reached object 0 along x";
    EXPECT_EQ(wo_bodies[0].impulse.y, 0.0f);
}

TEST_F(LockStep, AClientSendsAgainWhenTheServerStopsAnswering)
{
    add_character({0, 0, 0}, true);
    netgame_snapshot();
    netgame_thread_mode = 0;
    netgame_stop = 0;
    std::thread thread(netgame_send_thread);
    auto updates_sent = [] {
        int n = 0;
        for (int32_t id : sent_ids())
            n += id == CS_ID_PLAYER_UPDATE;
        return n;
    };
    netgame_frame_sync(0);
    EXPECT_EQ(updates_sent(), 1);
    // No answer: the following frames wait for the exchange.
    for (int f = 2; f < NETGAME_GIVE_UP_FRAMES; f++) {
        netgame_snapshot();
        netgame_frame_sync(0);
    }
    EXPECT_EQ(updates_sent(), 1);
    netgame_snapshot();
    netgame_frame_sync(0);   // the 150th frame: the send thread gives up
    for (int i = 0; i < 10000 && netgame_exchanges.load() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(netgame_exchanges.load(), 1);
    netgame_frame_sync(0);
    EXPECT_EQ(updates_sent(), 2);
    netgame_stop = 1;
    thread.join();
}

} // namespace

namespace {

// A hero's copy that an earlier level (or an earlier holder of its index)
// left anywhere: the hero's first update places it where the update says,
// from its first frame, with no reckoning from where the copy was.
TEST_F(LockStep, ANewHerosFirstUpdatePlacesIt)
{
    Mesh *room = mesh_new();
    const float box[6] = {-10, 10, -4, 2, -10, 10};
    std::copy(box, box + 6, room->box);
    scene.first_set[0] = room;
    scene.first_count = 1;
    netgame_take_level_box();
    const std::string wisp = wisp_type();
    netgame_is_server = 1;
    add_character({0, 0, 0}, true);
    netgame_register_local_character(character_instances[0], 0);
    CharacterInstance &copy = character_snapshots[1];
    copy.self.Coo = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
    copy.net_prev_position = copy.net_next_position = copy.self.Coo;
    RegistrationRecord r;
    r.character = 1;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    receive(wire, netgame_write_registration(r, wire), 1);
    netgame_frame_sync(-1);
    ASSERT_NE(character_instances[1], nullptr);
    made.push_back(character_instances[1]);
    netgame_frame_sync(-1);
    const Vec3 &unplaced = character_instances[1]->self.Coo;
    EXPECT_TRUE(std::isfinite(unplaced.x) && std::isfinite(unplaced.y) && std::isfinite(unplaced.z))
        << "no update yet: it stands at a defined place";

    receive(wire, netgame_write_update(update_at(1, {5, 0, 3}), wire), 1);
    uint8_t ok[4];
    receive(ok, netgame_write_id(CS_ID_UPDATE_OK, ok), 1);
    netgame_snapshot();
    ASSERT_TRUE(netgame_send_step());
    for (int f = 0; f < 3; f++) {
        netgame_frame_sync(-1);
        const Vec3 &p = character_instances[1]->self.Coo;
        EXPECT_FLOAT_EQ(p.x, 5.0f);
        EXPECT_FLOAT_EQ(p.y, 0.0f);
        EXPECT_FLOAT_EQ(p.z, 3.0f);
    }
}

// A connected client that plays no lock step (a paused game) leaves the
// host's own world alone: an item its bot dropped comes to rest there as
// its physics says, and stays, however many frames go by unanswered.
TEST_F(LockStep, ASilentClientLeavesTheHostsDropsToItsPhysics)
{
    game_network_mode = 1;
    netgame_is_server = 1;
    players = 2;
    netgame_fixture::give_box_template(0);
    CharacterInstance *bot = add_character({1, 0, 1}, true);
    bot->carried[0] = 1;
    {
        // As the start leaves them: no move has reached any body.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_forget_moves_locked();
    }
    netgame_snapshot();
    netgame_send_add_woa_from_bot(0, -1);
    netgame_frame_sync(-1);
    ASSERT_EQ(scene.second_count, 1);
    // Its physics brings it to rest where it fell.
    PhysicsBody &b = wo_bodies[0];
    b.at_rest = 1;
    b.position = {1.0f, 0.5f, 1.0f};
    for (int f = 0; f < 20; f++) {
        netgame_snapshot();
        netgame_frame_sync(-1);
        ASSERT_EQ(b.at_rest, 1) << "frame " << f;
        ASSERT_FLOAT_EQ(b.position.y, 0.5f) << "frame " << f;
    }
}

} // namespace

namespace {

// A player leaves while another's near list still names its hero: the host's
// answers, and a later joiner's, carry updates of live characters only, each
// in its own name, never a freed copy in the name of the host's hero.
TEST_F(LockStep, AfterADepartureNoUpdateGoesOutInAnotherCharactersName)
{
    const std::string wisp = wisp_type();
    netgame_is_server = 1;
    players = 3;
    CharacterInstance *hero = add_character({0, 0, 0}, true);
    hero->self.Vie = 100.0f;
    netgame_register_local_character(hero, 0);
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    for (int16_t p = 1; p <= 2; p++) {
        r.character = p;
        receive(wire, netgame_write_registration(r, wire), p);
        netgame_frame_sync(-1);
        made.push_back(character_instances[p]);
    }
    // Player 1 leaves; player 2's hero keeps index 2 and the player number 1.
    netgame_forget_player(1);
    netgame_frame_sync(-1);
    made.erase(made.begin() + 1);   // freed
    netgame_snapshot();
    sent.clear();

    receive(wire, netgame_write_update(update_at(2, {1, 0, 0}), wire), 1);
    const int32_t near[] = {0, 1};
    receive(wire, netgame_write_update_ok(near, 2, wire), 1);
    ASSERT_TRUE(netgame_send_step());
    players = 3;   // a newcomer, player 2 now
    receive(wire, netgame_write_id(CS_ID_NEW_PLAYER, wire), 2);

    int updates = 0;
    for (const Sent &s : sent) {
        if (s.id() != CS_ID_BOT_UPDATE)
            continue;
        NetgameMessage m;
        ASSERT_TRUE(netgame_read_message(s.bytes.data(), s.bytes.size(), &m, nullptr));
        for (int i = 0; i < m.update_count; i++, updates++) {
            const int32_t c = m.updates[i].character;
            ASSERT_TRUE(c < character_count && character_instances[c]) << "an update of character " << c;
            if (c == 0) {
                EXPECT_FLOAT_EQ(m.updates[i].life, 100.0f) << "the host's hero in another's name";
            }
        }
    }
    EXPECT_GT(updates, 0);
}

} // namespace

namespace {

// A client whose messages say no more than the bare drop (a peer built to the
// message formats alone): its hero dies with two gold, it sends its drop, and
// its next update, which says it carries nothing, comes right behind it. The
// host spawns the two gold all the same: it takes that update only once it
// has applied the drop before it.
TEST_F(LockStep, ABareDropIsSpawnedBeforeTheDroppersNextUpdateIsTaken)
{
    const std::string wisp = wisp_type();
    game_network_mode = 1;
    netgame_is_server = 1;
    players = 2;
    netgame_fixture::give_box_template(1);
    add_character({0, 0, 0}, true);
    netgame_register_local_character(character_instances[0], 0);
    RegistrationRecord r;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    r.character = 1;
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    receive(wire, netgame_write_registration(r, wire), 1);
    netgame_frame_sync(-1);
    ASSERT_NE(character_instances[1], nullptr);
    made.push_back(character_instances[1]);
    auto update = [&](uint8_t gold) {
        UpdateRecord u = update_at(1, {1, 0, 0});
        u.carried[1] = gold;
        receive(wire, netgame_write_update(u, wire), 1);
        receive(wire, netgame_write_id(CS_ID_UPDATE_OK, wire), 1);
    };
    update(2);
    netgame_snapshot();
    ASSERT_TRUE(netgame_send_step());
    netgame_frame_sync(-1);
    ASSERT_EQ(character_instances[1]->carried[1], 2);

    const int32_t before = scene.second_count;
    DropRecord bare;
    bare.character = 1;
    receive(wire, netgame_write_drop(bare, wire), 1);
    update(0);
    netgame_snapshot();
    netgame_send_step();   // the send thread runs before the frame's synchronisation
    netgame_frame_sync(-1);
    EXPECT_EQ(scene.second_count, before + 2) << "the two gold it carried";
}

} // namespace
