#pragma once

// A port on 127.0.0.1 where a connection stalls before any HTTP is spoken, for tests of what a
// client does while it waits there.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace ztest {

class StalledPort {
public:
    enum class Stage {
        // The listening socket's queue is full and nothing accepts: a connect gets no answer.
        Connect,
        // Connections are accepted and never spoken to: a TLS client waits for the server's hello.
        Handshake,
    };

    explicit StalledPort(Stage AStage);
    ~StalledPort();
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    std::uint16_t Port() const { return FPort; }
    // Connections accepted so far (Handshake only).
    int Accepted() const { return FAccepted.load(); }

private:
    void FillQueue();
    void AcceptLoop();

    int FListenFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FAccepted{0};
    std::vector<int> FHeldFds; // the queue's fillers, or the accepted connections
    std::thread FAcceptThread;
};

} // namespace ztest
