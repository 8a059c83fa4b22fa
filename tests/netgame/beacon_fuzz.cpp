// libFuzzer target for the LAN beacon's listener: any bytes are sent as one
// datagram over loopback to a listening beacon, which takes one step. An
// announcement (first byte 12, at most 4 bytes) must note the sender's
// address, a stop (first byte 2) must end the listener, and anything else
// (longer datagrams included) must leave it as it was. The seeds are the
// datagrams the announcer sends and the stop.
#include <poll.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "netgame/beacon.h"
#include "support/fuzz_seeds.h"

namespace {

BeaconRecord *listener = nullptr;
SOCKET sender = INVALID_SOCKET;
SOCKADDR_IN listener_address = {};

constexpr size_t LARGEST_DATAGRAM = 65507;

// What an announcer sends, caught on a socket of its own.
std::vector<uint8_t> announcement()
{
    BeaconRecord catcher, announcer;
    std::vector<uint8_t> bytes;
    if (!beacon_open_listener(&catcher, INADDR_LOOPBACK, 0))
        return bytes;
    if (beacon_open_announcer(&announcer, INADDR_LOOPBACK, beacon_listen_port(&catcher))) {
        beacon_send(&announcer, announcer.send_socket);
        pollfd ready = {static_cast<int>(catcher.listen_socket), POLLIN, 0};
        if (poll(&ready, 1, 1000) == 1 && beacon_receive(&catcher, catcher.listen_socket))
            bytes.assign(catcher.receive_buffer, catcher.receive_buffer + sizeof catcher.receive_buffer);
    }
    beacon_close(&announcer);
    beacon_close(&catcher);
    return bytes;
}

FuzzSeeds make_seeds() { return {announcement(), {BEACON_STOP}}; }

bool datagram_waits(int timeout_ms)
{
    pollfd ready = {static_cast<int>(listener->listen_socket), POLLIN, 0};
    return poll(&ready, 1, timeout_ms) == 1;
}

// Takes every datagram that waits; true when there was one. The port is on
// the machine's loopback, where other programs' datagrams may land too.
bool drain()
{
    bool any = false;
    static char buffer[LARGEST_DATAGRAM];
    while (datagram_waits(0)) {
        recvfrom(listener->listen_socket, buffer, sizeof buffer, 0, nullptr, nullptr);
        any = true;
    }
    return any;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    fuzz_seed_corpus(argc, argv, make_seeds);
    listener = new BeaconRecord();
    if (!beacon_open_listener(listener, INADDR_LOOPBACK, 0))
        std::abort();
    listener_address.sin_family = AF_INET;
    listener_address.sin_port = htons(beacon_listen_port(listener));
    listener_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sender == INVALID_SOCKET)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > LARGEST_DATAGRAM)
        return 0;
    beacon_reset(listener);
    listener->found = 0;
    listener->ended = 0;
    drain();
    if (sendto(sender, reinterpret_cast<const char *>(data), static_cast<int>(size), 0,
               reinterpret_cast<const SOCKADDR *>(&listener_address), sizeof listener_address) !=
            static_cast<int>(size) ||
        !datagram_waits(1000))
        std::abort();
    beacon_listen_once(listener);
    // A datagram left behind means another one came in around ours: which of
    // them the step read is not known, so the outcome is not checked.
    if (drain())
        return 0;

    const bool taken = size >= 1 && size <= sizeof listener->receive_buffer;
    const bool announced = taken && data[0] == BEACON_SERVER;
    const bool stopped = taken && data[0] == BEACON_STOP;
    if ((listener->found.load() == 1) != announced || (listener->ended.load() == 1) != stopped ||
        (listener->stop.load() == 1) != stopped)
        std::abort();
    if (announced && beacon_found_address(listener) != "127.0.0.1")
        std::abort();
    return 0;
}
