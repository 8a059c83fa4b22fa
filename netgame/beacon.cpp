/*
 * Lets machines on a local network find a game over UDP: one side sends a small datagram at a
 * fixed interval, the other waits for it and records who sent it. A caller resets the record,
 * opens the socket for its role and then runs beacon_thread, which reads the role on each turn to
 * choose its side. All state lives in one BeaconRecord: found_address is guarded by found_lock,
 * while stop is an atomic that ends the pauses and loops. Winsock must be started before a socket
 * is opened.
 */
#include "netgame/beacon.h"

#include <cstring>

#include "base/log.h"
#include "base/text_format.h"
#include "net/net_session.h"

void beacon_reset(BeaconRecord *record)
{
    record->stop = 0;
    {
        std::lock_guard<std::mutex> g(record->found_lock);
        record->found_address[0] = 0;
    }
    net_error_2 = 0;
}

namespace {

// Both arguments come in host order and are swapped here, so callers must not swap them first.
// Port 6667 is 0x1A0B and is stored as the bytes 1A 0B.
SOCKADDR_IN ipv4_address(uint32_t host_order, uint16_t port)
{
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host_order);
    return a;
}

// Sleeps up to ms in short steps, ending early once the stop flag is set.
void sleep_unless_stopped(BeaconRecord *record, DWORD ms)
{
    const DWORD step = 10;
    // For 25 ms the steps are 10, 10 and 5. The flag is checked before each step, so even the long
    // announcing pause ends about one step after a stop.
    for (DWORD slept = 0; slept < ms && !record->stop; slept += step)
        Sleep(ms - slept < step ? ms - slept : step);
}

} // namespace

bool beacon_open_announcer(BeaconRecord *record, uint32_t destination_host_order, uint16_t port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        net_error_2 = WSAGetLastError();
        log_message("beacon", "cannot open the announcing socket (error %d)", WSAGetLastError());
        return false;
    }
    int on = 1;
    // Winsock refuses a send to a broadcast address on a socket without this option.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on);
    record->send_socket = s;
    record->destination = ipv4_address(destination_host_order, port);
    return true;
}

bool beacon_open_listener(BeaconRecord *record, uint32_t address_host_order, uint16_t port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        net_error_2 = WSAGetLastError();
        log_message("beacon", "cannot open the listening socket (error %d)", WSAGetLastError());
        return false;
    }
    SOCKADDR_IN a = ipv4_address(address_host_order, port);
    unsigned long non_blocking = 1;
    // The loop in listen_turn ends when a receive finds nothing waiting; on a blocking socket that
    // receive would hold the thread and hide the stop flag. When bind fails the mode is not set,
    // so the error read below belongs to the call that failed.
    if (bind(s, reinterpret_cast<const SOCKADDR *>(&a), sizeof a) != 0 ||
        ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        net_error_2 = WSAGetLastError();
        log_message("beacon", "cannot listen on port %u (error %d)", port, WSAGetLastError());
        closesocket(s);
        return false;
    }
    record->listen_socket = s;
    return true;
}

uint16_t beacon_listen_port(const BeaconRecord *record)
{
    SOCKADDR_IN a;
    int length = sizeof a;
    // A bound socket has a real port even if 0 was asked for, so a result of 0 can only mean
    // failure.
    if (getsockname(record->listen_socket, reinterpret_cast<SOCKADDR *>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void beacon_close(BeaconRecord *record)
{
    if (record->send_socket != INVALID_SOCKET)
        closesocket(record->send_socket);
    if (record->listen_socket != INVALID_SOCKET)
        closesocket(record->listen_socket);
    // With both marked closed, a second call closes nothing and listen_turn sees that it has no
    // socket.
    record->send_socket = INVALID_SOCKET;
    record->listen_socket = INVALID_SOCKET;
}

void beacon_send(BeaconRecord *record, SOCKET s)
{
    sendto(s, reinterpret_cast<const char *>(record->datagram), sizeof record->datagram, 0,
           reinterpret_cast<const SOCKADDR *>(&record->destination), sizeof record->destination);
}

namespace {

// Receives one datagram into the record when it fits the beacon's 4 bytes:
// its size, or -1 when none waited (or the receive failed).
int receive_datagram(BeaconRecord *record, SOCKET s)
{
    // Room for more than a beacon datagram, so a longer one is seen and left.
    char buffer[64];
    SOCKADDR_IN from;
    int from_length = sizeof from;
    int n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<SOCKADDR *>(&from), &from_length);
    if (n < 0)
        return -1;
    // Other sizes leave the earlier buffer and sender in place, so callers must go by the returned
    // size and not by the buffer.
    if (n > 0 && n <= static_cast<int>(sizeof record->receive_buffer)) {
        std::memcpy(record->receive_buffer, buffer, static_cast<size_t>(n));
        record->sender = from;
    }
    return n;
}

} // namespace

bool beacon_receive(BeaconRecord *record, SOCKET s)
{
    const int n = receive_datagram(record, s);
    return n > 0 && n <= static_cast<int>(sizeof record->receive_buffer);
}

std::string beacon_found_address(BeaconRecord *record)
{
    std::lock_guard<std::mutex> g(record->found_lock);
    // The copy is complete before the lock is released, so the listener cannot rewrite the text
    // halfway through it.
    return record->found_address;
}

bool beacon_listen_once(BeaconRecord *record)
{
    record->receive_buffer[0] = 0;
    const int n = receive_datagram(record, record->listen_socket);
    if (n < 0)
        return false;
    if (n == 0 || n > static_cast<int>(sizeof record->receive_buffer))
        return true;   // junk: taken and left
    if (record->receive_buffer[0] == BEACON_SERVER) {
        // In host order the first part of the address is the top byte: 0x0A000005 gives 10, 0, 0
        // and 5.
        uint32_t ip = ntohl(record->sender.sin_addr.s_addr);
        std::lock_guard<std::mutex> g(record->found_lock);
        text_format_into(record->found_address, sizeof record->found_address, "%d.%d.%d.%d",
                         static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 255),
                         static_cast<int>((ip >> 8) & 255), static_cast<int>(ip & 255));
        // Set after the text and under the same lock, so a reader that sees 1 and then takes the
        // lock finds an address written.
        record->found = 1;
    } else if (record->receive_buffer[0] == BEACON_STOP) {
        record->ended = 1;
        // Ends both the loop in listen_turn and beacon_thread; ended tells this case from a stop
        // set locally.
        record->stop = 1;
    }
    return true;
}

namespace {

// One turn of the listening side: waits up to the pause for a datagram, then
// takes every datagram that waits until the socket is empty or a stop
// datagram came.
void listen_turn(BeaconRecord *record)
{
    if (record->listen_socket == INVALID_SOCKET) {
        sleep_unless_stopped(record, BEACON_LISTEN_PAUSE_MS);
        return;
    }
    if (!winsock_wait_readable(record->listen_socket, BEACON_LISTEN_PAUSE_MS))
        return;
    bool taken = false;
    // Junk counts as taken too, so the pause below is reached only when the first receive of the
    // turn got nothing.
    while (!record->stop && beacon_listen_once(record))
        taken = true;
    // Readable yet nothing to take: a socket that fails; the pause keeps the
    // thread from spinning on it.
    if (!taken)
        sleep_unless_stopped(record, BEACON_LISTEN_PAUSE_MS);
}

} // namespace

DWORD beacon_thread(BeaconRecord *record)
{
    while (!record->stop) {
        if (record->role == 1) {
            // The announcing role needs send_socket opened beforehand. The send comes before the
            // pause, so the first datagram goes out at once.
            beacon_send(record, record->send_socket);
            sleep_unless_stopped(record, BEACON_ANNOUNCE_INTERVAL_MS);
        } else {
            listen_turn(record);
        }
    }
    return 0;
}
