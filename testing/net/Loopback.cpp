/*
 * Opens listening TCP sockets on the loopback address, and finds a port with no listener by
 * opening such a socket and closing it.
 */
#include "testing/net/Loopback.h"

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ztest {

int ListenOnLoopback(int APort, int &ABound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A fixed port (the standalone host's) can be taken again at once after a restart.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(APort));
    socklen_t size = sizeof address;
    // With port 0 the kernel picks the port at bind, so getsockname reads the address back to
    // learn it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        // close may overwrite errno, and the caller is promised the reason for the first failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ABound = ntohs(address.sin_port);
    return fd;
}

// Yields 0 when no socket could be opened.
int ClosedPort()
{
    int port = 0;
    const int fd = ListenOnLoopback(0, port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace ztest
