// Random honest network games over the machines of game_machines.h: a host
// and clients that join (also while a joiner still takes the history in
// parts, and after departures; some built to the message formats alone),
// leave (also right after a death, or right after registering), pick up,
// collect bubbles by touch, break crates with content, drop what they carry
// (also nothing), die carrying items (also right after the host granted a
// pick-up), and push objects, which each machine's physics moves its own way
// (and the physics of a client with long frames not at all), with every
// message delivered in an order the links allow, all drawn from one seed (or
// from a byte stream, for the fuzz target); in some games the host answers
// as one built to the formats alone. Once the traffic has settled, every
// machine must hold the host's world, its objects where the host's lie, and
// the host every item but those that left with departing heroes or made
// room for a drop.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "geometry/model.h"
#include "gamedata/game_definitions.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "tests/netgame/game_machines.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/wo_break.h"
#include "world/wo_pickables.h"

namespace one_world {

using game_machines::Game;
using game_machines::Machine;

// The choices a game draws: from a seeded generator, or from fuzz bytes.
class Draws {
public:
    explicit Draws(uint32_t seed) : generator_(seed) {}
    Draws(const uint8_t *data, size_t size) : bytes_(data), size_(size) {}
    // A number in [0, n).
    int below(int n)
    {
        if (n <= 1)
            return 0;
        if (!bytes_)
            return static_cast<int>(generator_() % static_cast<uint32_t>(n));
        const uint32_t v = at_ < size_ ? bytes_[at_] : 0;
        at_++;
        return static_cast<int>(v % static_cast<uint32_t>(n));
    }
    bool chance(int percent) { return below(100) < percent; }
    // Fuzz bytes run out: the game settles.
    bool exhausted() const { return bytes_ && at_ >= size_; }

private:
    std::mt19937 generator_{1};
    const uint8_t *bytes_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
};

// The machines' clock: a frame of any machine is 1/30 s.
inline double &harness_seconds()
{
    static double seconds = 0.0;
    return seconds;
}
inline double harness_clock() { return harness_seconds(); }

// What the random game needs that a level would give: the carried types'
// names and models, a character type, and a room.
struct Level {
    std::string character_type;   // a loaded type's path
    int32_t item_types = 3;       // carried kinds 0..2 ("KEY", "GOLD", "GEM")
};

// The level's one room: a box about the origin (one_world_level.h makes it).
constexpr float kRoomSide = 20.0f, kRoomHeight = 6.0f;

// Whether a body lies in the room. One that lies out of it (flung through a
// wall) is in no room's world, which no machine's physics steps.
inline bool in_the_room(Vec3 p)
{
    return std::fabs(p.x) < kRoomSide / 2 && std::fabs(p.y) < kRoomHeight / 2 && std::fabs(p.z) < kRoomSide / 2;
}

// One machine's tables as the check compares them.
struct Tables {
    std::vector<std::string> objects;      // slot: name, kind word, carried type
    std::vector<std::string> characters;   // index: life and counts, or "-"
    std::vector<std::string> unpickable;   // dropped items no hero can pick up
    std::vector<Vec3> positions;           // slot: where its body lies
};

// `unmarked`: without the mark of a request this machine waits on.
inline std::string object_line(int32_t i, bool unmarked = false)
{
    const Mesh *m = scene.second_set[i];
    char line[160];
    if (!m)
        std::snprintf(line, sizeof line, "%d: none", i);
    else
        std::snprintf(line, sizeof line, "%d: %s %#x /%d", i, m->name,
                      static_cast<unsigned>(unmarked ? m->kind & ~WO_TAKEN : m->kind), m->class_id);
    return line;
}

inline std::string character_line(int32_t i)
{
    const CharacterInstance *c = character_instances[i];
    if (!c)
        return std::to_string(i) + ": -";
    std::ostringstream out;
    out << i << ": life " << c->self.Vie << " carries";
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        out << ' ' << c->carried[k];
    return out.str();
}

// The tables of the machine playing now; `unmarked`: objects without the
// marks of the requests it waits on.
inline Tables tables_here(const Level &level, bool unmarked = false)
{
    Tables t;
    for (int32_t i = 0; i < scene.second_count; i++) {
        t.objects.push_back(object_line(i, unmarked));
        t.positions.push_back(wo_bodies[i].position);
        const Mesh *m = scene.second_set[i];
        if (!m || std::string(m->name) != "PICKABLE")
            continue;
        if (!(m->kind & WO_PICKABLE) || m->class_id < 0 || m->class_id >= level.item_types || !wo_bodies[i].at_rest)
            t.unpickable.push_back(object_line(i));
    }
    for (int32_t i = 0; i < character_count; i++)
        t.characters.push_back(character_line(i));
    return t;
}

// The items of the machine playing now: those lying about (bubbles too),
// those a crate hides, and those its characters carry.
inline int64_t items_here(const Level &level)
{
    int64_t n = 0;
    for (int32_t i = 0; i < scene.second_count; i++) {
        const Mesh *m = scene.second_set[i];
        if (!m)
            continue;
        if ((m->kind & (WO_PICKABLE | WO_BUBBLE)) && m->class_id >= 0 && m->class_id < level.item_types)
            n++;
        // A break's pieces keep the crate's tags but break no more; a crate
        // that a blow left whole gave its item already.
        if (mesh_kind_code(m->kind) == WO_KIND_PLAIN && !m->content_given && wo_find_content_type(i) >= 0)
            n++;
    }
    for (int32_t i = 0; i < character_count; i++)
        if (const CharacterInstance *c = character_instances[i])
            for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
                n += c->carried[k];
    return n;
}

// What the host holds in a character's bag: its own characters' live, a
// client hero's in its copy.
inline int64_t bag_on_host(int32_t character)
{
    const CharacterInstance *c = character >= 0 && character < character_count ? character_instances[character] : nullptr;
    if (!c)
        return 0;
    const CharacterInstance &held = c->counted ? *c : character_snapshots[character];
    int64_t n = 0;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        n += held.carried[k];
    return n;
}

// The harness level: one room, crates with content, a door and a lamp that
// no blow breaks, items lying about and a gem bubble; on the host a hero and
// bots carrying items. Every machine builds the same objects in the same
// order, as every machine loads the same level file.
class RandomGame {
public:
    RandomGame(const Level &level, Draws &draws) : level_(level), draws_(draws) {}
    ~RandomGame() { release(); }

    Game game;
    std::vector<std::string> log;   // what happened, for the failure message
    int max_clients = 4;
    int bots = 3;
    // Whether the machines' characters act on their own in their frames.
    bool acting = true;
    // What the game may do (all of it by default); in some games only the
    // clients' heroes pick items up, so that the host's box is checked too.
    bool joins = true, leaves = true, deaths = true, breaks = true, pick_ups = true, bubbles = true;
    bool host_picks_up = true;
    // The characters push objects, which each machine's physics moves its own
    // way; and in some games the clients that join have long frames (5 s and
    // more: their physics takes no step and their blends few).
    bool pushes = true;
    int long_frames_percent = 0;

    // Some games have clients whose frames are long, and some a host that
    // behaves as one built to the formats alone (it answers an update before
    // it applies what the player asked for, with bare acknowledgements).
    void draw_timing()
    {
        long_frames_percent = draws_.chance(30) ? 50 : 0;
        game.host_acknowledges_bare = draws_.chance(25);
        if (game.host_acknowledges_bare)
            note("the host answers as one built to the formats alone");
    }

    // The item count: what the host held once it started, what joiners'
    // heroes brought (and the test gave), what heroes took with them when
    // their players left, and the items of players who left that made room
    // for a drop in a full world.
    int64_t items_at_start = 0, items_brought = 0, items_taken_away = 0, items_evicted = 0;

    void start(int clients)
    {
        Machine &host = game.add("host", true);
        game.on(host, [&] {
            game_machines::take_character_copies();
            game_network_mode = 1;
            netgame_clear_start_state();
            build_objects();
            add_host_characters();
            netgame_prepare_hosting();
            netgame_hosting_started();
            items_at_start = items_here(level_);
        });
        note("host starts");
        for (int i = 0; i < clients; i++)
            join();
    }

    // One random step of honest play. A machine's frame is two steps, its
    // body and its synchronisation, between which the other machines and its
    // own send thread go on.
    void step()
    {
        const int roll = draws_.below(100);
        if (roll < 30)
            frame_step(pick_machine());
        else if (roll < 45)
            send_turn(pick_machine());
        else if (roll < 89)
            deliver_some();
        else if (roll < 92) {
            if (joins)
                join();
        } else if (roll < 95) {
            if (leaves)
                leave_someone();
        } else if (roll < 97) {
            if (deaths && pick_ups)
                die_after_granted_pick_up();
        } else {
            drop_now(pick_machine());
        }
        finish_joins();
    }

    // Plays on without new actions until every message has arrived and every
    // machine has answered and been answered a few times; then the traffic
    // has settled.
    void settle()
    {
        const bool was_acting = acting;
        acting = false;
        for (auto &m : game.machines)
            if (m->connected && in_frame(*m))
                frame_sync(*m);
        // Until nothing is due to anybody, then long enough for every
        // machine to be answered a few times more. The host's answers carry
        // what is due in parts as large as the game's own.
        const size_t parts = netgame_changes_per_answer;
        netgame_changes_per_answer = NETGAME_EVENTS_PER_ANSWER;
        int quiet = 0;
        for (int round = 0; round < 5000 && quiet < 8; round++) {
            // Every other round a machine's send thread takes its turn in the
            // middle of its frame.
            for (auto &m : game.machines)
                if (m->connected) {
                    frame_body(*m);
                    if (round % 2)
                        send_turn(*m);
                    frame_sync(*m);
                    if (round % 2 == 0)
                        send_turn(*m);
                }
            deliver_everything();
            finish_joins();
            quiet = nothing_due() ? quiet + 1 : 0;
        }
        acting = was_acting;
        netgame_changes_per_answer = parts;
    }

    // No change is due to any player, none waits to be applied, no request
    // or drop of a client's waits for the host's decision, and every joiner
    // has joined (but those that never register, which are due what they
    // never ask for, and wait for nothing).
    bool nothing_due()
    {
        auto changes_due = [&](const std::vector<NetgameChange> *lists) {
            for (int p = 0; p < NETGAME_PLAYERS; p++) {
                const Machine *to = game.client_numbered(p);
                if (!lists[p].empty() && !(to && to->never_registers))
                    return true;
            }
            return false;
        };
        for (auto &m : game.machines) {
            if (!m->connected || m->never_registers)
                continue;
            if (!m->host && !m->joined)
                return false;
            if (game.active == m.get()) {
                std::lock_guard<std::recursive_mutex> g(netgame_lock);
                if (!netgame_arrivals.empty() || (!netgame_requests.empty() && !requests_may_go_unanswered()) ||
                    (!netgame_drop_watches.empty() && !requests_may_go_unanswered()) || netgame_history_left > 0 ||
                    changes_due(netgame_player_changes))
                    return false;
                continue;
            }
            const game_machines::MachineState &st = m->state;
            if (!st.arrivals.empty() || (!st.requests.empty() && !requests_may_go_unanswered()) ||
                (!st.drop_watches.empty() && !requests_may_go_unanswered()) || st.history_left > 0 ||
                changes_due(st.player_changes.data()))
                return false;
        }
        return game.links_empty();
    }

    // The differences between each client's tables and the host's, and every
    // dropped item no hero can pick up; empty when the machines hold one world.
    std::vector<std::string> disagreements()
    {
        std::vector<std::string> found;
        if (const std::string lost = items_lost(); !lost.empty())
            found.push_back(lost);
        Tables host;
        game.on(game.host(), [&] {
            host = tables_here(level_);
            // The host reads its players' requests by the identities its
            // history follows.
            if (!netgame_history_table.faithful)
                found.push_back("the host's history no longer follows its world-object table");
        });
        auto check_pickable = [&](const std::string &who, const Tables &t) {
            for (const std::string &line : t.unpickable)
                found.push_back(who + ": a dropped item no hero can pick up: " + line);
        };
        check_pickable("host", host);
        // The pick-up's box shows only on a machine whose characters picked
        // something up (nobody closes it in these games).
        for (auto &m : game.machines)
            if (m->connected && (m->host || m->joined) && !m->asked_to_pick_up && box_shown(*m))
                found.push_back(m->name + " shows the pick-up box for another machine's pick-up");

        for (auto &m : game.machines) {
            if (m->host || !m->connected || !m->joined)
                continue;
            Tables t;
            game.on(*m, [&] { t = tables_here(level_, requests_may_go_unanswered()); });
            check_pickable(m->name, t);
            compare(m->name + " objects", host.objects, t.objects, &found);
            compare(m->name + " characters", host.characters, t.characters, &found);
            if (host.objects == t.objects)
                compare_positions(m->name, host.positions, t.positions, &found);
        }
        // Every box closes; what asks for an item from now on may show one.
        close_boxes();
        for (auto &m : game.machines)
            m->asked_to_pick_up = false;
        game.put_away();
        return found;
    }

    // Once the traffic has settled: each difference on a line, then the
    // story; empty when the machines hold one world.
    std::string settled_report()
    {
        settle();
        std::string text;
        for (const std::string &f : disagreements())
            text += f + "\n";
        return text.empty() ? text : text + "what happened:\n" + story();
    }

    std::string story() const
    {
        std::string s;
        for (const std::string &line : log)
            s += "  " + line + "\n";
        return s;
    }

    void note(const std::string &what) { log.push_back(what); }

    // Whether the machine shows the level message's box (a pick-up's), and
    // every box closed.
    bool box_shown(Machine &m)
    {
        bool shown = false;
        game.on(m, [&] { shown = level_message_shown != 0; });
        return shown;
    }
    void close_boxes()
    {
        for (auto &m : game.machines)
            if (m->connected)
                game.on(*m, [&] { level_message_shown = 0; });
    }

private:
    const Level &level_;
    Draws &draws_;
    int joins_ = 0;
    std::vector<const Machine *> in_frame_;
    std::vector<const Machine *> long_framed_;
    // What the playing machine's characters pushed in this frame, and which way.
    std::vector<std::pair<const Mesh *, Vec3>> pushed_;
    bool in_frame(const Machine &m) const
    {
        return std::find(in_frame_.begin(), in_frame_.end(), &m) != in_frame_.end();
    }

public:

    // ---- The level ----

    static int32_t add_object(const char *name, int32_t kind, Vec3 p, float side, const char *tag, int32_t type)
    {
        Mesh *m = mesh_new();
        meshgen_box(m, side, side, side);
        std::snprintf(m->name, sizeof m->name, "%s", name);
        m->kind = kind;
        m->zone = 0;
        m->class_id = type;
        m->position = p;
        if (tag)
            m->tag_text = strdup(tag);
        const int32_t i = scene.second_count++;
        scene.second_set[i] = m;
        PhysicsBody &b = wo_bodies[i];
        b.position = p;
        b.orientation = {1.0f, 0.0f, 0.0f, 0.0f};
        b.at_rest = 1;
        b.local_motion = -1.0f;
        b.mass = 1.0f;
        return i;
    }

    void build_objects()
    {
        add_object("CRATE", WO_KIND_PLAIN, {-3, 0, -2}, 0.6f, "INIT:GOLD", -1);
        add_object("CRATE", WO_KIND_PLAIN, {2, 0, 3}, 0.6f, "INIT:GEM", -1);
        add_object("CRATE", WO_KIND_PLAIN, {0, 0, -4}, 0.6f, "INIT:KEY", -1);
        add_object("DOOR", 3, {4, 0, 0}, 1.0f, nullptr, -1);
        add_object("LAMP", 5, {-3.5f, 0, 3.5f}, 0.25f, nullptr, -1);
        add_object("PICKABLE", WO_WORD_PICKABLE_ITEM, {1, 0, 1}, 0.3f, nullptr, 0);
        add_object("PICKABLE", WO_WORD_PICKABLE_ITEM, {-1, 0, 2}, 0.3f, nullptr, 1);
        const int32_t bubble = add_object("BUBBLE", WO_WORD_BUBBLE, {0.5f, 0, 0}, 0.3f, nullptr, 2);
        bubble_objects[bubble_count++] = bubble;
    }

    CharacterInstance *make_character(Vec3 p)
    {
        CharacterInstance *c = char_instance_new();
        if (char_create_counted(level_.character_type.c_str(), c) < 0) {
            char_free_instance(c);
            return nullptr;
        }
        c->self.Coo = p;
        c->self.Vie = 100.0f;
        c->self.Ennemi = -1;
        return c;
    }

    void add_host_characters()
    {
        make_character({-2, 0, 0});
        for (int b = 0; b < bots; b++) {
            CharacterInstance *bot = make_character({static_cast<float>(b) - 1.0f, 0, -1});
            if (!bot)
                continue;
            for (int k = 0; k < level_.item_types; k++)
                bot->carried[k] = draws_.below(3);
        }
    }

    // ---- Machines ----

    Machine &pick_machine()
    {
        std::vector<Machine *> playing;
        for (auto &m : game.machines)
            if (m->connected)
                playing.push_back(m.get());
        return *playing[draws_.below(static_cast<int>(playing.size()))];
    }

    // The share of joiners built to the message formats alone, in percent.
    int format_only_joiners = 0;

    Machine *join()
    {
        if (game.players() > max_clients)
            return nullptr;
        Machine &m = game.add("client " + std::to_string(++joins_), false);
        m.format_only = draws_.chance(format_only_joiners);
        const bool slow = long_frames_percent > 0 && draws_.chance(long_frames_percent);
        game.on(m, [&] {
            game_machines::take_character_copies();
            game_network_mode = -1;
            netgame_clear_start_state();
            build_objects();
            netgame_is_client = 1;
            netgame_ask_to_join();
        });
        note(m.name + " joins as player " + std::to_string(m.number));
        if (slow)
            give_long_frames(m);
        return &m;
    }

    // A joiner whose answer has come whole makes the characters it was told
    // of, then its hero, and registers it, as the level load does.
    void finish_joins()
    {
        let_go_those_the_host_let_go();
        for (auto &m : game.machines) {
            if (m->host || !m->connected || m->joined || m->never_registers)
                continue;
            bool ready = false;
            game.on(*m, [&] { ready = netgame_registered.load() != 0; });
            if (!ready)
                continue;
            int32_t kept = -1, count = 0;
            game.on(*m, [&] {
                kept = netgame_hero_index;
                if (m->format_only)
                    netgame_hero_index = -1;
                count = character_count;
                netgame_joined();
                CharacterInstance *hero = make_character({-2, 0, -1.5f});
                m->hero = hero ? hero->slot_index : -1;
                if (hero)
                    netgame_send_player_registration(m->hero, hero);
            });
            m->joined = true;
            // Some leave right after registering: the registration and the
            // departure reach the host within one of its frames.
            if (leaves && draws_.chance(quick_leavers)) {
                note(m->name + " registers and leaves at once");
                leave(*m);
                continue;
            }
            note(m->name + " has joined; its hero is character " + std::to_string(m->hero) + " (kept " +
                 std::to_string(kept) + ", " + std::to_string(count) + " characters before" +
                 (m->format_only ? ", built to the formats alone)" : ")"));
        }
    }

    // The clients the host let go leave, as its session closes them.
    void let_go_those_the_host_let_go()
    {
        std::vector<Machine *> gone;
        gone.swap(game.let_go);
        for (Machine *m : gone)
            if (m->connected) {
                note("the host lets " + m->name + " go");
                leave(*m);
            }
    }

    // Joiners that leave right after registering, in percent.
    int quick_leavers = 10;

    // A client's hero asks for an item, the host grants it, and the hero
    // dies before the pick-up reaches its machine.
    void die_after_granted_pick_up()
    {
        std::vector<Machine *> clients;
        for (auto &m : game.machines)
            if (!m->host && m->connected && m->joined && !in_frame(*m))
                clients.push_back(m.get());
        if (clients.empty())
            return;
        Machine &m = *clients[draws_.below(static_cast<int>(clients.size()))];
        bool asked = false;
        game.on(m, [&] {
            CharacterInstance *hero = m.hero >= 0 && m.hero < character_count ? character_instances[m.hero] : nullptr;
            if (!hero || hero->self.Vie <= 0.0f)
                return;
            const std::vector<int32_t> items = near(hero, 3.5f, [](const Mesh &o, int32_t i) {
                return (o.kind & WO_PICKABLE) && !(o.kind & WO_TAKEN) && wo_bodies[i].at_rest;
            });
            if (items.empty())
                return;
            const int32_t i = one_of(items);
            note(m.name + ": character " + std::to_string(m.hero) + " picks up " + object_line(i) +
                 " and dies before the host's answer comes");
            m.asked_to_pick_up = true;
            wo_ask_to_take(i, hero);
            asked = true;
        });
        if (!asked)
            return;
        // The request goes behind the client's next update, if its exchange
        // is done.
        send_turn(m);
        frame(m);
        while (!m.to_host.empty())
            game.deliver_to_host(m);
        frame(game.host());
        game.on(m, [&] { die(m.hero, m.name); });
    }

    // A machine's character drops what it carries without dying (nothing, as
    // often as not: an empty drop).
    void drop_now(Machine &m)
    {
        if (!m.host && !m.joined)
            return;
        game.on(m, [&] {
            std::vector<int32_t> mine;
            for (int32_t i = 0; i < character_count; i++)
                if (character_instances[i] && character_instances[i]->counted)
                    mine.push_back(i);
            if (mine.empty() || !world_request_reaches_host())
                return;
            const int32_t c = one_of(mine);
            note(m.name + ": character " + std::to_string(c) + " drops what it carries");
            char_drop_carried(character_instances[c]);
        });
    }

    void leave_someone()
    {
        std::vector<Machine *> clients;
        for (auto &m : game.machines)
            if (!m->host && m->connected && m->joined)
                clients.push_back(m.get());
        if (clients.empty())
            return;
        Machine &m = *clients[draws_.below(static_cast<int>(clients.size()))];
        // Sometimes right after its hero's death.
        if (draws_.chance(40))
            game.on(m, [&] { die(m.hero, m.name); });
        leave(m);
    }

    void leave(Machine &m)
    {
        note(m.name + " (player " + std::to_string(m.number) + ") leaves");
        if (in_frame(m))
            in_frame_.erase(std::find(in_frame_.begin(), in_frame_.end(), &m));
        game.leave(m);
        game.on(m, [&] { free_world(); });
    }

    void deliver_some()
    {
        std::vector<std::pair<Machine *, bool>> links;   // (client, toward the host)
        for (auto &m : game.machines) {
            if (!m->to_host.empty())
                links.push_back({m.get(), true});
            if (!m->from_host.empty())
                links.push_back({m.get(), false});
        }
        if (links.empty())
            return;
        auto [m, up] = links[draws_.below(static_cast<int>(links.size()))];
        for (int n = 1 + draws_.below(4); n > 0; n--) {
            std::deque<game_machines::Packet> &link = up ? m->to_host : m->from_host;
            if (link.empty())
                break;
            if (up)
                game.deliver_to_host(*m);
            else
                game.deliver_from_host(*m);
        }
    }

    // ---- A machine's frame and its send thread ----

    // A whole frame of the machine.
    void frame(Machine &m)
    {
        if (!in_frame(m))
            frame_body(m);
        frame_sync(m);
    }
    // The first or the second half of the machine's next frame.
    void frame_step(Machine &m)
    {
        if (in_frame(m))
            frame_sync(m);
        else
            frame_body(m);
    }
    // The snapshot and what the machine's characters do.
    void frame_body(Machine &m, const std::function<void()> &actions = nullptr)
    {
        if ((!m.host && !m.joined) || in_frame(m))
            return;
        game.on(m, [&] {
            netgame_snapshot();
            if (actions)
                actions();
            else if (acting)
                act(m);
            physics_step(m);
        });
        in_frame_.push_back(&m);
    }
    // The frame's synchronisation, and the physics of the harness.
    void frame_sync(Machine &m)
    {
        if (!in_frame(m))
            return;
        in_frame_.erase(std::find(in_frame_.begin(), in_frame_.end(), &m));
        harness_seconds() += 1.0 / 30.0;
        game.on(m, [&] {
            if (m.host) {
                host_frame_sync_counting_items();
            } else {
                netgame_frame_sync(m.hero);
            }
            if (!long_framed(m))
                settle_bodies(m);
        });
    }

    // The host's frame synchronisation, with the items that heroes brought
    // when their registrations were applied and took with them when their
    // players' departures were: a departing hero's bag as the host held it,
    // less what its drops spawned before it went.
    void host_frame_sync_counting_items()
    {
        std::vector<std::pair<int32_t, int64_t>> departing;
        for (const NetgameArrival &a : netgame_arrivals)
            if (const DepartureRecord *d = std::get_if<DepartureRecord>(&a.record))
                departing.push_back({d->character, bag_on_host(d->character)});
        std::vector<int32_t> registered;
        for (const RegistrationRecord &r : netgame_registrations)
            registered.push_back(r.character);
        const int64_t changes_before = netgame_changes_applied;
        netgame_frame_sync(-1);
        for (const RegistrationRecord &r : netgame_registrations)
            if (std::find(registered.begin(), registered.end(), r.character) == registered.end())
                for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
                    items_brought += r.carried[k];
        for (const NetgameHistoryEntry &e : netgame_object_history)
            if (const ObjectEventRecord *gone = std::get_if<ObjectEventRecord>(&e.record);
                gone && e.number > changes_before && gone->kind == NETGAME_EVENT_PICK_UP && gone->character < 0)
                items_evicted++;
        for (auto [character, bag] : departing) {
            for (const NetgameHistoryEntry &e : netgame_object_history)
                if (const DropRecord *d = std::get_if<DropRecord>(&e.record);
                    d && e.number > changes_before && d->character == character)
                    for (uint8_t n : d->carried)
                        bag -= n;
            items_taken_away += bag;
        }
    }

    // Whether every item is still there: lying, hidden or carried on the
    // host, against what it started with, what joiners brought and what
    // left with departing players. Empty when none is lost or made.
    std::string items_lost()
    {
        int64_t now = 0;
        game.on(game.host(), [&] { now = items_here(level_); });
        const int64_t expected = items_at_start + items_brought - items_taken_away - items_evicted;
        if (now == expected)
            return std::string();
        return "the host holds " + std::to_string(now) + " items where " + std::to_string(expected) +
               " are expected (" + std::to_string(items_at_start) + " at the start, " +
               std::to_string(items_brought) + " brought by joiners, " + std::to_string(items_taken_away) +
               " gone with departed players, " + std::to_string(items_evicted) + " made room for drops)";
    }

    // The physics of the harness: whatever this machine moves itself comes
    // to rest by the end of its frame, but what lies out of the room, which
    // it never steps; a client's bodies that follow the host rest when the
    // host says so.
    static void settle_bodies(const Machine &m)
    {
        for (int32_t i = 0; i < scene.second_count; i++)
            if (!wo_bodies[i].at_rest && (m.host || wo_bodies[i].local_motion >= 0.0f) &&
                in_the_room(wo_bodies[i].position))
                wo_bodies[i].at_rest = 1;
    }

    // ---- Positions ----

    // The client's frames are long from now on: its exchange lasts hundreds
    // of frame units while each frame counts as one (the frame loop's
    // physics takes a frame of 15 units or more as one unit, and no step).
    void give_long_frames(Machine &m)
    {
        long_framed_.push_back(&m);
        game.on(m, [] { netgame_net_dt = 300.0f; });
        note(m.name + " has long frames");
    }
    // This host refuses a request without a word (a pick-up of an object that
    // a change of the same frame woke, or that a change moved to another
    // slot), and while it answers as a host built to the formats alone its
    // answers tell a client nothing of what it refused: the client keeps the
    // request, and the object's mark, for good. (A host built to the formats
    // alone refuses nothing: it applies every request, and sends every
    // player what it applied.)
    bool requests_may_go_unanswered() const { return game.host_acknowledges_bare; }

    bool long_framed(const Machine &m) const
    {
        return std::find(long_framed_.begin(), long_framed_.end(), &m) != long_framed_.end();
    }

    // The physics of the machine's frame: each machine moves what was pushed
    // on it its own way (the machines' physics differ: the host's is the
    // one that counts), and brings it to rest. A machine whose frames are
    // long takes no step: what was woken there stays awake where it lies;
    // and so does, on every machine, what lies out of the room.
    void physics_step(const Machine &m)
    {
        std::vector<std::pair<const Mesh *, Vec3>> pushed;
        pushed.swap(pushed_);
        if (long_framed(m))
            return;
        wo_room_steps_taken++;
        const float reach = 0.3f + 0.2f * static_cast<float>(machine_number(m) % 3);
        for (int32_t i = 0; i < scene.second_count; i++) {
            PhysicsBody &b = wo_bodies[i];
            if (b.at_rest || !(m.host || b.local_motion >= 0.0f) || !in_the_room(b.position))
                continue;
            for (const auto &[mesh, way] : pushed)
                if (mesh == scene.second_set[i]) {
                    b.position.x = std::max(-6.0f, std::min(6.0f, b.position.x + way.x * reach));
                    b.position.z = std::max(-6.0f, std::min(6.0f, b.position.z + way.z * reach));
                    scene.second_set[i]->position = b.position;
                }
            b.at_rest = 1;
        }
    }
    int machine_number(const Machine &m) const
    {
        for (size_t k = 0; k < game.machines.size(); k++)
            if (game.machines[k].get() == &m)
                return static_cast<int>(k);
        return 0;
    }

    // A character pushes an object within its reach, as a step into it does:
    // at once here, and every other machine is told.
    void push_near(Machine &m, CharacterInstance *c)
    {
        const std::vector<int32_t> movable = near(c, 3.0f, [](const Mesh &o, int32_t i) {
            return mesh_kind_code(o.kind) <= WO_KIND_LOOSE && !(o.kind & WO_TAKEN) && wo_bodies[i].at_rest;
        });
        if (movable.empty())
            return;
        push(m, c->slot_index, one_of(movable));
    }
    void push(Machine &m, int32_t index, int32_t object)
    {
        game.on(m, [&] {
            const CharacterInstance *c = character_instances[index];
            const Vec3 at = wo_bodies[object].position, from = c->self.Coo;
            Vec3 d = {at.x - from.x, 0.0f, at.z - from.z};
            const float length = std::sqrt(d.x * d.x + d.z * d.z);
            d = length > 0.01f ? Vec3{d.x / length * 4.5f, -0.45f, d.z / length * 4.5f} : Vec3{4.5f, -0.45f, 0.0f};
            const float vector[3] = {d.x, d.y, d.z}, point[3] = {from.x, from.y - 1.3f, from.z};
            note(m.name + ": character " + std::to_string(index) + " pushes " + object_line(object));
            pushed_.push_back({scene.second_set[object], Vec3{d.x / 4.5f, 0.0f, d.z / 4.5f}});
            wo_apply_push_2(object, vector, point);
            if (world_send_hooks().connection_count() >= 2)
                world_send_hooks().send_instant_push_move(object, vector, point);
        });
    }

    // Every client's body lies where the host's does.
    static void compare_positions(const std::string &who, const std::vector<Vec3> &host, const std::vector<Vec3> &here,
                                  std::vector<std::string> *found)
    {
        for (size_t i = 0; i < host.size() && i < here.size(); i++) {
            const Vec3 &a = host[i], &b = here[i];
            if (distance(a, b) <= 0.01f)
                continue;
            char line[200];
            std::snprintf(line, sizeof line,
                          "%s: object %zu lies at (%.3f, %.3f, %.3f), on the host at (%.3f, %.3f, %.3f)", who.c_str(),
                          i, double(b.x), double(b.y), double(b.z), double(a.x), double(a.y), double(a.z));
            found->push_back(line);
        }
    }

    void send_turn(Machine &m)
    {
        if (!m.host && !m.joined)
            return;
        game.on(m, [&] {
            if (m.host) {
                if (game.host_acknowledges_bare)
                    game_machines::send_step_of_a_host_built_to_the_formats();
                else
                    netgame_send_step();
                return;
            }
            if (netgame_thread_mode.load() < 0 || !netgame_send_flag.load())
                return;
            if (netgame_send_step() || netgame_frame_count.load() >= NETGAME_GIVE_UP_FRAMES) {
                netgame_exchanges++;
                netgame_frame_count = 0;
                netgame_send_flag = 0;
            }
        });
    }

    // ---- Honest actions ----

    static float distance(Vec3 a, Vec3 b)
    {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // The objects within reach that match.
    std::vector<int32_t> near(const CharacterInstance *c, float reach, const std::function<bool(const Mesh &, int32_t)> &ok)
    {
        std::vector<int32_t> found;
        for (int32_t i = 0; i < scene.second_count; i++) {
            const Mesh *m = scene.second_set[i];
            if (m && ok(*m, i) && distance(wo_bodies[i].position, c->self.Coo) <= reach)
                found.push_back(i);
        }
        return found;
    }

    int32_t one_of(const std::vector<int32_t> &list) { return list[draws_.below(static_cast<int>(list.size()))]; }

    void act(Machine &m)
    {
        for (int32_t i = 0; i < character_count; i++) {
            CharacterInstance *c = character_instances[i];
            if (!c || !c->counted || c->self.Vie <= 0.0f)
                continue;
            act_for(m, c);
        }
    }

    void act_for(Machine &m, CharacterInstance *c)
    {
        const int roll = draws_.below(100);
        if (roll < 30) {
            // A few steps, staying in the room where everyone sees everyone.
            Vec3 &p = c->self.Coo;
            p.x = std::max(-5.0f, std::min(5.0f, p.x + (draws_.below(9) - 4) * 0.25f));
            p.z = std::max(-5.0f, std::min(5.0f, p.z + (draws_.below(9) - 4) * 0.25f));
        } else if (roll < 45 && pick_ups && (host_picks_up || !m.host)) {
            const std::vector<int32_t> items = near(c, 3.5f, [](const Mesh &o, int32_t i) {
                return (o.kind & WO_PICKABLE) && !(o.kind & WO_TAKEN) && wo_bodies[i].at_rest;
            });
            if (!items.empty()) {
                const int32_t i = one_of(items);
                note(m.name + ": character " + std::to_string(c->slot_index) + " picks up " + object_line(i));
                m.asked_to_pick_up = true;
                wo_ask_to_take(i, c);
            }
        } else if (roll < 52 && bubbles) {
            const std::vector<int32_t> bubbles = near(c, 1.5f, [](const Mesh &o, int32_t i) {
                return (o.kind & WO_BUBBLE) && o.class_id >= 0 && wo_bodies[i].at_rest;
            });
            if (!bubbles.empty()) {
                const int32_t i = one_of(bubbles);
                note(m.name + ": character " + std::to_string(c->slot_index) + " walks into " + object_line(i));
                CharacterInstance *was = current_character;
                current_character = c;
                wo_collect(i);
                current_character = was;
            }
        } else if (roll < 60 && breaks) {
            // A character stands outside the crate it strikes (a blow from
            // the crate's own centre would split it along no plane).
            const std::vector<int32_t> crates = near(c, 3.0f, [&](const Mesh &o, int32_t i) {
                return mesh_kind_code(o.kind) == WO_KIND_PLAIN && distance(wo_bodies[i].position, c->self.Coo) >= 0.5f;
            });
            if (!crates.empty() && world_request_reaches_host()) {
                const int32_t i = one_of(crates);
                note(m.name + ": character " + std::to_string(c->slot_index) + " strikes " + object_line(i));
                world_send_hooks().send_object_update(c->slot_index, i);
            }
        } else if (roll < 62 && deaths) {
            die(c->slot_index, m.name);
        } else if (roll < 70 && pushes) {
            push_near(m, c);
        }
    }

    // Character `index` of the machine does one thing, as its scripts would.
    void pick_up(Machine &m, int32_t index, int32_t object)
    {
        game.on(m, [&] {
            note(m.name + ": character " + std::to_string(index) + " picks up " + object_line(object));
            m.asked_to_pick_up = true;
            wo_ask_to_take(object, character_instances[index]);
        });
    }
    void strike(Machine &m, int32_t index, int32_t object)
    {
        game.on(m, [&] {
            note(m.name + ": character " + std::to_string(index) + " strikes " + object_line(object));
            if (world_request_reaches_host())
                world_send_hooks().send_object_update(index, object);
        });
    }
    void kill(Machine &m, int32_t index)
    {
        game.on(m, [&] { die(index, m.name); });
    }
    // Every message on the links delivered, in the links' order.
    void deliver_everything()
    {
        // Everything toward the host first, then each client's: a machine
        // plays once for all it receives.
        while (!game.links_empty()) {
            for (auto &m : game.machines)
                while (!m->to_host.empty())
                    game.deliver_to_host(*m);
            for (auto &m : game.machines)
                while (!m->from_host.empty())
                    game.deliver_from_host(*m);
        }
    }

    void die(int32_t index, const std::string &who)
    {
        CharacterInstance *c = index >= 0 && index < character_count ? character_instances[index] : nullptr;
        if (!c || c->self.Vie <= 0.0f)
            return;
        std::string counts;
        for (int k = 0; k < level_.item_types; k++)
            counts += " " + std::to_string(c->carried[k]);
        note(who + ": character " + std::to_string(index) + " dies carrying" + counts);
        c->self.Vie = 0.0f;
        c->self.State = CHAR_DEATH;
        char_drop_carried(c);
    }

    // ---- Release ----

    static void free_world()
    {
        netgame_state_reset();
        netgame_test_free_world_objects_keep_models();
        for (int32_t i = 0; i < character_count; i++) {
            char_free_instance(character_instances[i]);
            character_instances[i] = nullptr;
        }
        character_count = 0;
        current_character = nullptr;
        game_machines::give_back_character_copies();
        bubble_count = 0;
        wo_clear_dropped_marks();
    }

    void release()
    {
        for (auto &m : game.machines)
            game.on(*m, [&] { free_world(); });
        game.put_away();
    }

    static void compare(const std::string &what, const std::vector<std::string> &host,
                        const std::vector<std::string> &here, std::vector<std::string> *found)
    {
        if (host == here)
            return;
        std::string text = what + " differ from the host's:\n    host:";
        for (const std::string &line : host)
            text += " [" + line + "]";
        text += "\n    here:";
        for (const std::string &line : here)
            text += " [" + line + "]";
        found->push_back(text);
    }
};

} // namespace one_world
