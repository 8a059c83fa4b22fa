// The LAN beacon: a UDP announcer that sends a 4-byte datagram every three
// seconds, and a listener that notes the address of a machine announcing a
// game (first byte 12) or stops when told to (first byte 2). The game never
// starts it. The port and destination are the caller's: by default the IPv4
// broadcast address on BEACON_DEFAULT_PORT.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/winsock.h"

constexpr uint16_t BEACON_DEFAULT_PORT = 6667;
constexpr uint8_t BEACON_SERVER = 12;
constexpr uint8_t BEACON_STOP = 2;
constexpr DWORD BEACON_ANNOUNCE_INTERVAL_MS = 3000;
constexpr DWORD BEACON_LISTEN_PAUSE_MS = 20;

struct BeaconRecord {
    int32_t role = 0;   // 1 announces, anything else listens
    SOCKET send_socket = INVALID_SOCKET;
    SOCKADDR_IN destination = {};
    uint8_t datagram[4] = {BEACON_SERVER, 0, 0, 0};
    SOCKET listen_socket = INVALID_SOCKET;
    uint8_t receive_buffer[4] = {};
    SOCKADDR_IN sender = {};
    std::mutex found_lock;   // guards found_address
    char found_address[32] = {};
    std::atomic<int32_t> found{0};
    std::atomic<int32_t> ended{0};
    std::atomic<int32_t> stop{0};
};

// Clears the stop flag, the found address and the session's second error word.
void beacon_reset(BeaconRecord *record);

// Opens the announcing socket towards (destination, port); broadcast is
// allowed on it. False with net_error_2 set when the socket cannot be made.
bool beacon_open_announcer(BeaconRecord *record, uint32_t destination_host_order, uint16_t port);
// Opens the listening socket bound to (address, port); port 0 takes a free
// one, read back with beacon_listen_port. Non-blocking, so the thread sees
// its stop flag without a datagram.
bool beacon_open_listener(BeaconRecord *record, uint32_t address_host_order, uint16_t port);
uint16_t beacon_listen_port(const BeaconRecord *record);
// Closes whichever sockets are open.
void beacon_close(BeaconRecord *record);

// The thread body: runs until the stop flag is set. Returns 0. The listener
// waits up to BEACON_LISTEN_PAUSE_MS for a datagram and then reads every one
// that waits, so junk sent faster than one per pause never fills the socket
// ahead of an announcement.
DWORD beacon_thread(BeaconRecord *record);
void beacon_send(BeaconRecord *record, SOCKET s);
// Receives one datagram of up to 4 bytes; a longer one is ignored. True when
// bytes arrived.
bool beacon_receive(BeaconRecord *record, SOCKET s);
// The listener's step: receives one datagram from the listening socket, if
// one waits, and acts on its first byte. True when a datagram was taken,
// whatever it held (false: none waited).
bool beacon_listen_once(BeaconRecord *record);
// The last announcing machine's address as dotted text, or "".
std::string beacon_found_address(BeaconRecord *record);
