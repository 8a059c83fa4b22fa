/*
 * Keeps one installed table of send hooks and falls back to an empty one, so callers can use
 * world_send_hooks without a null test.
 */
#include "world/world_network.h"

#include <atomic>

int32_t game_network_mode;

namespace {

int32_t no_players() { return 0; }
bool neither_side() { return false; }
void send_nothing(int32_t, int32_t) {}
bool ask_nothing(int32_t, int32_t) { return false; }
void send_nothing(int32_t, int32_t, const float *) {}
void send_nothing(int32_t, const float *, const float *) {}

// Nobody shares the snapshots of a single-player game: the lock is never
// contended.
std::recursive_mutex single_player_lock;

const WorldSendHooks single_player = {
    no_players,
    neither_side,
    neither_side,
    &single_player_lock,
    send_nothing,
    ask_nothing,
    send_nothing,
    send_nothing,
    send_nothing,
    send_nothing,
    send_nothing,
};

// Set when the network game starts and ends.
std::atomic<const WorldSendHooks *> installed{nullptr};

}  // namespace

// Only the pointer is stored, so the table must stay alive while it is installed.
void world_set_send_hooks(const WorldSendHooks *hooks) { installed = hooks; }

const WorldSendHooks &world_send_hooks()
{
    // Loaded once, so a removal between the test and the use cannot yield null.
    const WorldSendHooks *hooks = installed.load(std::memory_order_acquire);
    return hooks ? *hooks : single_player;
}

bool world_request_reaches_host()
{
    const WorldSendHooks &hooks = world_send_hooks();
    // A host with nobody joined passes; a client with a count of 1 does not.
    return hooks.is_server() || hooks.connection_count() > 1;
}
