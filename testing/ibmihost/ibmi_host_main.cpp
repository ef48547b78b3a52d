// ibmi_host [--port N] [--tls none|explicit|implicit] [--user NAME] [--password TEXT]
// Runs the simulated IBM i host on 127.0.0.1. The first line on standard output is
// "PORT <number>"; the host runs until it gets SIGINT or SIGTERM.
// At the end it prints every command it received.

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "testing/ibmihost/IbmiHost.h"

using namespace testing_ibmi;

namespace {
volatile std::sig_atomic_t gEnd = 0;
void OnSignal(int) { gEnd = 1; }
} // namespace

int main(int argc, char **argv)
{
    HostScenario scenario;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *name = argv[i];
        QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(name, "--port")) {
            scenario.Port = value.toInt();
        } else if (!std::strcmp(name, "--tls")) {
            scenario.Tls = value == QLatin1String("explicit")   ? HostTls::Explicit
                           : value == QLatin1String("implicit") ? HostTls::Implicit
                                                                : HostTls::None;
        } else if (!std::strcmp(name, "--user")) {
            scenario.User = value;
        } else if (!std::strcmp(name, "--password")) {
            scenario.Password = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name);
            return 2;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    IbmiHost host(scenario);
    if (host.Port() == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", scenario.Port);
        return 1;
    }
    std::printf("PORT %d\n", host.Port());
    std::fflush(stdout);
    while (!gEnd)
        ::usleep(100 * 1000);
    host.Shutdown();
    for (const ConnectionRecord &c : host.Connections())
        for (const QString &line : c.Commands)
            std::printf("%s\n", line.startsWith(QLatin1String("PASS ")) ? "PASS ****" : line.toLocal8Bit().constData());
    return 0;
}
