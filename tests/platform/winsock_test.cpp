// The socket layer on loopback: dead peers, whole sends, waking a blocked
// receive, bounded connects, and the address calls.
#include "platform/winsock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Takes the port in host order and stores it in network order. Port 0 asks the system to choose a
// free one when binding.
SOCKADDR_IN loopback(uint16_t port)
{
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

// The pointer refers to the caller's object, which must outlive the call it is passed to.
const SOCKADDR *as_address(const SOCKADDR_IN &a)
{
    return reinterpret_cast<const SOCKADDR *>(&a);
}

// A listener on 127.0.0.1 at a free port.
struct Listener {
    SOCKET socket = INVALID_SOCKET;
    // In host order, ready to be given to loopback() or connect_to().
    uint16_t port = 0;

    // Binds to port 0 and then asks getsockname which port was chosen, so tests do not collide on
    // a fixed number. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor.
    explicit Listener(int backlog = 5)
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a = loopback(0);
        EXPECT_EQ(bind(socket, as_address(a), sizeof a), 0);
        EXPECT_EQ(listen(socket, backlog), 0);
        SOCKADDR_IN bound;
        int length = sizeof bound;
        EXPECT_EQ(getsockname(socket, reinterpret_cast<SOCKADDR *>(&bound), &length), 0);
        port = ntohs(bound.sin_port);
    }
    ~Listener() { closesocket(socket); }
};

// On success the caller owns the socket. On failure it is closed here, so INVALID_SOCKET leaves
// nothing to clean up.
SOCKET connect_to(uint16_t port)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a = loopback(port);
    if (connect(s, as_address(a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A connected pair of sockets over loopback.
struct Pair {
    // Declared as a member so that it is listening before the constructor body connects, and
    // closed after both ends.
    Listener listener;
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

    Pair()
    {
        // Connecting before accepting on one thread does not deadlock: the system completes the
        // handshake through the listen queue.
        client = connect_to(listener.port);
        EXPECT_NE(client, INVALID_SOCKET);
        server = accept(listener.socket, nullptr, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
    }
    ~Pair()
    {
        // A test that closes an end itself must set it to INVALID_SOCKET, or it would be closed a
        // second time here.
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != INVALID_SOCKET) closesocket(server);
    }
};

// Receives exactly n bytes (blocking); false when the stream ends first.
bool receive_exactly(SOCKET s, char *out, int n)
{
    int got = 0;
    while (got < n) {
        // A stream keeps no message borders, so one recv may return fewer bytes than asked for;
        // the loop asks for the rest.
        int r = recv(s, out + got, n - got, 0);
        // Zero is the end of the stream and a negative result an error; both mean that n bytes
        // will not come.
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

TEST(Winsock, StartupOffersVersionOneOne) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACancelBlockingCall(), 0);
}

TEST(Winsock, AddressCalls) {
    // Expects swapped bytes, which holds on a little-endian host.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
    const uint32_t local = inet_addr("127.0.0.1");
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&local);
    // The address is kept in network order, so 127 is the first byte in memory whatever the host
    // order.
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[3], 1);
    // The broadcast address has all bits set, the same value as INADDR_NONE, so the result cannot
    // be told from a failure.
    EXPECT_EQ(inet_addr("255.255.255.255"), INADDR_NONE);
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);

    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOA *found = nullptr;
    ASSERT_EQ(getaddrinfo("localhost", nullptr, &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    SOCKADDR_IN a;
    // Copies the address out before the list is freed.
    std::memcpy(&a, found->ai_addr, sizeof a);
    EXPECT_EQ(a.sin_family, AF_INET);
    // Only the first byte is compared, which accepts the whole 127.x.x.x loopback range.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&a.sin_addr.s_addr)[0], 127);
    freeaddrinfo(found);
    // The .invalid domain is reserved and does not resolve. found still holds the freed list's
    // address here, so the call itself must set it to null.
    EXPECT_NE(getaddrinfo("no-such-host.invalid", nullptr, &hints, &found), 0);
    EXPECT_EQ(found, nullptr);

    char name[512];
    EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
    EXPECT_GT(std::strlen(name), 0u);
}

TEST(Winsock, OperationsOnAnInvalidSocketFail) {
    char byte = 0;
    EXPECT_EQ(send(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(recv(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    // 99 stands for an address family that cannot be opened; the call has to report that with
    // INVALID_SOCKET.
    EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
}

TEST(Winsock, NonBlockingListenerHasNothingToAccept) {
    Listener l;
    unsigned long on = 1;
    ASSERT_EQ(ioctlsocket(l.socket, FIONBIO, &on), 0);
    EXPECT_EQ(accept(l.socket, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // A pending connection is taken, and the accepted socket blocks.
    SOCKET c = connect_to(l.port);
    ASSERT_NE(c, INVALID_SOCKET);
    SOCKET s = INVALID_SOCKET;
    // The listener is still non-blocking, so accept is polled: up to 5000 tries with a 1 ms sleep,
    // about five seconds or more before giving up.
    for (int i = 0; i < 5000 && s == INVALID_SOCKET; i++) {
        s = accept(l.socket, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            Sleep(1);
    }
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(send(c, "ab", 2, 0), 2);
    char in[2];
    // Works as a check of blocking mode too: on a non-blocking socket, recv could fail before the
    // bytes arrive and end the read early.
    EXPECT_TRUE(receive_exactly(s, in, 2));
    EXPECT_EQ(std::memcmp(in, "ab", 2), 0);
    closesocket(s);
    closesocket(c);
}

TEST(Winsock, PeekLeavesTheBytesForTheRead) {
    Pair p;
    ASSERT_EQ(send(p.client, "xyz", 3, 0), 3);
    char in[3] = {};
    int peeked = 0;
    // A peek may see only the first byte at first. Since it consumes nothing, repeating it starts
    // at x again until two bytes are there.
    while (peeked < 2) {
        peeked = recv(p.server, in, 2, MSG_PEEK);
        ASSERT_GT(peeked, 0);
    }
    // Asks for all three bytes: had the peeks removed any, this read would lack them.
    EXPECT_TRUE(receive_exactly(p.server, in, 3));
    EXPECT_EQ(std::memcmp(in, "xyz", 3), 0);
}

TEST(Winsock, AStreamTakesTheNoDelayOptionAtTheTcpLevelOnly) {
    Pair p;
    int on = 1;
    const char *value = reinterpret_cast<const char *>(&on);
    EXPECT_EQ(setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, value, sizeof on), 0);
    // An option number has a meaning only within its level, so TCP_NODELAY at the socket level
    // must be refused and not passed on to TCP.
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, TCP_NODELAY, value, sizeof on), SOCKET_ERROR);
    EXPECT_EQ(setsockopt(p.client, IPPROTO_TCP, 0x1234, value, sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // The refused options must leave the connection usable.
    ASSERT_EQ(send(p.client, "abc", 3, 0), 3);
    char in[3] = {};
    EXPECT_TRUE(receive_exactly(p.server, in, 3));
}

TEST(Winsock, SendToAClosedPeerFailsWithoutEndingTheProcess) {
    Pair p;
    closesocket(p.server);
    p.server = INVALID_SOCKET;
    // The first sends may still be taken; the reset makes a later one fail
    // (and would have raised SIGPIPE, which ends a process by default).
    const char block[256] = {};
    int result = 0;
    // Sleeping between sends gives the peer's reset time to arrive; the limit keeps the test
    // finite if no send ever fails.
    for (int i = 0; i < 10000 && result != SOCKET_ERROR; i++) {
        result = send(p.client, block, sizeof block, 0);
        if (result != SOCKET_ERROR)
            Sleep(1);
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // The whole-buffer send must fail on the dead connection as well, not wait out its 1000 ms.
    EXPECT_EQ(winsock_send_whole(p.client, block, sizeof block, 1000), SOCKET_ERROR);
}

TEST(Winsock, WholeFramesReachASlowReaderInOrder) {
    Pair p;
    constexpr int kFrame = 492;
    constexpr int kFrames = 6000;   // about 3 MB: more than the buffers hold
    std::atomic<int> bad{0};
    // Tells the sender that the reader has stopped, so it does not keep retrying into a stream
    // that nobody empties.
    std::atomic<bool> reader_done{false};
    struct Reader {
        SOCKET s;
        std::atomic<int> *bad;
        std::atomic<bool> *done;
    } reader{p.server, &bad, &reader_done};
    // The lambda captures nothing, as a thread function requires, so its state comes through the
    // pointer. reader lives on this stack and has to outlast the thread.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            Reader *r = static_cast<Reader *>(param);
            // Reads in small pieces, so the sender keeps running into a full
            // stream and writes frames in parts.
            char frame[kFrame];
            for (int f = 0; f < kFrames; f++) {
                int got = 0;
                while (got < kFrame) {
                    // Never asks past the current frame: 492 is 70 pieces of 7 and a last one of
                    // 2.
                    int n = recv(r->s, frame + got, std::min(7, kFrame - got), 0);
                    if (n <= 0) {
                        r->bad->fetch_add(1);
                        r->done->store(true);
                        return 0;
                    }
                    got += n;
                }
                for (int i = 0; i < kFrame; i++)
                    if (static_cast<uint8_t>(frame[i]) != static_cast<uint8_t>(f * 7 + i)) {
                        // Counts a frame once, at its first wrong byte. The expected byte is f * 7
                        // + i modulo 256, so frame 40 starts with 280 - 256 = 24. A lost, repeated
                        // or shifted frame shows up because neighbouring frames differ by 7 at
                        // each position.
                        r->bad->fetch_add(1);
                        break;
                    }
            }
            r->done->store(true);
            return 0;
        },
        &reader, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    char frame[kFrame];
    for (int f = 0; f < kFrames; f++) {
        for (int i = 0; i < kFrame; i++)
            frame[i] = static_cast<char>(f * 7 + i);
        int r;
        // WSAEWOULDBLOCK means that nothing of the frame went out, so it can be sent again from
        // its start without repeating bytes. Other errors leave the loop and fail the check below
        // it.
        while ((r = winsock_send_whole(p.client, frame, kFrame, 30000)) == SOCKET_ERROR &&
               WSAGetLastError() == WSAEWOULDBLOCK) {
            Sleep(0);
            // With the reader gone the stream would stay full and the retry would not end.
            ASSERT_FALSE(reader_done.load());
        }
        ASSERT_EQ(r, kFrame) << "error " << WSAGetLastError();
    }
    // The reader must have finished before bad is judged, since frames may still be in the buffers
    // when the last send returns.
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(bad.load(), 0);
}

TEST(Winsock, SendWholeToAStreamNobodyReads) {
    Pair p;
    // Nobody reads: the stream fills. A buffer that went out in part gives up
    // after its bound; once the stream takes nothing, nothing is sent.
    const char block[100] = {};
    int error = 0;
    // A timeout is passed over, and the loop goes on until a send finds the stream completely
    // full. 200000 blocks of 100 bytes, 20 MB, bound the test.
    for (int i = 0; i < 200000 && error != WSAEWOULDBLOCK; i++) {
        if (winsock_send_whole(p.client, block, sizeof block, 20) == SOCKET_ERROR) {
            error = WSAGetLastError();
            // The two errors differ for the caller: after WSAETIMEDOUT part of the block may be in
            // the stream, after WSAEWOULDBLOCK none of it is.
            ASSERT_TRUE(error == WSAEWOULDBLOCK || error == WSAETIMEDOUT) << error;
        }
    }
    EXPECT_EQ(error, WSAEWOULDBLOCK);
}

TEST(Winsock, SendNowTakesWhatTheStreamTakesAndNeverWaits) {
    Pair p;
    // Nobody reads: the stream fills and then takes nothing, without a wait.
    const char block[700] = {};
    // last starts at -1 because 0 is the stop condition, a stream that takes nothing. total adds
    // up partial sends too, and at most 200000 * 700 = 140000000 fits an int.
    int total = 0, last = -1;
    for (int i = 0; i < 200000 && last != 0; i++) {
        last = winsock_send_now(p.client, block, sizeof block);
        ASSERT_GE(last, 0) << WSAGetLastError();
        total += last;
    }
    EXPECT_EQ(last, 0);
    // Everything it said it sent arrives.
    std::vector<char> in(static_cast<size_t>(total));
    // One thread can send first and read later because the bytes wait in the system's buffers.
    // This also empties the stream for the sends below.
    EXPECT_TRUE(receive_exactly(p.server, in.data(), total));
    EXPECT_EQ(winsock_send_now(INVALID_SOCKET, block, 1), SOCKET_ERROR);

    // Bytes held back for more go with the send that has none.
    EXPECT_EQ(winsock_send_now(p.client, "ab", 2, true), 2);
    EXPECT_EQ(winsock_send_now(p.client, "c", 1, false), 1);
    char abc[3] = {};
    EXPECT_TRUE(receive_exactly(p.server, abc, 3));
    EXPECT_EQ(std::memcmp(abc, "abc", 3), 0);
}

TEST(Winsock, ShutdownWakesAThreadBlockedInRecv) {
    Pair p;
    struct Waiter {
        SOCKET s;
        std::atomic<int> result{-99};
    } waiter{p.server, {}};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            Waiter *w = static_cast<Waiter *>(param);
            char byte;
            w->result = recv(w->s, &byte, 1, MSG_PEEK);
            return 0;
        },
        &waiter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The timeout is the expected result: without it the shutdown might come before recv had
    // started to wait, and nothing would be woken.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);   // it does wait
    // Shuts the stream down but keeps the socket open, so the waiting thread still holds a valid
    // handle. Pair closes it later.
    ASSERT_EQ(shutdown(p.server, SD_BOTH), 0);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(waiter.result.load(), 0);
}

TEST(Winsock, ConnectToAClosedPortIsRefused) {
    uint16_t port;
    {
        // Lets the system choose a free port and closes the listener at the end of the block,
        // which leaves a port number with nobody listening.
        Listener l;
        port = l.port;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a = loopback(port);
    EXPECT_EQ(connect(s, as_address(a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
}

TEST(Winsock, ConnectToAFullBacklogGivesUpAfterItsBound) {
    // The bound is shared by later connects, so it is saved here and restored before the final
    // check.
    const DWORD saved = winsock_connect_timeout_ms();
    winsock_set_connect_timeout_ms(300);
    Listener l(0);
    // Nobody accepts: the queue fills, and a later connect hears nothing back.
    std::vector<SOCKET> taken;
    int error = 0;
    // Early connects succeed while the queue has room; the first failure ends the loop, and 64
    // tries bound it.
    for (int i = 0; i < 64 && error == 0; i++) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a = loopback(l.port);
        if (connect(s, as_address(a), sizeof a) != 0)
            error = WSAGetLastError();
        // The failed socket is stored as well, so the cleanup below closes every one that was
        // opened.
        taken.push_back(s);
    }
    winsock_set_connect_timeout_ms(saved);
    for (SOCKET s : taken)
        closesocket(s);
    // The error must be a timeout, not a refusal: the port does have a listener, but its queue is
    // full.
    EXPECT_EQ(error, WSAETIMEDOUT);
}

} // namespace

namespace {

TEST(Winsock, DatagramsCarryTheSendersAddress) {
    SOCKET listener = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(listener, INVALID_SOCKET);
    int on = 1;
    EXPECT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on), 0);
    // An unknown option must be reported as an error, not quietly accepted.
    EXPECT_EQ(setsockopt(sender, SOL_SOCKET, 0x1234, reinterpret_cast<const char *>(&on), sizeof on), SOCKET_ERROR);
    SOCKADDR_IN a = loopback(0);
    ASSERT_EQ(bind(listener, as_address(a), sizeof a), 0);
    int length = sizeof a;
    // Replaces port 0 in a with the port that was really bound, which makes a the destination for
    // sendto.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<SOCKADDR *>(&a), &length), 0);
    SOCKADDR_IN from_bind = loopback(0);
    // Binding the sender explicitly fixes its port before the datagram goes out, so there is a
    // known address to compare with.
    ASSERT_EQ(bind(sender, as_address(from_bind), sizeof from_bind), 0);
    SOCKADDR_IN sender_address;
    // getsockname reads length as the buffer size and writes the used size back, so it is set
    // again before each use.
    length = sizeof sender_address;
    ASSERT_EQ(getsockname(sender, reinterpret_cast<SOCKADDR *>(&sender_address), &length), 0);

    EXPECT_FALSE(winsock_wait_readable(listener, 10));   // nothing sent yet
    const char datagram[4] = {12, 0, 0, 0};
    ASSERT_EQ(sendto(sender, datagram, 4, 0, as_address(a), sizeof a), 4);
    // The long bound is only for a slow machine; the earlier 10 ms wait had to run out because
    // nothing had been sent.
    EXPECT_TRUE(winsock_wait_readable(listener, 20000));
    char in[4] = {};
    SOCKADDR_IN from;
    int from_length = sizeof from;
    ASSERT_EQ(recvfrom(listener, in, 4, 0, reinterpret_cast<SOCKADDR *>(&from), &from_length), 4);
    EXPECT_EQ(in[0], 12);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // Both ports are in network order, so they compare without conversion.
    EXPECT_EQ(from.sin_port, sender_address.sin_port);
    closesocket(sender);
    closesocket(listener);
}

} // namespace
