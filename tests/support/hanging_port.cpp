/*
 * Listens on a loopback port with a backlog of 0 and never accepts, then fills that queue with one
 * nonblocking connection so later connects hang; also finds a port where nothing listens. The
 * destructor closes both sockets.
 */
#include "tests/support/hanging_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvell::test {

CHangingPort::~CHangingPort()
{
    if (fillerFd_ >= 0)
        ::close(fillerFd_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool CHangingPort::Start()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address keeps port 0, so bind takes a free port chosen by the kernel and getsockname
    // reads it back.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 0) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    // A backlog of 0 still queues one connection; this one fills it.
    fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fillerFd_ < 0)
        return false;
    ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd p{fillerFd_, POLLOUT, 0};
    // POLLOUT within 5000 ms means the filler's connect completed and holds the queue's one slot.
    return ::poll(&p, 1, 5000) == 1;
}

std::uint16_t GetClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    // The port is bound without listen and then closed, so nothing listens on it; it is 0 when any
    // step fails.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace tarvell::test
