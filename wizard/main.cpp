#include <cstdlib>

#include <QApplication>

#include "wizard/SetupProgram.h"

int main(int argc, char *argv[])
{
    // Without TZ the C library looks at /etc/localtime again on every local-time conversion, and
    // opening an archive converts the time of each entry. Naming the same zone file once keeps
    // the local time as it was; it is set before any thread exists.
    setenv("TZ", ":/etc/localtime", 0);
    QApplication app(argc, argv);
    return RunSetup();
}
