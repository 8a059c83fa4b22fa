// The message session on loopback: messages per second from a host to seven
// clients, and the round trip of one message, each beside plain blocking TCP
// doing the same work (the same frames to seven readers; a frame echoed back).
// Every hop of the session goes through its threads: the session thread of
// the sender, a receive thread and the session thread of the receiver.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "platform/winsock.h"

namespace {

// Slot 0 of the arrays below is the host and 1 to 7 are the clients, hence the + 1 in their sizes.
// A larger count also needs more entries in counters, or its tail would be null.
constexpr int kClients = 7;
constexpr int kPayload = 200;
constexpr int kBurst = 500;   // messages per iteration of the throughput run

// Raised by the handlers on the receiving side's threads while the benchmark thread polls them.
// They are never set back to zero, so a run measures the rise from a value it read beforehand.
std::atomic<int> delivered[kClients + 1];
std::atomic<int> echoes{0};
// The handlers get only the delivery, so the session to answer through is kept here.
// BM_SessionRoundTrip sets it before its first request, and it is of use only while that run's
// Sessions lives.
NetSession *echo_host = nullptr;

// One instantiation per session: the delivery is ignored, so the slot to count in has to be part
// of the function itself.
template <int N>
uint8_t count_message(NetDelivery *)
{
    delivered[N]++;
    return 1;
}

const NetMessageHandler counters[kClients + 1] = {count_message<0>, count_message<1>, count_message<2>,
                                                  count_message<3>, count_message<4>, count_message<5>,
                                                  count_message<6>, count_message<7>};

uint8_t echo_back(NetDelivery *d)
{
    net_send_to(echo_host, d->sender, d->payload, d->tag, d->length);
    return 1;
}

uint8_t count_echo(NetDelivery *)
{
    echoes++;
    return 1;
}

// The three sends leave from a single handler call, so none of them waits for the requester.
uint8_t answer_three(NetDelivery *d)
{
    for (int i = 0; i < 3; i++)
        net_send_to(echo_host, d->sender, d->payload, d->tag, d->length);
    return 1;
}

// Polls up to 20,000,000 times, a bound on tries and not on time; Sleep(0) gives up the time slice
// without a fixed delay. The predicate is evaluated once more after it first holds, so it must
// stay true and bear repetition: start calls net_set_name at least twice per client.
bool wait_for(const std::function<bool()> &done)
{
    for (int i = 0; i < 20000000 && !done(); i++)
        Sleep(0);
    return done();
}

struct Sessions {
    // Held by pointer so that a session keeps its address when the vector grows; start holds h
    // across the later calls of add.
    std::vector<std::unique_ptr<NetSession>> all;

    NetSession *add(NetMessageHandler handler, int port)
    {
        all.emplace_back(new NetSession);
        NetSession *s = all.back().get();
        // The reset comes first so that it cannot undo the address, port and handler set after it.
        net_session_reset(s);
        s->listen_host = "127.0.0.1";
        s->port = port;
        s->on_message = handler;
        return s;
    }
    // A host and clients, every client numbered.
    bool start(int clients, NetMessageHandler host_handler, NetMessageHandler client_handler)
    {
        // The host is added with port 0 and started first; the clients then take the port to dial
        // from h->port.
        NetSession *h = add(host_handler, 0);
        if (!net_session_start(h, nullptr))
            return false;
        for (int i = 1; i <= clients; i++) {
            // Counting from 1 keeps i equal to the client's index in all, so all[i] counts in
            // delivered[i]. Each client must have its name accepted before the next one is added.
            NetSession *c = add(client_handler ? client_handler : counters[i], h->port);
            if (!net_session_start(c, "127.0.0.1") || !wait_for([&] { return net_set_name(c, "bench"); }))
                return false;
        }
        // The host counts as a player too: with seven clients the wait ends at 8.
        return wait_for([&] { return h->player_count == clients + 1; });
    }
    // Runs before the vector frees the sessions, and also after a failed start, when all holds
    // just those added so far. The host, added first, is shut down first.
    ~Sessions()
    {
        for (auto &s : all)
            net_shutdown(s.get());
    }
};

void BM_SessionHostToSevenClients(benchmark::State &state)
{
    Sessions sessions;
    if (!sessions.start(kClients, counters[0], nullptr)) {
        state.SkipWithError("the session did not start");
        return;
    }
    NetSession *host = sessions.all[0].get();
    char data[kPayload] = {};
    for (auto _ : state) {
        // With delivered[i] at 1000 here, client i is done at 1500. The wait below covers all the
        // clients, so no message of one burst is left to count towards the next.
        int before[kClients + 1];
        for (int i = 1; i <= kClients; i++)
            before[i] = delivered[i];
        for (int m = 0; m < kBurst; m++)
            net_broadcast(host, data, nullptr, kPayload);
        if (!wait_for([&] {
                for (int i = 1; i <= kClients; i++)
                    if (delivered[i] - before[i] < kBurst)
                        return false;
                return true;
            })) {
            state.SkipWithError("messages were lost");
            return;
        }
    }
    // Deliveries are counted, not broadcasts: 500 messages to 7 clients make 3,500 items an
    // iteration.
    state.SetItemsProcessed(state.iterations() * kBurst * kClients);
}
// Much of the work runs on other threads, which the benchmark thread's CPU time would miss, so
// wall time is used.
BENCHMARK(BM_SessionHostToSevenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// A request answered by one message (an echo) or by three (the lock step's
// shape: the answers leave back to back, before the requester says anything).
void BM_SessionRoundTrip(benchmark::State &state)
{
    // The value 1 picks echo_back and any other picks answer_three, which sends exactly three; an
    // argument other than 1 or 3 would not match the wait below.
    const int answers = static_cast<int>(state.range(0));
    Sessions sessions;
    if (!sessions.start(1, answers == 1 ? echo_back : answer_three, count_echo)) {
        state.SkipWithError("the session did not start");
        return;
    }
    echo_host = sessions.all[0].get();
    NetSession *client = sessions.all[1].get();
    char data[kPayload] = {1};
    for (auto _ : state) {
        const int before = echoes;
        net_send_to(client, 0, data, nullptr, kPayload);
        // With three answers and echoes at 30 before the request, the wait ends at 33.
        if (!wait_for([&] { return echoes >= before + answers; })) {
            state.SkipWithError("no answer");
            return;
        }
    }
}
BENCHMARK(BM_SessionRoundTrip)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Plain blocking TCP doing the same work ----

struct TcpPair {
    SOCKET a = INVALID_SOCKET;
    SOCKET b = INVALID_SOCKET;
};

// The zeroed port lets bind choose a free one, and getsockname reads it back for connect. One
// thread can do both ends because the listen backlog completes the connection before accept is
// called.
TcpPair tcp_pair()
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(listener, reinterpret_cast<SOCKADDR *>(&address), sizeof address);
    listen(listener, 1);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<SOCKADDR *>(&address), &length);
    TcpPair p;
    p.a = socket(AF_INET, SOCK_STREAM, 0);
    connect(p.a, reinterpret_cast<SOCKADDR *>(&address), sizeof address);
    p.b = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return p;
}

// TCP keeps no message borders, so recv may hand over part of a frame; the loop gathers the rest.
// A closed connection (0) or an error (negative) gives false.
bool read_exactly(SOCKET s, char *out, int n)
{
    for (int got = 0; got < n;) {
        int r = recv(s, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

constexpr int kFrame = NET_FRAME_HEADER + kPayload;

// The socket and the echo flag are set before the thread starts. Each Reader lives on the heap,
// since its thread keeps the pointer and atomics cannot be moved when a vector grows.
struct Reader {
    SOCKET s;
    std::atomic<int> frames{0};
    std::atomic<bool> echo{false};
};

DWORD WINAPI read_frames(LPVOID param)
{
    Reader *r = static_cast<Reader *>(param);
    char frame[kFrame];
    // The loop ends when a read fails, which is how ~TcpReaders stops the thread.
    while (read_exactly(r->s, frame, kFrame)) {
        if (r->echo && send(r->s, frame, kFrame, 0) != kFrame)
            break;
        r->frames++;
    }
    return 0;
}

struct TcpReaders {
    std::vector<TcpPair> pairs;
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<HANDLE> threads;

    TcpReaders(int count, bool echo)
    {
        for (int i = 0; i < count; i++) {
            pairs.push_back(tcp_pair());
            readers.emplace_back(new Reader);
            readers.back()->s = pairs.back().b;
            readers.back()->echo = echo;
            threads.push_back(CreateThread(nullptr, 0, read_frames, readers.back().get(), 0, nullptr));
        }
    }
    // The shutdown wakes a reader blocked in recv; the sockets are closed after the waits so that
    // a handle is not closed under a thread still reading from it.
    ~TcpReaders()
    {
        for (TcpPair &p : pairs)
            shutdown(p.b, SD_BOTH);
        for (HANDLE t : threads) {
            WaitForSingleObject(t, 10000);
            CloseHandle(t);
        }
        for (TcpPair &p : pairs) {
            closesocket(p.a);
            closesocket(p.b);
        }
    }
};

void BM_TcpOneToSevenReaders(benchmark::State &state)
{
    TcpReaders tcp(kClients, false);
    char frame[kFrame] = {};
    for (auto _ : state) {
        // No slot for a host here: index i is the reader at the far end of pairs[i].
        int before[kClients];
        for (int i = 0; i < kClients; i++)
            before[i] = tcp.readers[i]->frames;
        for (int m = 0; m < kBurst; m++)
            for (int i = 0; i < kClients; i++)
                send(tcp.pairs[i].a, frame, kFrame, 0);
        if (!wait_for([&] {
                for (int i = 0; i < kClients; i++)
                    if (tcp.readers[i]->frames - before[i] < kBurst)
                        return false;
                return true;
            })) {
            state.SkipWithError("frames were lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst * kClients);
}
BENCHMARK(BM_TcpOneToSevenReaders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpEchoRoundTrip(benchmark::State &state)
{
    TcpReaders tcp(1, true);
    char frame[kFrame] = {1};
    char back[kFrame];
    for (auto _ : state) {
        send(tcp.pairs[0].a, frame, kFrame, 0);
        // The echo comes back on the same socket, so this thread reads it itself and no counter is
        // polled.
        if (!read_exactly(tcp.pairs[0].a, back, kFrame) || std::memcmp(back, frame, kFrame) != 0) {
            state.SkipWithError("the echo differs");
            return;
        }
    }
}
BENCHMARK(BM_TcpEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
