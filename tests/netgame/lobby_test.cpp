// The lobby client: reading replies into slots, user lists and chat lines,
// the bounds on words and fields, refused injections, and the two threads
// against a small fake lobby server on loopback.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "netgame/lobby.h"

namespace {

// Each row gives a word and the three channels expected from its pairs of digits. In "f" the only
// digit is the high one of red, 15 * 16 = 240, and what is missing counts as 0.
TEST(Lobby, ColoursReadSmallHexDigitsOnly)
{
    struct {
        const char *word;
        int32_t r, g, b;
    } rows[] = {
        {"ff8000", 255, 128, 0},
        {"FF8000", 0, 128, 0},   // capitals read as 0
        {"0a0b0c", 10, 11, 12},
        {"f", 240, 0, 0},        // a short word stops at its end
        {"", 0, 0, 0},
    };
    for (auto row : rows) {
        // Starting at -1, which no row expects, shows up a channel that the parser leaves
        // unwritten.
        int32_t r = -1, g = -1, b = -1;
        lobby_parse_colour(row.word, &r, &g, &b);
        EXPECT_EQ(r, row.r) << row.word;
        EXPECT_EQ(g, row.g) << row.word;
        EXPECT_EQ(b, row.b) << row.word;
    }
}

TEST(Lobby, ReplySlotsAndWords)
{
    Lobby lobby;
    lobby_reset(&lobby);
    // OK_CMD is recognised but raises no slot's flag, unlike the unknown word further down, which
    // raises slot 0.
    lobby_process_reply(&lobby, "OK_CMD\tdone\n");
    for (const LobbyReplySlot &slot : lobby.replies)
        EXPECT_EQ(slot.flag, 0);

    lobby_process_reply(&lobby, "OK_LOGIN\twelcome\n");
    EXPECT_EQ(lobby.replies[3].flag, 1);
    // The slot keeps the whole reply, tabs and line end included, not just its first word.
    EXPECT_EQ(lobby.replies[3].text, "OK_LOGIN\twelcome\n");
    lobby_process_reply(&lobby, "SOMETHING_NEW\n");
    EXPECT_EQ(lobby.replies[0].flag, 1);

    std::string many;
    // Spaces part words as tabs do. Of w0 to w129 the first 100 are kept, so the last is w99 and
    // the other 30 are dropped.
    for (int i = 0; i < 130; i++)
        many += "w" + std::to_string(i) + " ";
    lobby_process_reply(&lobby, many.c_str());
    ASSERT_EQ(lobby.words.size(), 100u);
    EXPECT_EQ(lobby.words[99], "w99");

    // A word of 3000 characters is cut to 511, and the cut name still enters the list.
    std::string long_word(3000, 'n');
    lobby_process_reply(&lobby, ("PLA\troom\t" + long_word + "\n").c_str());
    LobbyUserList *room = lobby_userlist_find(&lobby, "room");
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->members.size(), 1u);
    EXPECT_EQ(room->members[0].size(), 511u);
}

TEST(Lobby, RepliesReachTheirListsAndChatLines)
{
    Lobby lobby;
    lobby_reset(&lobby);
    // The private message further down names no room, yet its line is expected in tavern's list.
    ASSERT_TRUE(lobby_send_command(&lobby, "/join", {"tavern"}, true));

    // One reply can hold several records: the names after OK_WHO run until the next keyword, here
    // ROO, which sets the room's value.
    lobby_process_reply(&lobby, "OK_WHO\ttavern\talice\tbob\tROO\ttavern\t7\n");
    LobbyUserList *tavern = lobby_userlist_find(&lobby, "tavern");
    ASSERT_NE(tavern, nullptr);
    EXPECT_EQ(tavern->members, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(tavern->value, 7);

    // Alice is already listed and is not added twice; carl goes to the end and bob is taken out,
    // leaving alice, carl.
    lobby_process_reply(&lobby, "PLA\ttavern\talice\tPLA\ttavern\tcarl\tLOGOUT\ttavern\tbob\n");
    EXPECT_EQ(tavern->members, (std::vector<std::string>{"alice", "carl"}));

    // The digit after the name adds a friend (1) or removes one (0), so dora comes and goes and
    // only eve stays.
    lobby_process_reply(&lobby, "FRI\tdora\t1\tFRI\teve\t1\tFRI\tdora\t0\n");
    LobbyUserList *friends = lobby_userlist_find(&lobby, "friends");
    ASSERT_NE(friends, nullptr);
    EXPECT_EQ(friends->members, (std::vector<std::string>{"eve"}));

    std::string long_text(400, 't');
    // A message's text runs over several words, joined again with single spaces, until the next
    // keyword. "friends" is a list's name but no keyword, so it stays in the text. The 400
    // characters of the second message are cut to 255.
    lobby_process_reply(&lobby, ("MSG\ttavern\talice\tff8000\thello there\tfriends\tMSG_PRI\tbob\t00ff00\t" +
                                 long_text + "\n")
                                    .c_str());
    const std::vector<LobbyChatLine> &lines = lobby.chat_lines[tavern->id];
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].sender, "alice");
    EXPECT_EQ(lines[0].text, "hello there friends");
    EXPECT_EQ(lines[0].red, 255);
    EXPECT_EQ(lines[0].green, 128);
    EXPECT_EQ(lines[1].sender, "bob");   // a private message lands in the current room
    EXPECT_EQ(lines[1].green, 255);
    EXPECT_EQ(lines[1].text.size(), 255u);

    // Every list gets the next id; lists beyond the chat lists get no lines.
    for (int i = 0; i < 100; i++)
        lobby_userlist_add(&lobby, ("r" + std::to_string(i)).c_str());
    LobbyUserList *last = lobby_userlist_find(&lobby, "r99");
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->id, LOBBY_CHAT_LISTS);
    // This list's id lies past the end of chat_lines, so the message must be dropped without
    // indexing there.
    lobby_process_reply(&lobby, "MSG\tr99\tx\tffffff\thi\n");
    EXPECT_EQ(lobby_userlist_find(&lobby, "r1")->id, lobby_userlist_find(&lobby, "r0")->id + 1);
}

TEST(Lobby, CommandsWithLineBreaksOrTabsInAFieldAreRefused)
{
    Lobby lobby;
    lobby_reset(&lobby);
    // Tabs part the fields and a line break ends a command, so the first entry would otherwise go
    // out as two commands, the second a /ban.
    const char *bad[] = {"bob\n/ban\talice", "a\tb", "x\r"};
    for (const char *field : bad)
        EXPECT_FALSE(lobby_send_command(&lobby, "/primsg", {"alice", field}, true)) << field;
    // A refused command leaves nothing in the queue, not even its valid first field.
    EXPECT_TRUE(lobby.commands.empty());
    ASSERT_TRUE(lobby_send_command(&lobby, "/partyend", {"mine", "toto"}, true));
    // The last argument decides whether a line end is added: with false the command is queued
    // bare.
    ASSERT_TRUE(lobby_send_command(&lobby, "/time", {}, false));
    ASSERT_EQ(lobby.commands.size(), 2u);
    EXPECT_EQ(lobby.commands[0], "/partyend\tmine\ttoto\n");
    EXPECT_EQ(lobby.commands[1], "/time");
}

TEST(Lobby, AFailedReceiveWritesNothingAndEndsTheThread)
{
    Lobby lobby;
    lobby_reset(&lobby);
    // With a known fill, even a single byte written after the failed receive, such as a
    // terminator, shows up below.
    std::memset(lobby.receive_buffer, 'x', sizeof lobby.receive_buffer);
    lobby.socket = INVALID_SOCKET;
    lobby_receive_thread(&lobby);
    EXPECT_EQ(lobby.receive_ended.load(), 1);
    EXPECT_TRUE(lobby.received.empty());
    for (char c : lobby.receive_buffer)
        ASSERT_EQ(c, 'x');
}

// A fake lobby server: takes one connection, reads the first command, answers
// with a user list and closes.
TEST(Lobby, ThreadsTalkToALoopbackServer)
{
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so the system picks a free one, which getsockname reads back for the
    // client.
    SOCKADDR_IN a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<const SOCKADDR *>(&a), sizeof a), 0);
    // Listening before any thread starts lets the client connect even if accept has not been
    // reached yet.
    ASSERT_EQ(listen(server, 1), 0);
    int length = sizeof a;
    ASSERT_EQ(getsockname(server, reinterpret_cast<SOCKADDR *>(&a), &length), 0);

    std::string first_command;
    std::thread fake([&] {
        SOCKET peer = accept(server, nullptr, nullptr);
        char buffer[256];
        // TCP may deliver the command in pieces, so reading goes on until its line end or until
        // the connection fails.
        while (first_command.find('\n') == std::string::npos) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            first_command.append(buffer, static_cast<size_t>(n));
        }
        const char reply[] = "OK_WHO\thall\tzed\tyan\n";
        // The string's terminating zero is not sent.
        send(peer, reply, sizeof reply - 1, 0);
        shutdown(peer, SD_BOTH);
        closesocket(peer);
    });

    Lobby lobby;
    lobby_reset(&lobby);
    lobby.port = ntohs(a.sin_port);
    lobby.who_countdown = LOBBY_WHO_COUNTDOWN;   // no user query in this test
    ASSERT_TRUE(lobby_connect(&lobby, INADDR_LOOPBACK));
    ASSERT_TRUE(lobby_send_command(&lobby, "/join", {"hall"}, true));
    std::thread receiver([&] { lobby_receive_thread(&lobby); });
    std::thread worker([&] { lobby_worker_thread(&lobby); });

    bool listed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listed && std::chrono::steady_clock::now() < end) {
        {
            // The worker and receive threads share these lists, so they are read under the lock,
            // which the inner block releases before the sleep.
            std::lock_guard<std::mutex> g(lobby.data_lock);
            LobbyUserList *hall = lobby_userlist_find(&lobby, "hall");
            listed = hall && hall->members.size() == 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joining the fake server first makes first_command complete, so it can be read below without
    // a lock.
    fake.join();
    receiver.join();   // the server closed: the receive thread ends by itself
    // Unlike the receiver, the worker is told to stop. The socket is closed only after both
    // threads have ended, so neither can still be using it.
    lobby.stop = 1;
    worker.join();
    lobby_close(&lobby);
    closesocket(server);

    EXPECT_TRUE(listed);
    EXPECT_EQ(first_command, "/join\thall\n");
    EXPECT_EQ(lobby.receive_ended.load(), 1);
}

} // namespace
