// The yardstick of the start-up benchmark (bench/startup.py): the smallest Qt Widgets program
// that shows a window, built like the wizard.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Widgets Window"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
