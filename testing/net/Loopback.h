#pragma once

// Sockets of the test servers: everything listens on 127.0.0.1 only.

namespace ztest {

// A listening TCP socket on 127.0.0.1 (APort 0 takes a free port); ABound receives the port.
// -1, with errno set, when it cannot listen.
int ListenOnLoopback(int APort, int &ABound);

// A port on 127.0.0.1 where nothing answers: bound and closed again.
int ClosedPort();

} // namespace ztest
