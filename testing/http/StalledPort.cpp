#include "testing/http/StalledPort.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/net/Loopback.h"

namespace ztest {

namespace {

// A connect that gets no answer in this time waits in the listener's full queue.
constexpr int kAnswerMs = 200;
constexpr int kMostFillers = 16;

} // namespace

StalledPort::StalledPort(Stage AStage)
{
    int port = 0;
    FListenFd = ztest::ListenOnLoopback(0, port);
    if (FListenFd < 0)
        throw std::runtime_error("listen failed");
    FPort = std::uint16_t(port);
    if (AStage == Stage::Connect)
        FillQueue();
}

StalledPort::~StalledPort()
{
    for (const int fd : FHeldFds)
        ::close(fd);
    ::close(FListenFd);
}

// The system makes a connection before anyone accepts it; the client's hello waits unread.
int StalledPort::Connections()
{
    pollfd waiting{FListenFd, POLLIN, 0};
    while (::poll(&waiting, 1, 0) > 0) {
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        FHeldFds.push_back(fd);
    }
    return int(FHeldFds.size());
}

// The smallest queue takes one connection that nobody accepts; the system drops the requests
// that come after it, and their connects wait for an answer that never comes.
void StalledPort::FillQueue()
{
    if (::listen(FListenFd, 0) != 0)
        throw std::runtime_error("listen failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FPort);
    for (int i = 0; i < kMostFillers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("socket failed");
        FHeldFds.push_back(fd);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        pollfd answered{fd, POLLOUT, 0};
        if (::poll(&answered, 1, kAnswerMs) == 0)
            return;
    }
    throw std::runtime_error("the listening queue does not fill");
}

} // namespace ztest
