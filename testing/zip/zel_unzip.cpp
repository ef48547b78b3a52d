// Extracts one archive with our zip layer; the benchmark runs it against unzip.

#include <cstdio>
#include <cstdlib>

#include <QString>

#include "platform/zip/ziparchive.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zel_unzip ARCHIVE FOLDER\n");
        return 2;
    }
    // As Setup does at its start: the zone file named once, not looked at for every entry.
    setenv("TZ", ":/etc/localtime", 0);
    try {
        plat::ZipArchive archive;
        archive.Open(QString::fromLocal8Bit(argv[1]));
        archive.ExtractAll(QString::fromLocal8Bit(argv[2]));
        archive.Close();
    } catch (const plat::ZipError &e) {
        std::fprintf(stderr, "zel_unzip: %s\n", e.what());
        return 1;
    }
    return 0;
}
