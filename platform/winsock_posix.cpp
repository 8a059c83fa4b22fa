// The socket layer's calls into POSIX. Winsock's values come in and are
// translated here; errno goes out as Winsock error codes.
#include "platform/winsock_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace winsock_posix {

namespace {

// Carries socket calls through to POSIX, turning Winsock's option, type and flag numbers into the
// platform's on the way in and errno into Winsock codes on the way out. A failing wrapper normally
// goes through fail or fail_errno, which store the code in this variable and return -1 for
// last_error to explain; lookup_ipv4 instead returns its code directly. The variable is per
// thread, as errno is, and success does not clear it, so it means something only right after a
// failure. Calls that can wait share one deadline-based poll, and transfers cut short by a signal
// are repeated rather than reported.
thread_local int current_error = 0;

// Winsock's values for the few constants the game passes (see winsock.h).
constexpr int kWinSolSocket = 0xffff;
constexpr int kWinReuseAddress = 0x0004;
constexpr int kWinBroadcast = 0x0020;
constexpr int kWinIpprotoTcp = 6;
constexpr int kWinTcpNoDelay = 0x0001;
// Bit flag, tested with & in the receive calls; other bits passed in are dropped there.
constexpr int kWinPeek = 0x2;
constexpr int kWinAfInet = 2;
constexpr int kWinStream = 1;
constexpr int kWinDatagram = 2;

int error_from_errno(int e)
{
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10038;   // not a socket
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    // EWOULDBLOCK has the same value on Linux, so a second label for it would be a duplicate case.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    // An errno without a line of its own comes out as the invalid-argument code, so callers still
    // see a nonzero error.
    default: return 10022;
    }
}

// Must run straight after the failing call, since any library call in between may overwrite errno.
int fail_errno()
{
    current_error = error_from_errno(errno);
    return -1;
}

int fail(int code)
{
    current_error = code;
    return -1;
}

// Address and port are stored unswapped because they already arrive in network byte order; port 80
// is the bytes 00 50, whatever number that makes on this machine.
sockaddr_in ipv4(uint32_t address, uint16_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = address;
    return a;
}

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0, because a negative timeout would make poll
// wait forever. With 0.9 ms left it gives 0, which makes poll check once without sleeping.
int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until fd is ready for events or the deadline passes; true when ready.
bool wait_ready(intptr_t fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{static_cast<int>(fd), events, 0};
        // The remaining time is worked out afresh on each pass, so a run of signals cannot stretch
        // the wait past the deadline.
        int r = ::poll(&p, 1, milliseconds_left(deadline));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true;   // the call that follows reports the failure
    }
}

} // namespace

// Reading does not reset the code; it stays until the next failure or set_last_error on this
// thread.
int last_error()
{
    return current_error;
}

void set_last_error(int code)
{
    current_error = code;
}

intptr_t open_socket(int af, int type, int protocol)
{
    if (af != kWinAfInet)
        return fail(10047);
    int posix_type = type == kWinStream ? SOCK_STREAM : type == kWinDatagram ? SOCK_DGRAM : -1;
    if (posix_type < 0)
        return fail(10043);
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started by exec. The protocol
    // passes through unchanged because IP protocol numbers are the same on both systems; 0 picks
    // the default for the type.
    int fd = ::socket(AF_INET, posix_type | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return fail_errno();
    return fd;
}

int set_option(intptr_t fd, int level, int option, const void *value, int length)
{
    if ((level != kWinSolSocket && level != kWinIpprotoTcp) || !value || length < 1)
        return fail(10022);
    int posix_level = SOL_SOCKET;
    // Stays -1 unless a known pair of level and option is matched below, which is how an unknown
    // option is told apart.
    int posix_option = -1;
    if (level == kWinSolSocket)
        posix_option = option == kWinReuseAddress ? SO_REUSEADDR : option == kWinBroadcast ? SO_BROADCAST : -1;
    else if (option == kWinTcpNoDelay)
        posix_level = IPPROTO_TCP, posix_option = TCP_NODELAY;
    if (posix_option < 0)
        return fail(10042);   // no such option
    // Winsock takes a BOOL; a shorter value counts as its first byte.
    int on = 0;
    // memcpy because the caller's pointer need not be aligned for an int. Lengths 1 to 3 use the
    // first byte alone.
    if (length >= 4)
        std::memcpy(&on, value, 4);
    else
        on = *static_cast<const unsigned char *>(value);
    // Reduces any nonzero value to 1: a four-byte 256 becomes 1, and so does a single byte 0xFF.
    on = on != 0;
    if (::setsockopt(static_cast<int>(fd), posix_level, posix_option, &on, sizeof on) != 0)
        return fail_errno();
    return 0;
}

int bind_ipv4(intptr_t fd, uint32_t address, uint16_t port)
{
    sockaddr_in a = ipv4(address, port);
    if (::bind(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return fail_errno();
    return 0;
}

int listen_on(intptr_t fd, int backlog)
{
    if (::listen(static_cast<int>(fd), backlog) != 0)
        return fail_errno();
    return 0;
}

intptr_t accept_ipv4(intptr_t fd, uint32_t *address, uint16_t *port)
{
    for (;;) {
        sockaddr_in a;
        // accept4 overwrites the length with the size it filled in, so it is set again on every
        // attempt.
        socklen_t length = sizeof a;
        // Accepted sockets are blocking whatever the listener is.
        int s = ::accept4(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&a), &length, SOCK_CLOEXEC);
        if (s >= 0) {
            if (address)
                *address = a.sin_addr.s_addr;
            if (port)
                *port = a.sin_port;
            return s;
        }
        if (errno != EINTR)
            return fail_errno();
    }
}

// Connects with a time limit by making the socket non-blocking for the duration, waiting until it
// is writable and then asking for the outcome. The caller's flags are put back whether or not the
// attempt succeeds. The socket is not closed on failure; that is left to the caller.
int connect_ipv4(intptr_t fd, uint32_t address, uint16_t port, int timeout_ms)
{
    const int s = static_cast<int>(fd);
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0)
        return fail_errno();
    if (::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail_errno();
    sockaddr_in a = ipv4(address, port);
    int result = 0;
    // Holds the outcome until the flags are restored, because that fcntl may change errno.
    int code = 0;
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        // EINTR counts as under way too: an interrupted connect carries on in the background, and
        // calling it again would not restart it. Any other error is final.
        if (errno != EINPROGRESS && errno != EINTR) {
            code = error_from_errno(errno);
        } else if (!wait_ready(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeout_ms))) {
            code = 10060;
        } else {
            // Writable only says that the attempt has ended. SO_ERROR says how: 0 for connected,
            // or for example ECONNREFUSED, which becomes 10061.
            int e = 0;
            socklen_t length = sizeof e;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &length) != 0)
                code = error_from_errno(errno);
            else if (e != 0)
                code = error_from_errno(e);
        }
    }
    ::fcntl(s, F_SETFL, flags);
    if (code != 0)
        result = fail(code);
    return result;
}

// May send fewer bytes than asked and returns how many went; the flags argument is ignored.
// MSG_NOSIGNAL makes a closed peer show up as EPIPE, and so 10054, instead of a SIGPIPE that would
// end the process by default.
int send_some(intptr_t fd, const void *buffer, int length, int)
{
    if (length < 0)
        return fail(10022);
    for (;;) {
        ssize_t n = ::send(static_cast<int>(fd), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return fail_errno();
    }
}

// Sends all or, if the socket takes nothing at first, fails with 10035 so that the caller can
// offer the same buffer again. Once some bytes are out, stopping would cut the message, so it
// waits up to bound_ms for the rest. A failure after that point, such as 10060, leaves part of the
// message in the stream. A zero length returns 0 without calling send.
int send_whole(intptr_t fd, const void *buffer, int length, int bound_ms)
{
    if (length < 0 || (!buffer && length > 0))
        return fail(10022);
    const char *bytes = static_cast<const char *>(buffer);
    int sent = 0;
    Clock::time_point deadline{};
    while (sent < length) {
        ssize_t n = ::send(static_cast<int>(fd), bytes + sent, static_cast<size_t>(length - sent),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // The clock starts at the first accepted bytes and is not restarted by later ones. If
            // 600 of 1000 bytes go at once, the other 400 share this one deadline.
            if (sent == 0)
                deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
            sent += static_cast<int>(n);
            continue;
        }
        // errno is meaningful only when send returned a negative value, hence the n < 0 in both
        // tests.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail_errno();
        if (sent == 0)
            return fail(10035);
        if (milliseconds_left(deadline) == 0 || !wait_ready(fd, POLLOUT, deadline))
            return fail(10060);
    }
    return length;
}

// Makes one attempt without waiting, even on a blocking socket. A full send buffer gives 0, not an
// error, and a partial count is possible, so the caller must keep what was not taken. With more
// set, MSG_MORE lets the kernel hold back a partly filled segment for the data that follows.
int send_now(intptr_t fd, const void *buffer, int length, bool more)
{
    if (length < 0 || (!buffer && length > 0))
        return fail(10022);
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    for (;;) {
        ssize_t n = ::send(static_cast<int>(fd), buffer, static_cast<size_t>(length), flags);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return fail_errno();
    }
}

// On a stream, 0 for a nonzero length means that the peer has finished sending. With peek the
// bytes stay queued and the next call returns them again.
int receive(intptr_t fd, void *buffer, int length, int flags)
{
    if (length < 0)
        return fail(10022);
    const int posix_flags = (flags & kWinPeek) ? MSG_PEEK : 0;
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(fd), buffer, static_cast<size_t>(length), posix_flags);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return fail_errno();
    }
}

int send_to_ipv4(intptr_t fd, const void *buffer, int length, int, uint32_t address, uint16_t port)
{
    // A negative length would turn into a huge size_t in the cast below.
    if (length < 0)
        return fail(10022);
    sockaddr_in a = ipv4(address, port);
    for (;;) {
        ssize_t n = ::sendto(static_cast<int>(fd), buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return fail_errno();
    }
}

int receive_from_ipv4(intptr_t fd, void *buffer, int length, int flags, uint32_t *address, uint16_t *port)
{
    if (length < 0)
        return fail(10022);
    const int posix_flags = (flags & kWinPeek) ? MSG_PEEK : 0;
    for (;;) {
        sockaddr_in a;
        socklen_t a_length = sizeof a;
        // Zeroed because recvfrom may leave the address unfilled on a connected stream; the caller
        // then gets zeros, not stack contents.
        std::memset(&a, 0, sizeof a);
        ssize_t n = ::recvfrom(static_cast<int>(fd), buffer, static_cast<size_t>(length), posix_flags,
                               reinterpret_cast<sockaddr *>(&a), &a_length);
        if (n >= 0) {
            if (address)
                *address = a.sin_addr.s_addr;
            if (port)
                *port = a.sin_port;
            return static_cast<int>(n);
        }
        if (errno != EINTR)
            return fail_errno();
    }
}

// Both output pointers must be valid, unlike in accept_ipv4, where either may be null. After
// binding to port 0 this gives the port the system chose.
int local_ipv4(intptr_t fd, uint32_t *address, uint16_t *port)
{
    sockaddr_in a;
    socklen_t length = sizeof a;
    std::memset(&a, 0, sizeof a);
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return fail_errno();
    *address = a.sin_addr.s_addr;
    *port = a.sin_port;
    return 0;
}

int shutdown_socket(intptr_t fd, int how)
{
    // 0 ends receiving, 1 ends sending, and any other value ends both.
    int posix_how = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(static_cast<int>(fd), posix_how) != 0)
        return fail_errno();
    return 0;
}

// There is no retry loop here: a second close could hit a descriptor with the same number just
// opened by another thread.
int close_socket(intptr_t fd)
{
    // The descriptor is gone even when close reports an interruption.
    if (::close(static_cast<int>(fd)) != 0 && errno != EINTR)
        return fail_errno();
    return 0;
}

int set_non_blocking(intptr_t fd, bool on)
{
    const int s = static_cast<int>(fd);
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0)
        return fail_errno();
    // Changes one bit of the flags just read, so the other status flags survive.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(s, F_SETFL, flags) != 0)
        return fail_errno();
    return 0;
}

// A timeout of 0 or less checks once and returns immediately.
bool wait_readable(intptr_t fd, int timeout_ms)
{
    return wait_ready(fd, POLLIN, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

int host_name(char *name, int length)
{
    if (!name || length <= 0)
        return fail(10014);
    if (::gethostname(name, static_cast<size_t>(length)) != 0)
        return fail(10014);
    // A name that is cut to fit may come back without a terminator, so the last byte is given up
    // for one.
    name[length - 1] = 0;
    return 0;
}

// Failures are returned as positive codes and last_error is left alone.
int lookup_ipv4(const char *node, const char *service, int socktype, int protocol, uint32_t *addresses,
                uint16_t *ports, int max, int *count)
{
    *count = 0;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Any other type leaves the hint at 0, for which getaddrinfo may list the same address once
    // per socket type.
    hints.ai_socktype = socktype == kWinStream ? SOCK_STREAM : socktype == kWinDatagram ? SOCK_DGRAM : 0;
    hints.ai_protocol = protocol;
    addrinfo *found = nullptr;
    int r = ::getaddrinfo(node, service, &hints, &found);
    if (r != 0) {
        switch (r) {
        case EAI_AGAIN: return 11002;
        case EAI_FAIL: return 11003;
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return 11001;
        case EAI_MEMORY: return 10055;
        default: return 11003;
        }
    }
    // Entries past max are dropped silently, and the arrays must have room for max entries.
    for (addrinfo *a = found; a && *count < max; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        addresses[*count] = in->sin_addr.s_addr;
        ports[*count] = in->sin_port;
        ++*count;
    }
    ::freeaddrinfo(found);
    // A lookup that succeeds but yields no usable entry, or a max of 0, ends as 11004.
    return *count > 0 ? 0 : 11004;
}

uint32_t parse_dotted(const char *text)
{
    if (!text)
        return INADDR_NONE;
    return ::inet_addr(text);
}

} // namespace winsock_posix
