#include <QApplication>

#include "wizard/SetupProgram.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunSetup();
}
