// http_test_server --root DIR
// Serves every file below DIR over plain HTTP on 127.0.0.1 (DIR/a/b.zip as "/a/b.zip"), as the
// files stood at the start. The first line on standard output is "PORT <number>"; the server runs
// until it gets SIGINT or SIGTERM, then prints every path it was asked for.

#include <csignal>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <unistd.h>

#include "testing/http/HttpTestServer.h"

namespace {
volatile std::sig_atomic_t gEnd = 0;
void OnSignal(int) { gEnd = 1; }
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--root") != 0) {
        std::fprintf(stderr, "usage: http_test_server --root DIR\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[2]));
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    ztest::HttpServer server;
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return 1;
        }
        server.AddFile(QByteArray("/") + root.relativeFilePath(name).toUtf8(), file.readAll());
    }
    std::printf("PORT %d\n", int(server.Port()));
    std::fflush(stdout);
    while (!gEnd)
        ::usleep(100 * 1000);
    for (const QByteArray &path : server.RequestPaths())
        std::printf("GET %s\n", path.constData());
    return 0;
}
