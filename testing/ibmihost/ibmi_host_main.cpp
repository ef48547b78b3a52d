// ibmi_host [--port N] [--tls none|explicit|implicit] [--user NAME] [--password TEXT] [--record DIR]
// Runs the simulated IBM i host on 127.0.0.1. The first line on standard output is
// "PORT <number>"; the host runs until it gets SIGINT or SIGTERM.
// At the end it prints every command it received.
// With --record, the host keeps its record in DIR while it runs: "commands.log" holds every
// command received (passwords masked), and DIR/<library>/<file>.SAVF or .PF every file of the
// host's libraries as it stands, both rewritten when they change.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "testing/ibmihost/IbmiHost.h"

using namespace ztest;

namespace {
volatile std::sig_atomic_t gEnd = 0;
void OnSignal(int) { gEnd = 1; }

QStringList ReceivedCommands(const IbmiHost &AHost)
{
    QStringList lines;
    for (const ConnectionRecord &c : AHost.Connections())
        for (const QString &line : c.Commands)
            lines << (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive) ? QStringLiteral("PASS ****") : line);
    return lines;
}

void WriteFile(const QString &AName, const QByteArray &AData)
{
    QFile file(AName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(AData);
}

// The host's commands and files mirrored into a folder; only what changed is written again.
class Recorder {
public:
    explicit Recorder(const QString &AFolder) : FFolder(AFolder) { QDir().mkpath(AFolder); }

    void Update(const IbmiHost &AHost)
    {
        const QStringList commands = ReceivedCommands(AHost);
        if (commands != FCommands) {
            FCommands = commands;
            WriteFile(FFolder + QStringLiteral("/commands.log"), (commands.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        std::map<QString, QByteArray> files;
        for (const QString &library : AHost.Libraries())
            for (const auto &object : AHost.Objects(library))
                files[library + QLatin1Char('/') + object.first + QLatin1Char('.') + object.second.Type.mid(1)] =
                    object.second.Data;
        for (const auto &file : files) {
            auto known = FFiles.find(file.first);
            if (known != FFiles.end() && known->second == file.second)
                continue;
            const QString name = FFolder + QLatin1Char('/') + file.first;
            QDir().mkpath(QFileInfo(name).path());
            WriteFile(name, file.second);
        }
        FFiles = std::move(files);
    }

private:
    QString FFolder;
    QStringList FCommands;
    std::map<QString, QByteArray> FFiles;
};
} // namespace

int main(int argc, char **argv)
{
    HostScenario scenario;
    QString record;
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
        } else if (!std::strcmp(name, "--record")) {
            record = value;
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
    std::unique_ptr<Recorder> recorder;
    if (!record.isEmpty())
        recorder = std::make_unique<Recorder>(record);
    while (!gEnd) {
        if (recorder)
            recorder->Update(host);
        ::usleep(100 * 1000);
    }
    host.Shutdown();
    if (recorder)
        recorder->Update(host);
    for (const QString &line : ReceivedCommands(host))
        std::printf("%s\n", line.toLocal8Bit().constData());
    return 0;
}
