// zel_web_data URL FILE-FOLDER MANUAL-FOLDER
// Prints the value "Data" of section "Web" of a download distribution's "Setup.ini": the web
// address and the two folders under it, enciphered under this build's key.

#include <cstdio>

#include "foundation/ZelWebData.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zel_web_data URL FILE-FOLDER MANUAL-FOLDER\n");
        return 2;
    }
    TZelWebData data;
    data.SetURL(QString::fromLocal8Bit(argv[1]));
    data.SetFolderFile(QString::fromLocal8Bit(argv[2]));
    data.SetFolderManual(QString::fromLocal8Bit(argv[3]));
    std::printf("%s\n", data.AsString().toUtf8().constData());
    return 0;
}
