// The yardstick of the start-up benchmark (bench/startup.py): the smallest Qt Widgets program
// that shows a window with a line of text (so that, like any real window, it loads its fonts),
// built like the wizard.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("A minimal Qt Widgets window."));
    window.setWindowTitle(QStringLiteral("Minimal Widgets Window"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
