// The Winsock subset the network game is written against, over POSIX sockets:
// IPv4 TCP streams for the message session and UDP datagrams for the LAN
// beacon. Only what the game calls exists; constants keep Winsock's values so
// the game code reads as it would there, and the layer translates them.
//
// These functions are C++ functions of their own (they share their names, not
// their symbols, with the C library's socket calls), so this header never
// meets the system's socket headers in one file.
//
// Behaviour beyond Winsock's that the session relies on:
//  - no send raises SIGPIPE: a dead peer gives an error result;
//  - connect gives up after winsock_connect_timeout_ms (5 s unless set);
//  - winsock_send_whole sends a buffer whole or, when the stream cannot take
//    its first byte, not at all; winsock_send_now sends what the stream takes
//    without waiting;
//  - shutdown(SD_BOTH) wakes a thread blocked in recv on the same socket; the
//    descriptor stays valid until closesocket, which the owner calls only once
//    no thread can still use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

typedef uintptr_t SOCKET;

#define INVALID_SOCKET (~(SOCKET)0)
#define SOCKET_ERROR (-1)
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))

enum : int {
    AF_INET = 2,
    SOCK_STREAM = 1,
    SOCK_DGRAM = 2,
    IPPROTO_TCP = 6,
    IPPROTO_UDP = 17,
    SOL_SOCKET = 0xffff,
    SO_REUSEADDR = 0x0004,
    SO_BROADCAST = 0x0020,
    TCP_NODELAY = 0x0001,   // level IPPROTO_TCP
    MSG_PEEK = 0x2,
    SD_RECEIVE = 0,
    SD_SEND = 1,
    SD_BOTH = 2,
    SOMAXCONN = 0x7fffffff,
};

#define FIONBIO ((long)0x8004667EL)
#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_NONE ((uint32_t)0xffffffff)
#define INADDR_LOOPBACK ((uint32_t)0x7f000001)

// Error codes returned by WSAGetLastError (the calling thread's last failure).
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAEOPNOTSUPP = 10045,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAVERNOTSUPPORTED = 10092,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// An IPv4 address in network byte order.
struct IN_ADDR {
    uint32_t s_addr;
};

struct SOCKADDR {
    uint16_t sa_family;
    char sa_data[14];
};

struct SOCKADDR_IN {
    int16_t sin_family;
    uint16_t sin_port;   // network byte order
    IN_ADDR sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16, "an IPv4 socket address is 16 bytes");
static_assert(sizeof(SOCKADDR) == 16, "a socket address is 16 bytes");

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Name lookup results (IPv4 only here).
struct ADDRINFOA {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char *ai_canonname;
    SOCKADDR *ai_addr;
    ADDRINFOA *ai_next;
};

// Start-up offers version 1.1 and needs nothing; clean-up and cancelling have
// nothing to do.
int WSAStartup(WORD version_requested, WSADATA *data);
int WSACleanup();
int WSACancelBlockingCall();
int WSAGetLastError();

SOCKET socket(int af, int type, int protocol);
int setsockopt(SOCKET s, int level, int option, const char *value, int length);
int bind(SOCKET s, const SOCKADDR *address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR *address, int *length);
int connect(SOCKET s, const SOCKADDR *address, int length);
int send(SOCKET s, const char *buffer, int length, int flags);
int recv(SOCKET s, char *buffer, int length, int flags);
int sendto(SOCKET s, const char *buffer, int length, int flags, const SOCKADDR *to, int to_length);
int recvfrom(SOCKET s, char *buffer, int length, int flags, SOCKADDR *from, int *from_length);
int getsockname(SOCKET s, SOCKADDR *address, int *length);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long command, unsigned long *argument);
int gethostname(char *name, int length);

uint32_t inet_addr(const char *text);
uint16_t htons(uint16_t value);
uint16_t ntohs(uint16_t value);
uint32_t htonl(uint32_t value);
uint32_t ntohl(uint32_t value);
// Thread-safe name lookup (the Winsock 2 form); hints and results are IPv4.
int getaddrinfo(const char *node, const char *service, const ADDRINFOA *hints, ADDRINFOA **result);
void freeaddrinfo(ADDRINFOA *result);

// ---- Beyond Winsock: the bounds the session relies on ----

// How long connect waits for the peer before it fails with WSAETIMEDOUT.
void winsock_set_connect_timeout_ms(DWORD milliseconds);
DWORD winsock_connect_timeout_ms();

// Sends the whole buffer, looping over partial writes and interruptions, or
// nothing. When the stream cannot take the first byte right now, returns
// SOCKET_ERROR with WSAEWOULDBLOCK and nothing was sent. Once a first byte is
// out, the rest must follow within bound_ms; otherwise SOCKET_ERROR with
// WSAETIMEDOUT, and the stream holds part of the buffer (the caller must stop
// using it). Returns length on success.
int winsock_send_whole(SOCKET s, const char *buffer, int length, DWORD bound_ms);
// Waits until the socket has something to read (a datagram, stream bytes, the
// end of a stream or a failure) or the time passes: true when it has.
bool winsock_wait_readable(SOCKET s, DWORD milliseconds);
// Sends as much of the buffer as the stream takes at once, without waiting:
// the count sent, 0 when it takes nothing now, SOCKET_ERROR on a failure.
// With `more`, the caller sends more at once: the stream may hold a short
// segment back for it (a send without `more` lets everything go).
int winsock_send_now(SOCKET s, const char *buffer, int length, bool more = false);
