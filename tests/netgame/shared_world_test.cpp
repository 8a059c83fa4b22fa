// Three machines play one level over loopback, each in its own process: this
// test hosts, and starts the same executable again for every client (its role
// comes from the environment). Every machine builds the same harness world: a
// room, a door that takes a key, crates that hide gold, a gem bubble, and
// characters of a type without a model. The machines tell each other what
// they see through small files in a shared folder: the host, which paces the
// play, writes the step; every client writes its view (its world objects, a
// hero's counts as it mirrors them, the object events it applied), and the
// host compares the views with its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "characters/character_attacks.h"
#include "characters/character_create.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_natives_control.h"
#include "characters/character_update.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "geometry/model.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "support/test_child.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/world_network.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameMs = 3;
// Far longer than a run takes, also under the sanitizers on a loaded machine.
constexpr int kLimitMs = 90000;
// The world: objects 0 (the door), 1 to kCrates (the crates), then the gem.
constexpr int32_t kDoor = 0;
constexpr int32_t kCrates = 8;
constexpr int32_t kKey = 0, kGold = 1, kGem = 2;

const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string role() { return env("BRIMHOLT_SHARED_WORLD_ROLE"); }

// Small files in the shared folder, each written whole (a new file renamed
// over the old one), so that a reader sees one version or the other.
struct Board {
    std::string dir;
    void write(const std::string &name, const std::string &text) const
    {
        const std::string path = dir + "/" + name, fresh = path + ".new";
        {
            std::ofstream out(fresh, std::ios::trunc);
            out << text;
        }
        std::rename(fresh.c_str(), path.c_str());
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// What a machine sees: one "key=value" per line.
using View = std::map<std::string, std::string>;

View parse(const std::string &text)
{
    View v;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return v;
}

std::string format(const View &v)
{
    std::string text;
    for (const auto &[key, value] : v)
        text += key + "=" + value + "\n";
    return text;
}

// The world objects as every machine must hold them alike: in slot order,
// each one's name, carried type and the kind flags that travel.
std::string world_objects()
{
    std::string text = std::to_string(scene.second_count) + ":";
    for (int32_t i = 0; i < scene.second_count; i++) {
        const Mesh *m = scene.second_set[i];
        text += m ? std::string(m->name) + "/" + std::to_string(m->class_id) + "/" +
                        std::to_string(m->kind & 0xFFFF) + ";"
                  : std::string("-;");
    }
    return text;
}

// Every character's life and counts, in index order ("-" for a free index).
std::string characters_table()
{
    std::string text;
    for (int32_t i = 0; i < character_count; i++) {
        const CharacterInstance *c = character_instances[i];
        text += std::to_string(i) + ":";
        if (!c) {
            text += "-;";
            continue;
        }
        text += std::to_string(static_cast<int>(c->self.Vie));
        for (int k = 0; k < 3; k++)
            text += "," + std::to_string(c->carried[k]);
        text += ";";
    }
    return text;
}

std::string counts_of(int32_t character)
{
    if (character < 0 || character >= character_count || !character_instances[character])
        return "none";
    std::string text;
    for (int k = 0; k < 3; k++)
        text += (k ? "," : "") + std::to_string(character_instances[character]->carried[k]);
    return text;
}

// The objects this machine marked as asked for, and the times a client's hero
// asked for one.
int marked_objects()
{
    int marked = 0;
    for (int32_t i = 0; i < scene.second_count; i++)
        marked += (scene.second_set[i]->kind & WO_TAKEN) != 0;
    return marked;
}
// The asker's requests, and those of them that ended with the object still
// here: refused, their mark taken off.
int asks = 0;
int refusals = 0;

View own_view(int32_t watched)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    View v;
    v["objects"] = world_objects();
    v["applied"] = std::to_string(netgame_object_events_applied);
    v["counts"] = counts_of(watched);
    v["door"] = scene.second_count > kDoor && !(scene.second_set[kDoor]->kind & WO_BLOCKING) ? "open" : "shut";
    v["characters"] = std::to_string(character_count);
    v["table"] = characters_table();
    v["message"] = std::to_string(level_message_shown);
    v["marked"] = std::to_string(marked_objects());
    v["asks"] = std::to_string(asks);
    v["refusals"] = std::to_string(refusals);
    return v;
}

int32_t find_object(const char *name)
{
    for (int32_t i = 0; i < scene.second_count; i++)
        if (scene.second_set[i] && std::string(scene.second_set[i]->name) == name)
            return i;
    return -1;
}

// The object that the harness holds moving (-1 none), and what a test looks
// at before each frame synchronisation.
int32_t held_moving = -1;
std::function<void()> before_sync;

class SharedWorld : public netgame_fixture::LoopbackGame {
protected:
    std::string type_path;
    Board board;
    float lowest_floor_before = 0.0f;
    bool hosting = false;
    char key_name[8] = "KEY", gold_name[8] = "GOLD", gem_name[8] = "GEM";

    void SetUp() override
    {
        LoopbackGame::SetUp();
        frame_time = 1.0f;
        level_message_shown = 0;
        lowest_floor_before = level_lowest_floor;
        level_lowest_floor = 100.0f;   // the dying hero does not fall out of the level
        type_path = role().empty() ? write_definition("wisp", "NON_PLAYER=666\nVIE=100\n")
                                   : env("BRIMHOLT_SHARED_WORLD_TYPE");
        ASSERT_TRUE(char_load_type(type_path.c_str()));
        board.dir = role().empty() ? test_temp_dir() : env("BRIMHOLT_SHARED_WORLD_DIR");
        build_world();
        game_network_mode = role().empty() ? 1 : -1;
        netgame_port = role().empty() ? test_free_port() : std::atoi(env("BRIMHOLT_SHARED_WORLD_PORT"));
        netgame_start_timeout_ms = 20000;
    }
    void TearDown() override
    {
        peers.clear();   // killed if still running
        if (hosting)
            netgame_shutdown();
        netgame_fixture::free_characters();
        current_character = nullptr;
        netgame_test_free_world_objects();
        mesh_destroy(scene.first_set[0]);
        scene.first_set[0] = nullptr;
        scene.first_count = 0;
        netgame_take_level_box();
        for (int t = 0; t < 3; t++)
            object_type_names[t] = nullptr;
        object_type_count = 0;
        bubble_count = 0;
        level_lowest_floor = lowest_floor_before;
        level_message_shown = 0;
        game_network_mode = 0;
        held_moving = -1;
        before_sync = nullptr;
        netgame_set_client_hero_marker(nullptr);
        LoopbackGame::TearDown();
    }

    // The same on every machine, in the same order.
    void build_world()
    {
        object_type_names[kKey] = key_name;
        object_type_names[kGold] = gold_name;
        object_type_names[kGem] = gem_name;
        object_type_count = 3;
        for (int t = 0; t < 3; t++)
            netgame_fixture::give_box_template(t);
        Mesh *room = mesh_new();
        const float box[6] = {-20, 20, -6, 1, -20, 20};
        std::copy(box, box + 6, room->box);
        room->position = {0, -2.5f, 0};
        room->slots[1] = room->slots[2] = room->slots[3] = -666;
        room->drawn = 1;
        scene.first_set[0] = room;
        scene.first_count = 1;
        add_object("DOOR", {2, 0, 0}, 3 | WO_BLOCKING, "CASE ACTION KEY:SET NONBLOCKING");
        for (int k = 0; k < kCrates; k++)
            add_object("CRATE", {-2.0f - k, 0, 0}, WO_KIND_PLAIN, "INIT:GOLD");
        wo_spawn_bubble(kGem, 0, 0, -3);
        settle();
    }
    void add_object(const char *name, Vec3 p, int32_t kind, const char *tags)
    {
        // A bare mesh outside the room's world: a break spawns its content only.
        Mesh *m = scene.second_set[netgame_fixture::add_bare_object(p, kind)];
        std::snprintf(m->name, MESH_NAME_SIZE, "%s", name);
        m->tag_text = strdup(tags);   // the mesh frees it
    }
    // The harness has no room physics: everything lies still, but for the
    // object that a test holds moving.
    static void settle()
    {
        for (int32_t i = 0; i < scene.second_count; i++)
            wo_bodies[i].at_rest = i != held_moving;
    }
    static void frame(int32_t local)
    {
        netgame_snapshot();
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
        // The hook sees exactly what the synchronisation applies: a message
        // that arrived between the two would be applied unseen.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        if (before_sync)
            before_sync();
        netgame_frame_sync(local);
    }

    CharacterInstance *create_hero(Vec3 at)
    {
        CharacterInstance *c = char_instance_new();
        if (char_create_counted(type_path.c_str(), c) < 0) {
            char_free_instance(c);
            return nullptr;
        }
        c->self.Coo = at;
        c->self.Ennemi = -1;
        c->room = 0;
        return c;
    }

    // ---- The host's side ----

    // The host's hero at `at`, and the game hosted; nullptr (a failure)
    // where either did not come about.
    CharacterInstance *host_at(Vec3 at)
    {
        CharacterInstance *hero = create_hero(at);
        if (!hero) {
            ADD_FAILURE() << "the host's hero was not made";
            return nullptr;
        }
        hosting = netgame_start(nullptr);
        if (!hosting) {
            ADD_FAILURE() << "the game did not start";
            return nullptr;
        }
        return hero;
    }

    struct Peer {
        std::string name;
        std::unique_ptr<TestChild> process;
        bool told_to_leave = false;
    };
    std::vector<Peer> peers;

    void start_peer(const std::string &name, const std::string &scenario)
    {
        auto process = std::make_unique<TestChild>(
            test_self_start("SharedWorld.PeerRole", {"BRIMHOLT_SHARED_WORLD_ROLE=" + name,
                                                     "BRIMHOLT_SHARED_WORLD_SCENARIO=" + scenario,
                                                     "BRIMHOLT_SHARED_WORLD_PORT=" + std::to_string(netgame_port),
                                                     "BRIMHOLT_SHARED_WORLD_TYPE=" + type_path,
                                                     "BRIMHOLT_SHARED_WORLD_DIR=" + board.dir}));
        ASSERT_TRUE(process->started());
        peers.push_back({name, std::move(process)});
    }
    bool a_peer_ended()
    {
        bool any = false;
        for (Peer &p : peers)
            any = (!p.told_to_leave && p.process->ended()) || any;
        return any;
    }
    bool all_peers_ended()
    {
        bool all = true;
        for (Peer &p : peers)
            all = p.process->ended() && all;
        return all;
    }
    // The first client joins, playing `scenario`: true once the host has
    // made its hero.
    bool first_joins(const std::string &name, const std::string &scenario)
    {
        board.write("step", "join");
        start_peer(name, scenario);
        return !HasFatalFailure() && play_until([] { return character_count == 2 && character_instances[1]; });
    }
    // Ends the peers: they leave when told, or are killed at the limit.
    void end_peers()
    {
        board.write("step", "done");
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < limit && !all_peers_ended())
            frame(-1);
        for (Peer &p : peers) {
            if (!p.process->ended()) {
                p.process->kill_now();
                ADD_FAILURE() << p.name << " did not leave";
            }
            EXPECT_TRUE(p.process->exited_with_zero()) << p.name << "'s checks failed";
        }
    }
    // Plays the host's frames until the condition holds; false at the limit
    // or when a peer has ended before it was told to.
    bool play_until(const std::function<bool()> &condition, const std::function<void()> &each = nullptr)
    {
        const auto limit = Clock::now() + std::chrono::milliseconds(kLimitMs);
        while (Clock::now() < limit && !a_peer_ended()) {
            if (each)
                each();
            frame(-1);
            if (condition())
                return true;
        }
        return false;
    }
    View view_of(const std::string &peer) const { return parse(board.read(peer + ".view")); }
    // Every peer's objects as the host's.
    bool same_world(const std::vector<std::string> &names)
    {
        const std::string mine = own_view(-1)["objects"];
        for (const std::string &n : names)
            if (view_of(n)["objects"] != mine)
                return false;
        return true;
    }
    std::string describe(const std::vector<std::string> &names)
    {
        std::string text = "host:\n" + format(own_view(1));
        for (const std::string &n : names)
            text += n + ":\n" + board.read(n + ".view");
        return text;
    }

    // ---- A peer's side ----

    void play_peer();
};

// The character a peer's view mirrors: the first client's hero.
constexpr int32_t kCollector = 1;

void SharedWorld::play_peer()
{
    const std::string me = role();
    ASSERT_TRUE(netgame_start("127.0.0.1"));
    const Vec3 at = me == "collector"                      ? Vec3{0, 0, 0}
                    : me == "asker" || me == "picker" ? Vec3{-2, 0, 0}
                                                       : Vec3{0, 0, 1};
    CharacterInstance *hero = create_hero(at);
    ASSERT_NE(hero, nullptr);
    const int32_t index = hero->slot_index;
    // What its start marker gives it (BAG KEY, and the gold of a life of 100).
    hero->carried[kKey] = 1;
    hero->carried[kGold] = 2;
    netgame_send_player_registration(index, hero);
    if (me == "collector") {
        // The bag of the level before, which the level's start hands the hero
        // after its registration.
        hero->carried[kKey] = 2;
        hero->carried[kGold] = 7;
    }
    std::string done_step;
    // The host's test takes several steps of up to kLimitMs each; a peer
    // plays until it says "done", or is ended with the test.
    const auto limit = Clock::now() + std::chrono::milliseconds(kLimitMs * 4);
    for (int f = 0; Clock::now() < limit; f++) {
        const std::string step = board.read("step");
        if (step == "done")
            break;
        if (me == "collector" && step != done_step) {
            current_character = hero;
            if (step == "collect") {
                wo_collect(find_object("BUBBLE"));   // the hero walks into the gem
            } else if (step == "door") {
                char_position = hero->self.Coo;
                EXPECT_EQ(char_use_nearest_object(hero), 1);
            } else if (step == "die") {
                hero->self.Vie = 0.0f;
                char_update(hero);
            }
            current_character = nullptr;
            done_step = step;
        }
        // A hero picks up only what lies still. The gold comes moving, from
        // the break and in the host's first moves of it, and the step may
        // come before it rests on this machine: the picker uses it once it
        // rests here.
        const int32_t gold = find_object("PICKABLE");
        const bool gold_rests = gold >= 0 && wo_bodies[gold].at_rest;
        if (me == "picker" && step != done_step && (step != "pick" || gold_rests)) {
            current_character = hero;
            char_position = hero->self.Coo;
            if (step == "pick")
                EXPECT_EQ(char_use_nearest_object(hero), 1);
            else if (step == "die") {
                hero->self.Vie = 0.0f;
                char_update(hero);
            }
            current_character = nullptr;
            done_step = step;
        }
        if (me == "leaver" && step == "leave")
            break;
        if (me == "asker" && step == "ask") {
            // The hero uses what lies at its feet every frame.
            current_character = hero;
            char_position = hero->self.Coo;
            const int marked = marked_objects();
            char_use_nearest_object(hero);
            asks += marked_objects() > marked;
            current_character = nullptr;
        }
        const int marked_before = marked_objects();
        const int32_t gold_before = hero->carried[kGold];
        frame(index);
        if (me == "asker" && hero->carried[kGold] == gold_before)
            refusals += std::max(0, marked_before - marked_objects());
        if (f % 5 == 0) {
            View v = own_view(kCollector);
            v["frame"] = std::to_string(f);
            board.write(me + ".view", format(v));
        }
    }
    board.write(me + ".view", format(own_view(kCollector)));
    netgame_shutdown();
}

TEST_F(SharedWorld, PeerRole)
{
    if (role().empty())
        GTEST_SKIP() << "started by the other tests of SharedWorld";
    play_peer();
}

// A client's hero takes the bag of the level before, collects a gem by
// walking into it, opens a door with one of its keys and dies: the host and a
// third player mirror its counts, the door opens on every machine, and its
// drop leaves the same world objects on all three.
TEST_F(SharedWorld, AClientsHeroCarriesItsBagCollectsOpensAndDiesAlikeEverywhere)
{
    if (!role().empty())
        GTEST_SKIP() << "the host's side";
    ASSERT_NE(host_at({0, 0, 5}), nullptr);
    netgame_set_client_hero_marker("BOT(heroine_blue)\nBAG KEY");
    ASSERT_TRUE(first_joins("collector", "bag"));
    start_peer("third", "bag");
    const std::vector<std::string> both = {"collector", "third"};
    auto mirrored = [&](const std::string &counts) {
        return own_view(kCollector)["counts"] == counts && view_of("collector")["counts"] == counts &&
               view_of("third")["counts"] == counts;
    };
    ASSERT_TRUE(play_until([&] { return character_count == 3 && mirrored("2,7,0"); }))
        << "the bag of the level before is not mirrored\n" << describe(both);

    board.write("step", "collect");
    ASSERT_TRUE(play_until([&] { return find_object("BUBBLE") < 0 && same_world(both) && mirrored("2,7,1"); }))
        << "the gem\n" << describe(both);
    // Collected as in a game of one: no machine stops for a message.
    EXPECT_EQ(own_view(-1)["message"], "0");
    EXPECT_EQ(view_of("collector")["message"], "0");
    EXPECT_EQ(view_of("third")["message"], "0");

    board.write("step", "door");
    ASSERT_TRUE(play_until([&] {
        return own_view(-1)["door"] == "open" && view_of("collector")["door"] == "open" &&
               view_of("third")["door"] == "open" && mirrored("1,7,1");
    })) << "the door\n" << describe(both);

    const int32_t before = scene.second_count;
    board.write("step", "die");
    ASSERT_TRUE(play_until([&] { return scene.second_count == before + 9 && same_world(both); }))
        << "the drop\n" << describe(both);
    // In kind order: the key it kept, its seven gold, the gem.
    for (int32_t i = 0; i < 9; i++)
        EXPECT_EQ(scene.second_set[before + i]->class_id, i == 0 ? kKey : i < 8 ? kGold : kGem) << i;
    end_peers();
    EXPECT_TRUE(same_world(both)) << describe(both);
}

// A host alone in its game, before anybody has joined, breaks a crate with a
// blow and picks up the gold that came out: both apply at once, as in a game
// with players. A player who joins afterwards holds the same world.
TEST_F(SharedWorld, AHostAloneInItsGameBreaksAndPicksUpAndAJoinerGetsTheSameWorld)
{
    if (!role().empty())
        GTEST_SKIP() << "the host's side";
    CharacterInstance *hero = host_at({-2, 0, 0});   // at the first crate
    ASSERT_NE(hero, nullptr);
    const int32_t objects = scene.second_count;
    bool struck = false;
    ASSERT_TRUE(play_until([&] { return scene.second_count == objects + 1; },
                           [&] {
                               if (struck)
                                   return;
                               struck = true;
                               hero->self.State = CHAR_HIT;
                               hero->anim_frame = 3;
                               hero->attack_done = 0;
                               hero->self.Mode = 0;
                               hero->commanded = -1;
                               hero->added_at_change = 1;
                               char_attack_launch(hero);
                           }))
        << "the crate did not break";
    EXPECT_EQ(find_object("PICKABLE"), objects);
    ASSERT_TRUE(play_until([&] { return find_object("PICKABLE") < 0; },
                           [&] {
                               current_character = hero;
                               char_use_nearest_object(hero);
                               current_character = nullptr;
                           }))
        << "the gold was not picked up";
    EXPECT_EQ(hero->carried[kGold], 1);

    board.write("step", "join");
    start_peer("joiner", "events");
    const std::string applied = own_view(-1)["applied"];
    EXPECT_EQ(applied, "2");
    ASSERT_TRUE(play_until([&] {
        return character_count == 2 && view_of("joiner")["applied"] == applied && same_world({"joiner"});
    })) << describe({"joiner"});
    end_peers();
}

// A client's hero uses gold that rests where the client sees it, while the
// host holds it moving: the host refuses, and the client, once it knows,
// takes the mark of its request off. Once the gold rests on the host too the
// hero gets it, and only it: no second request for its slot takes the gold
// that moves into the slot.
TEST_F(SharedWorld, AClientAsksAgainForWhatTheHostRefusedAndNeverTwiceForWhatItTook)
{
    if (!role().empty())
        GTEST_SKIP() << "the host's side";
    ASSERT_NE(host_at({0, 0, 5}), nullptr);
    ASSERT_TRUE(first_joins("asker", "ask"));
    // The gold of crate 1 lands at the asker's feet; crate 5's beyond its reach.
    netgame_send_object_update(0, 1);
    netgame_send_object_update(0, 5);
    auto golds = [] {
        int n = 0;
        for (int32_t i = 0; i < scene.second_count; i++)
            n += std::string(scene.second_set[i]->name) == "PICKABLE";
        return n;
    };
    ASSERT_TRUE(play_until([&] { return golds() == 2 && same_world({"asker"}); })) << describe({"asker"});
    const int32_t gold_before = character_instances[kCollector]->carried[kGold];

    // Held moving from the frame that applies the first request: the client
    // asked while its moves said that the gold rests.
    int asked = 0;
    before_sync = [&] {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        for (const NetgameArrival &a : netgame_arrivals)
            if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&a.record))
                if (e->kind == NETGAME_EVENT_PICK_UP && asked++ == 0)
                    held_moving = e->object;
        if (held_moving >= 0)
            wo_bodies[held_moving].at_rest = 0;
    };
    board.write("step", "ask");
    // The client sees the gold resting, so it may ask again each time a
    // refusal takes the mark off, for as long as the host holds the gold.
    ASSERT_TRUE(play_until([&] { return view_of("asker")["refusals"] != "0"; }))
        << "the refused request kept its mark\n" << describe({"asker"});
    EXPECT_GE(asked, 1);
    EXPECT_EQ(golds(), 2);
    held_moving = -1;
    ASSERT_TRUE(play_until([&] { return golds() == 1; })) << "the resting gold was not taken";
    board.write("step", "wait");
    // Long enough for any second request to come: many exchanges.
    for (int f = 0; f < 200; f++)
        frame(-1);
    EXPECT_EQ(golds(), 1) << "a second request took the other gold";
    EXPECT_EQ(character_instances[kCollector]->carried[kGold], gold_before + 1);
    ASSERT_TRUE(play_until([&] { return same_world({"asker"}); })) << describe({"asker"});
    // Every request but the last was refused before the next went: none
    // came before the client knew, none after it took the gold; and the host
    // saw each one once.
    const View asker = view_of("asker");
    EXPECT_EQ(std::stoi(asker.at("asks")), std::stoi(asker.at("refusals")) + 1) << describe({"asker"});
    EXPECT_EQ(std::to_string(asked), asker.at("asks"));
    end_peers();
}

// More than 5,000 breaks and pick-ups in one hosted level: every machine
// applies every one, and a player who joins afterwards, while a few more
// happen, gets the history in parts and holds the same world.
TEST_F(SharedWorld, EveryEventReachesEveryMachineAndALaterJoiner)
{
    if (!role().empty())
        GTEST_SKIP() << "the host's side";
    ASSERT_NE(host_at({0, 0, 5}), nullptr);
    ASSERT_TRUE(first_joins("watcher", "events"));

    // Each frame the host's hero picks up the gold that earlier breaks
    // spawned (once it rests), then breaks every crate again.
    const int32_t first_gold = kCrates + 2;
    auto make_events = [&] {
        for (int32_t i = first_gold; i < scene.second_count; i++)
            netgame_send_object_update_kind3(0, first_gold);
        for (int32_t k = 1; k <= kCrates; k++)
            netgame_send_object_update(0, k);
    };
    auto host_applied = [] {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        return netgame_object_events_applied;
    };
    ASSERT_TRUE(play_until([&] { return host_applied() > 5000; }, make_events)) << describe({"watcher"});
    const std::vector<std::string> both = {"watcher", "joiner"};
    start_peer("joiner", "events");
    ASSERT_TRUE(play_until([&] { return host_applied() > 5400; }, make_events)) << describe(both);
    auto all_applied = [&] {
        const std::string mine = std::to_string(host_applied());
        return view_of("watcher")["applied"] == mine && view_of("joiner")["applied"] == mine && same_world(both);
    };
    ASSERT_TRUE(play_until(all_applied)) << describe(both);
    EXPECT_EQ(netgame_object_history.size(), static_cast<size_t>(host_applied()));
    end_peers();
}

// Three players: one picks up the gold, one leaves, the picker dies with
// its bag, a fourth joins after that death, and the host's hero dies with
// its own: every machine holds the same world objects and characters (life
// and counts), and only the picker's screen showed the pick-up's box.
TEST_F(SharedWorld, ThreePlayersLeaveJoinAndDieAndHoldOneWorld)
{
    if (!role().empty())
        GTEST_SKIP() << "the host's side";
    CharacterInstance *hero = host_at({0, 0, 3});
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(first_joins("picker", "table"));
    start_peer("leaver", "table");
    ASSERT_TRUE(play_until([&] { return character_count == 3 && same_world({"picker", "leaver"}); }))
        << describe({"picker", "leaver"});
    auto one_world = [&](const std::vector<std::string> &names) {
        const View mine = own_view(-1);
        for (const std::string &n : names) {
            View v = view_of(n);
            if (v["objects"] != mine.at("objects") || v["table"] != mine.at("table"))
                return false;
        }
        return true;
    };

    // The host's hero breaks the first crate; the picker takes the gold.
    netgame_send_object_update(0, 1);
    auto golds = [] {
        int n = 0;
        for (int32_t i = 0; i < scene.second_count; i++)
            n += std::string(scene.second_set[i]->name) == "PICKABLE";
        return n;
    };
    ASSERT_TRUE(play_until([&] { return golds() == 1 && same_world({"picker", "leaver"}); }))
        << describe({"picker", "leaver"});
    board.write("step", "pick");
    ASSERT_TRUE(play_until([&] { return golds() == 0 && one_world({"picker", "leaver"}); }))
        << "the pick-up\n" << describe({"picker", "leaver"});
    EXPECT_EQ(view_of("picker")["message"], "1") << "the picker sees its box";
    EXPECT_EQ(view_of("leaver")["message"], "0");
    EXPECT_EQ(own_view(-1)["message"], "0");

    // One leaves: its hero goes everywhere, and nothing else changes.
    for (Peer &p : peers)
        p.told_to_leave = p.name == "leaver";
    board.write("step", "leave");
    // The session numbers the players down at once; the game removes the
    // hero at a later frame synchronisation, here and on the picker.
    ASSERT_TRUE(play_until([&] {
        return net_session.player_count == 2 && character_count == 2 && !character_instances[2] &&
               one_world({"picker"});
    })) << "the departure\n" << describe({"picker"});

    // The picker dies with its bag (what its start gave it and the gold); a
    // fourth player joins after that death.
    int bag = 0;
    for (int k = 0; k < 3; k++)
        bag += character_instances[1]->carried[k];
    EXPECT_GT(bag, 1);
    board.write("step", "die");
    ASSERT_TRUE(play_until([&] { return golds() == bag && one_world({"picker"}); }))
        << "the picker's drop\n" << describe({"picker"});
    start_peer("late", "table");
    ASSERT_TRUE(play_until([&] { return net_session.player_count == 3 && one_world({"picker", "late"}); }))
        << "the late joiner\n" << describe({"picker", "late"});

    // The host's hero dies with a key and two gold.
    hero->carried[kKey] = 1;
    hero->carried[kGold] = 2;
    hero->self.Vie = 0.0f;
    current_character = hero;
    char_update(hero);
    current_character = nullptr;
    ASSERT_TRUE(play_until([&] { return golds() == bag + 3 && one_world({"picker", "late"}); }))
        << "the host's drop\n" << describe({"picker", "late"});
    EXPECT_EQ(view_of("picker")["message"], "1");
    EXPECT_EQ(view_of("late")["message"], "0");
    EXPECT_EQ(own_view(-1)["message"], "0");
    end_peers();
}

} // namespace
