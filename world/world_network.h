// What the world objects and the characters know of a network game: its mode,
// which the game flow sets before a level, and the send hooks through which
// they tell the other players what they changed. The network game installs
// the hooks when it starts and removes them when it ends (netgame_start,
// netgame_shutdown), the way the renderer installs the effect layer
// (effects/fx_effect.h); a single-player game runs with the empty hooks, so
// that nothing is sent and the process is neither server nor client.
#pragma once
#include <cstdint>
#include <mutex>

// 0 in a single-player game; 1 on the host and -1 on a client of a network game.
extern int32_t game_network_mode;

struct WorldSendHooks {
    // Players in the session; the world sends nothing below two.
    int32_t (*connection_count)();
    // Which side of the game this process plays.
    bool (*is_server)();
    bool (*is_client)();
    // The re-entrant lock of what the session thread shares with the main
    // thread (the snapshot copies of the bodies).
    std::recursive_mutex *lock;
    // A break of world object `object` by a character (-1 none).
    void (*send_object_update)(int32_t character, int32_t object);
    // A request that the character take world object `object` (a pick-up, or
    // a bubble's collection): sent now, or kept until no request of this
    // machine that is still waiting may change the object's slot. False when
    // it cannot be asked now (nothing was sent or kept).
    bool (*ask_to_take)(int32_t character, int32_t object);
    // A character's push of an object (a client asks the server).
    void (*send_pushmove)(int32_t character, int32_t object, const float vector[3]);
    // A fireball and a thunderbolt cast by a character.
    void (*send_update_fireballs)(int32_t caster, const float start[3], const float direction[3]);
    void (*send_update_thunders)(int32_t caster, const float start[3], const float end[3]);
    // A push given to an object at once on every machine: the push vector and
    // the point it is given at.
    void (*send_instant_push_move)(int32_t object, const float first[3], const float second[3]);
    // A drop of everything a character carries: to one player, or with a
    // negative player to every client.
    void (*send_add_woa_from_bot)(int32_t character, int32_t player);
};

// Whether a request that this machine makes of the host (a break, a pick-up)
// reaches it: the host's own go into its own event list, whoever has joined
// its game; a client's go to the host while it is connected to it (two
// players or more).
bool world_request_reaches_host();

// Installs the hooks (null removes them).
void world_set_send_hooks(const WorldSendHooks *hooks);
// The hooks in force: the network game's while it runs, else the empty table
// of a single-player game, which sends nothing, counts no players and plays
// neither side.
const WorldSendHooks &world_send_hooks();
