#pragma once

// A port on 127.0.0.1 where a connection stalls before any HTTP is spoken, for tests of what a
// client does while it waits there.

#include <cstdint>
#include <vector>

namespace ztest {

class StalledPort {
public:
    enum class Stage {
        // The listening socket's queue is full and nothing accepts: a connect gets no answer.
        Connect,
        // Connections are made and never spoken to: a TLS client waits for the server's hello.
        Handshake,
    };

    explicit StalledPort(Stage AStage);
    ~StalledPort();
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    std::uint16_t Port() const { return FPort; }
    // How many connections have been made so far (Handshake only); they are kept open.
    int Connections();

private:
    void FillQueue();

    int FListenFd = -1;
    std::uint16_t FPort = 0;
    std::vector<int> FHeldFds; // the queue's fillers, or the connections made
};

} // namespace ztest
