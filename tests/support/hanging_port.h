#pragma once
// A loopback port where connection attempts hang: the listener's queue is
// kept full and nothing is ever accepted, so the kernel drops further SYNs
// and a client stays in its connect step until it gives up or is cancelled.
#include <cstdint>

namespace tarvell::test {

class CHangingPort {
public:
    CHangingPort() = default;
    ~CHangingPort();
    CHangingPort(const CHangingPort&) = delete;
    CHangingPort& operator=(const CHangingPort&) = delete;

    bool Start();
    std::uint16_t GetPort() const { return port_; }

private:
    int listenFd_ = -1;
    int fillerFd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port with nothing listening (connections are refused).
std::uint16_t GetClosedPort();

} // namespace tarvell::test
