// The Winsock-named calls: address records in, descriptors through to the
// POSIX side (platform/winsock_posix.cpp), Winsock results and errors out.
#include "platform/winsock.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/winsock_posix.h"

namespace {

// Milliseconds, shared by every socket in the process. Atomic because one thread may change it
// while another is inside connect.
std::atomic<DWORD> connect_timeout{5000};

// SOCKET is unsigned, so the cast back to a signed type turns INVALID_SOCKET (all bits set) into
// -1. That is what lets valid test for negative values.
intptr_t fd_of(SOCKET s)
{
    return static_cast<intptr_t>(s);
}

// Gate for the calls that take a socket: it sets WSAENOTSOCK itself, so callers only return their
// own failure value. It checks the range alone, not whether the descriptor is open; a closed
// descriptor's number still passes and goes on to the POSIX side.
bool valid(SOCKET s)
{
    // Descriptors are ints on the POSIX side, so a handle above 0x7fffffff could not be passed on
    // unchanged.
    if (s == INVALID_SOCKET || fd_of(s) < 0 || fd_of(s) > 0x7fffffff) {
        winsock_posix::set_last_error(WSAENOTSOCK);
        return false;
    }
    return true;
}

// Reads an IPv4 socket address handed in by the caller.
bool read_address(const SOCKADDR *address, int length, uint32_t *ip, uint16_t *port)
{
    // A longer length is accepted, and only the first 16 bytes are read.
    if (!address || length < static_cast<int>(sizeof(SOCKADDR_IN))) {
        winsock_posix::set_last_error(WSAEFAULT);
        return false;
    }
    // Copied into a local rather than read through a cast pointer, so the caller's buffer needs no
    // particular alignment. The address and port stay in network byte order, and both outputs are
    // left unset on failure.
    SOCKADDR_IN in;
    std::memcpy(&in, address, sizeof in);
    if (in.sin_family != AF_INET) {
        winsock_posix::set_last_error(WSAEAFNOSUPPORT);
        return false;
    }
    *ip = in.sin_addr.s_addr;
    *port = in.sin_port;
    return true;
}

// Fills the caller's address if there is room for all 16 bytes; otherwise it leaves both the
// buffer and *length untouched and reports nothing. This suits accept and recvfrom, where the
// address is optional. The ip and port must already be in network byte order.
void write_address(SOCKADDR *address, int *length, uint32_t ip, uint16_t port)
{
    if (!address || !length || *length < static_cast<int>(sizeof(SOCKADDR_IN)))
        return;
    SOCKADDR_IN in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = ip;
    std::memcpy(address, &in, sizeof in);
    *length = sizeof in;
}

} // namespace

int WSAStartup(WORD version_requested, WSADATA *data)
{
    if (!data)
        return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    // The layer offers 1.1, whatever is asked, as old Winsock did for 1.1.
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    // The low byte is the major version. A request for 2.2 (0x0202) succeeds and is offered 1.1,
    // while 0.9 (0x0900) is refused, with data already filled in.
    if ((version_requested & 0xff) < 1)
        return WSAVERNOTSUPPORTED;
    return 0;
}

int WSACleanup()
{
    return 0;
}

int WSACancelBlockingCall()
{
    return 0;
}

// WSAStartup and getaddrinfo return their own error codes directly instead of storing them here.
int WSAGetLastError()
{
    return winsock_posix::last_error();
}

SOCKET socket(int af, int type, int protocol)
{
    intptr_t fd = winsock_posix::open_socket(af, type, protocol);
    // Descriptor 0 is a valid socket, so only negative values count as failure.
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

int setsockopt(SOCKET s, int level, int option, const char *value, int length)
{
    if (!valid(s))
        return SOCKET_ERROR;
    // The level and option go through as Winsock numbers, such as 0xffff for SOL_SOCKET;
    // translating them is left to the POSIX side.
    return winsock_posix::set_option(fd_of(s), level, option, value, length);
}

int bind(SOCKET s, const SOCKADDR *address, int length)
{
    uint32_t ip;
    uint16_t port;
    // The order matters: a bad socket is reported before a bad address, and ip and port are used
    // only after read_address has set them.
    if (!valid(s) || !read_address(address, length, &ip, &port))
        return SOCKET_ERROR;
    return winsock_posix::bind_ipv4(fd_of(s), ip, port);
}

int listen(SOCKET s, int backlog)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::listen_on(fd_of(s), backlog);
}

SOCKET accept(SOCKET s, SOCKADDR *address, int *length)
{
    if (!valid(s))
        return INVALID_SOCKET;
    uint32_t ip = 0;
    uint16_t port = 0;
    intptr_t fd = winsock_posix::accept_ipv4(fd_of(s), &ip, &port);
    if (fd < 0)
        return INVALID_SOCKET;
    // A missing or too small address buffer does not fail the call, as the connection has already
    // been accepted and its descriptor must reach the caller.
    write_address(address, length, ip, port);
    return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const SOCKADDR *address, int length)
{
    uint32_t ip;
    uint16_t port;
    if (!valid(s) || !read_address(address, length, &ip, &port))
        return SOCKET_ERROR;
    // The timeout is read once per call, so a later change affects only later connects.
    return winsock_posix::connect_ipv4(fd_of(s), ip, port, static_cast<int>(connect_timeout.load()));
}

int send(SOCKET s, const char *buffer, int length, int flags)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::send_some(fd_of(s), buffer, length, flags);
}

int recv(SOCKET s, char *buffer, int length, int flags)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::receive(fd_of(s), buffer, length, flags);
}

int sendto(SOCKET s, const char *buffer, int length, int flags, const SOCKADDR *to, int to_length)
{
    uint32_t ip;
    uint16_t port;
    if (!valid(s) || !read_address(to, to_length, &ip, &port))
        return SOCKET_ERROR;
    return winsock_posix::send_to_ipv4(fd_of(s), buffer, length, flags, ip, port);
}

int recvfrom(SOCKET s, char *buffer, int length, int flags, SOCKADDR *from, int *from_length)
{
    if (!valid(s))
        return SOCKET_ERROR;
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = winsock_posix::receive_from_ipv4(fd_of(s), buffer, length, flags, &ip, &port);
    // Zero counts as success too: an empty datagram still has a sender to report.
    if (n >= 0)
        write_address(from, from_length, ip, port);
    return n;
}

int getsockname(SOCKET s, SOCKADDR *address, int *length)
{
    if (!valid(s))
        return SOCKET_ERROR;
    // Checked here because write_address would skip a short buffer silently, and the address is
    // this call's only result.
    if (!address || !length || *length < static_cast<int>(sizeof(SOCKADDR_IN))) {
        winsock_posix::set_last_error(WSAEFAULT);
        return SOCKET_ERROR;
    }
    uint32_t ip = 0;
    uint16_t port = 0;
    if (winsock_posix::local_ipv4(fd_of(s), &ip, &port) != 0)
        return SOCKET_ERROR;
    write_address(address, length, ip, port);
    return 0;
}

int shutdown(SOCKET s, int how)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::shutdown_socket(fd_of(s), how);
}

int closesocket(SOCKET s)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::close_socket(fd_of(s));
}

int ioctlsocket(SOCKET s, long command, unsigned long *argument)
{
    if (!valid(s))
        return SOCKET_ERROR;
    // FIONBIO is the only command handled; any nonzero argument turns non-blocking mode on and
    // zero turns it off.
    if (command != FIONBIO || !argument) {
        winsock_posix::set_last_error(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return winsock_posix::set_non_blocking(fd_of(s), *argument != 0);
}

int gethostname(char *name, int length)
{
    return winsock_posix::host_name(name, length);
}

uint32_t inet_addr(const char *text)
{
    return winsock_posix::parse_dotted(text);
}

uint16_t htons(uint16_t value)
{
    // Swaps the two bytes: 0x1234 gives 0x12 | 0x123400, which the cast cuts to 0x3412. The swap
    // is unconditional, giving network order on a little-endian host.
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint16_t ntohs(uint16_t value)
{
    // A byte swap is its own inverse, so one function serves both directions.
    return htons(value);
}

uint32_t htonl(uint32_t value)
{
    // Reverses the four bytes: INADDR_LOOPBACK, 0x7f000001, becomes 0x0100007f.
    return ((value & 0xffu) << 24) | ((value & 0xff00u) << 8) | ((value >> 8) & 0xff00u) | (value >> 24);
}

uint32_t ntohl(uint32_t value)
{
    return htonl(value);
}

// Returns 0 or an error code. *result is cleared before the lookup, so after a failure it is null
// and passing it to freeaddrinfo does nothing.
int getaddrinfo(const char *node, const char *service, const ADDRINFOA *hints, ADDRINFOA **result)
{
    if (!result)
        return WSAEFAULT;
    *result = nullptr;
    if (hints && hints->ai_family != 0 && hints->ai_family != AF_INET)
        return WSAEAFNOSUPPORT;
    const int socktype = hints ? hints->ai_socktype : 0;
    const int protocol = hints ? hints->ai_protocol : 0;
    // Upper limit on the addresses returned by one lookup; the arrays live on the stack.
    constexpr int kMax = 16;
    uint32_t ips[kMax];
    uint16_t ports[kMax];
    int count = 0;
    int r = winsock_posix::lookup_ipv4(node, service, socktype, protocol, ips, ports, kMax, &count);
    if (r != 0)
        return r;
    // tail points at the link to fill next: first *result, then each entry's ai_next. This keeps
    // the lookup's order without a special case for the first entry.
    ADDRINFOA **tail = result;
    for (int i = 0; i < count; i++) {
        // One block per entry: the record, then its address.
        char *block = new (std::nothrow) char[sizeof(ADDRINFOA) + sizeof(SOCKADDR_IN)];
        if (!block) {
            // Each linked entry already ends in a null ai_next, so the partial list can be freed
            // as it stands.
            freeaddrinfo(*result);
            *result = nullptr;
            return WSAENOBUFS;
        }
        ADDRINFOA *entry = reinterpret_cast<ADDRINFOA *>(block);
        SOCKADDR_IN in;
        std::memset(&in, 0, sizeof in);
        in.sin_family = AF_INET;
        in.sin_port = ports[i];
        in.sin_addr.s_addr = ips[i];
        std::memcpy(block + sizeof(ADDRINFOA), &in, sizeof in);
        entry->ai_flags = 0;
        entry->ai_family = AF_INET;
        entry->ai_socktype = socktype;
        entry->ai_protocol = protocol;
        entry->ai_addrlen = sizeof in;
        entry->ai_canonname = nullptr;
        // The address lies inside the same block, so it lives exactly as long as its entry and
        // must not be freed separately.
        entry->ai_addr = reinterpret_cast<SOCKADDR *>(block + sizeof(ADDRINFOA));
        entry->ai_next = nullptr;
        *tail = entry;
        tail = &entry->ai_next;
    }
    return 0;
}

// Takes only lists built by getaddrinfo, because each entry is released as the char array it was
// allocated as. Null is accepted.
void freeaddrinfo(ADDRINFOA *result)
{
    while (result) {
        // The link must be read before the block holding it is deleted.
        ADDRINFOA *next = result->ai_next;
        delete[] reinterpret_cast<char *>(result);
        result = next;
    }
}

void winsock_set_connect_timeout_ms(DWORD milliseconds)
{
    connect_timeout = milliseconds;
}

DWORD winsock_connect_timeout_ms()
{
    return connect_timeout.load();
}

// SOCKET_ERROR alone does not tell whether the stream is still usable; the caller has to read the
// last error. WSAEWOULDBLOCK means nothing was sent, WSAETIMEDOUT that part of the buffer was.
int winsock_send_whole(SOCKET s, const char *buffer, int length, DWORD bound_ms)
{
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::send_whole(fd_of(s), buffer, length, static_cast<int>(bound_ms));
}

// An invalid socket also gives false, at once and without waiting, so a loop that retries on false
// would spin on one.
bool winsock_wait_readable(SOCKET s, DWORD milliseconds)
{
    if (!valid(s))
        return false;
    return winsock_posix::wait_readable(fd_of(s), static_cast<int>(milliseconds));
}

int winsock_send_now(SOCKET s, const char *buffer, int length, bool more)
{
    // An invalid socket gives SOCKET_ERROR rather than 0, since 0 tells the caller to try again
    // later.
    if (!valid(s))
        return SOCKET_ERROR;
    return winsock_posix::send_now(fd_of(s), buffer, length, more);
}
