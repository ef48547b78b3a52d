#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "untComp.h"

// Program entry of the wizard. The pages are not built yet: the window says so.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zelcora Setup"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral(
        "Zelcora Setup\n\nThe wizard pages are not built yet.\n"
        "Program folder: %1").arg(QCoreApplication::applicationDirPath())));
    window.resize(480, 200);
    window.show();
    return app.exec();
}
