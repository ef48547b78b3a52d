#include "controls/Forms.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace plat {

namespace {

// Ends the main loop once the main form is closed or hidden by the program. The window system's
// own hide (the user minimising the form) ends nothing, and neither does a close that the form
// refuses: the filter sees a close before the form has answered it, so it looks again after.
class MainFormWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Hide && !AEvent->spontaneous()) {
            QCoreApplication::quit();
        } else if (AEvent->type() == QEvent::Close) {
            QPointer<QWidget> form = qobject_cast<QWidget *>(AWatched);
            QMetaObject::invokeMethod(
                this,
                [form] {
                    if (!form || !form->isVisible())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

Form::Form(QWidget *AOwner) : QDialog(AOwner) {}

void Form::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    if (!FPlaced) {
        FPlaced = true;
        PlaceOnScreen();
    }
    if (!AEvent->spontaneous())
        DoShow();
}

void Form::PlaceOnScreen()
{
    if (FPosition == poDesigned)
        return;
    QWidget *owner = nullptr;
    if (FPosition == poOwnerFormCenter) {
        owner = parentWidget() ? parentWidget()->window() : TheApplication().MainForm();
        if (owner == this || (owner && !owner->isVisible()))
            owner = nullptr;
    }
    QScreen *screen = owner ? owner->screen() : this->screen();
    const QRect area = owner ? owner->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (area.isEmpty())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void Application::Initialize()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

int Application::Run()
{
    if (!FMainForm)
        return 0;
    MainFormWatcher watcher;
    FMainForm->installEventFilter(&watcher);
    FMainForm->show();
    const int result = QApplication::exec();
    FMainForm->removeEventFilter(&watcher);
    return result;
}

void Application::DestroyForms()
{
    while (!FForms.empty()) {
        delete FForms.back();
        FForms.pop_back();
    }
    FMainForm = nullptr;
}

Application &TheApplication()
{
    static Application application;
    return application;
}

} // namespace plat
