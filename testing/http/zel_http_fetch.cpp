// Fetches one address into a file with our HTTP layer, progress events on, and prints the
// seconds taken and the peak resident memory. Used by bench/http_download.py.

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

#include "platform/http/http.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zel_http_fetch URL FILE\n");
        return 2;
    }
    plat::HttpClient client;
    long events = 0;
    client.OnTransfer = [&](plat::HttpDirection, std::int64_t, int) { ++events; };
    client.SetAccept(QStringLiteral("*/*"));
    client.SetLocalFile(QString::fromLocal8Bit(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Get(QString::fromLocal8Bit(argv[1]));
    } catch (const plat::HttpError &e) {
        std::fprintf(stderr, "zel_http_fetch: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_rss_kib=%ld progress_events=%ld\n", took.count(), usage.ru_maxrss, events);
    return 0;
}
