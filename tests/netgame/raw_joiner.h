// A joiner that speaks the session frames and the game messages by hand over
// a socket of its own, for the netgame tests on loopback: it logs in, asks
// for the game (with the id alone, as a peer built to the message formats
// alone does, or saying that it registers where it is kept, as this engine's
// client does), reads its answer up to the end of the join, and registers a
// hero: where the end of the join keeps it, or, having said nothing, at the
// next index past every registration it was sent. It never waits: a test
// polls it between the host's frames, which a join may need.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/net_frame.h"
#include "net/net_session.h"
#include "netgame/netgame_messages.h"
#include "platform/winsock.h"
#include "tests/net/session_fixture.h"

namespace raw_joiner {

const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};

inline int32_t i32_at(const NetMessage &m, int offset)
{
    int32_t v = 0;
    if (m.length >= offset + 4)
        std::memcpy(&v, m.payload + offset, 4);
    return v;
}

struct RawJoiner {
    net_fixture::RawPeer raw;
    int32_t number = -1;            // its player number, as the host last told it
    bool says_where = false;        // its ask said that it registers where kept
    bool asked = false;
    bool joined = false;            // the end of the join has come
    int32_t past_registrations = 0; // the next index past every registration sent before it
    int32_t kept = -1;              // the index the end of the join keeps for it
    bool closed = false;            // the host closed the connection
    std::string unread;

    explicit RawJoiner(int port) : raw(port)
    {
        unsigned long on = 1;
        ioctlsocket(raw.socket, FIONBIO, &on);
        raw.send(NET_LOGIN);
    }

    // Takes the frames that have come, without waiting.
    void poll()
    {
        char chunk[4096];
        for (;;) {
            const int n = recv(raw.socket, chunk, sizeof chunk, 0);
            if (n > 0) {
                unread.append(chunk, static_cast<size_t>(n));
                continue;
            }
            closed = closed || n == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
            break;
        }
        NetMessage m;
        size_t used = 0;
        while (net_frame_decode(reinterpret_cast<const uint8_t *>(unread.data()), unread.size(), &m, &used) ==
               NET_FRAME_OK) {
            unread.erase(0, used);
            take(m);
        }
    }

    // Names itself once it has its number; asks for the game once, then.
    bool ask(bool says_where_it_registers)
    {
        poll();
        if (number < 0 || asked)
            return asked;
        char name[NET_TAG_SIZE] = "raw";
        raw.send(NET_GETSET_NAME, net_fixture::i32(number), name);
        says_where = says_where_it_registers;
        uint8_t wire[NETGAME_ASK_FOR_GAME_SIZE];
        const size_t length = says_where ? netgame_write_ask_for_game(wire) : netgame_write_id(CS_ID_NEW_PLAYER, wire);
        raw.send(NET_MSG, std::string(reinterpret_cast<char *>(wire), length), kGameTag);
        asked = true;
        return true;
    }

    // Where it registers its hero.
    int32_t index() const { return says_where ? kept : past_registrations; }

    void register_hero(const std::string &type_path)
    {
        RegistrationRecord r;
        r.character = static_cast<int16_t>(index());
        std::snprintf(r.path, sizeof r.path, "%s", type_path.c_str());
        uint8_t wire[NETGAME_REGISTRATION_SIZE];
        raw.send(NET_MSG, std::string(reinterpret_cast<char *>(wire), netgame_write_registration(r, wire)), kGameTag);
    }

private:
    void take(const NetMessage &m)
    {
        if (m.type == NET_GETSET_CONNECTION_NUMBER)
            number = i32_at(m, 0);
        if (m.type != NET_MSG || joined)
            return;
        const int32_t id = i32_at(m, 0);
        const bool registration = id == CS_ID_PLAYER_REGISTRATION || id == CS_ID_BOT_REGISTRATION;
        if (registration && m.length == static_cast<int>(NETGAME_REGISTRATION_SIZE)) {
            int16_t character;
            std::memcpy(&character, m.payload + 4, 2);
            past_registrations = std::max<int32_t>(past_registrations, character + 1);
        }
        if (id == CS_ID_ENDRECV_REGISTRATION) {
            joined = true;
            kept = m.length >= static_cast<int>(NETGAME_END_OF_JOIN_SIZE) ? i32_at(m, 8) : -1;
        }
    }
};

} // namespace raw_joiner
