// Tests that need the network game to see a number of players in the session
// without a session: the senders read it through netgame_transport, and the
// world objects and the characters reach the senders through the send hooks
// that a running network game installs.
#pragma once
#include "netgame/netgame_senders.h"

inline int &netgame_test_player_count()
{
    static int players = 0;
    return players;
}

// The senders now see `players` players, and from one player on the world
// sends through them as in a running network game (with none, as in a
// single-player game). Nothing is connected, so whatever they send to the
// session goes nowhere; what they keep in lists stays.
inline void netgame_test_set_players(int players)
{
    netgame_test_player_count() = players;
    netgame_transport = netgame_session_transport();
    netgame_transport.player_count = [] { return netgame_test_player_count(); };
    if (players > 0)
        netgame_install_world_hooks();
    else
        netgame_remove_world_hooks();
}
