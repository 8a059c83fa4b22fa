// The POSIX side of the socket layer: plain descriptors, IPv4 addresses and
// ports in network byte order, and Winsock's option and flag values, which it
// translates. Every call that fails returns -1 and leaves the Winsock error
// code for winsock_posix::last_error. Only platform/winsock.cpp calls it; it
// lives apart because the C library's socket calls and the Winsock-named ones
// cannot be declared in one file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace winsock_posix {

int last_error();
void set_last_error(int code);

intptr_t open_socket(int af, int type, int protocol);
int set_option(intptr_t fd, int level, int option, const void *value, int length);
int bind_ipv4(intptr_t fd, uint32_t address, uint16_t port);
int listen_on(intptr_t fd, int backlog);
intptr_t accept_ipv4(intptr_t fd, uint32_t *address, uint16_t *port);
int connect_ipv4(intptr_t fd, uint32_t address, uint16_t port, int timeout_ms);
int send_some(intptr_t fd, const void *buffer, int length, int flags);
int send_whole(intptr_t fd, const void *buffer, int length, int bound_ms);
int send_now(intptr_t fd, const void *buffer, int length, bool more);
int receive(intptr_t fd, void *buffer, int length, int flags);
int send_to_ipv4(intptr_t fd, const void *buffer, int length, int flags, uint32_t address, uint16_t port);
int receive_from_ipv4(intptr_t fd, void *buffer, int length, int flags, uint32_t *address, uint16_t *port);
int local_ipv4(intptr_t fd, uint32_t *address, uint16_t *port);
int shutdown_socket(intptr_t fd, int how);
int close_socket(intptr_t fd);
int set_non_blocking(intptr_t fd, bool on);
// True when fd has something to read within the time (or a failure to report).
bool wait_readable(intptr_t fd, int timeout_ms);
int host_name(char *name, int length);

// Looks a name (or dotted address) up as IPv4; fills up to max results and
// their count. Returns 0 or a Winsock error code (WSAHOST_NOT_FOUND...).
int lookup_ipv4(const char *node, const char *service, int socktype, int protocol, uint32_t *addresses,
                uint16_t *ports, int max, int *count);
// The dotted-address parse of inet_addr: INADDR_NONE when the text is none.
uint32_t parse_dotted(const char *text);

} // namespace winsock_posix
