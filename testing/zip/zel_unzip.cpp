// Extracts one archive with our zip layer; the benchmark runs it against unzip. SIGINT or
// SIGTERM asks the extraction to stop, as the wizard's cancel does (exit code 3).

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "platform/zip/ziparchive.h"

namespace {

std::atomic<bool> StopAsked{false};

void AskToStop(int)
{
    StopAsked = true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zel_unzip ARCHIVE FOLDER\n");
        return 2;
    }
    // As Setup does at its start: the zone file named once, not looked at for every entry.
    setenv("TZ", ":/etc/localtime", 0);
    std::signal(SIGINT, AskToStop);
    std::signal(SIGTERM, AskToStop);
    const auto stop = [] { return StopAsked.load(); };
    try {
        plat::ZipArchive archive;
        archive.SetNotify([](plat::ZipNotice ANotice, const QString &AFolder) {
            const QByteArray folder = AFolder.toLocal8Bit();
            switch (ANotice) {
            case plat::ZipNotice::Waiting:
                std::fprintf(stderr, "zel_unzip: waiting for another extraction into '%s'\n", folder.constData());
                break;
            case plat::ZipNotice::Undoing:
                std::fprintf(stderr, "zel_unzip: undoing an interrupted extraction into '%s'\n", folder.constData());
                break;
            case plat::ZipNotice::Undone:
                std::fprintf(stderr, "zel_unzip: undid an interrupted extraction into '%s'\n", folder.constData());
                break;
            case plat::ZipNotice::Working:
                break;
            }
        });
        archive.Open(QString::fromLocal8Bit(argv[1]), stop);
        archive.ExtractAll(QString::fromLocal8Bit(argv[2]), stop);
        archive.Close();
    } catch (const plat::ZipStopped &) {
        std::fprintf(stderr, "zel_unzip: stopped\n");
        return 3;
    } catch (const plat::ZipError &e) {
        std::fprintf(stderr, "zel_unzip: %s\n", e.what());
        return 1;
    }
    return 0;
}
