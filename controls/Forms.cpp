/*
 * Builds dialogs that place themselves once, announce program-made shows through DoShow and report
 * an accepted close to the one Application. Run shows the main form and stays in Qt's event loop
 * until FormClosed gets that same form. Initialize must come before Run, or Qt's own rule of
 * quitting with the last window would also end the loop.
 */
#include "controls/Forms.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QShowEvent>

namespace plat {

Form::Form(QWidget *AOwner) : QDialog(AOwner) {}

void Form::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Placing comes before DoShow, so a show handler already sees the final position, and happens
    // once, so a form the user has moved is not pulled back when shown again.
    if (!FPlaced) {
        FPlaced = true;
        PlaceOnScreen();
    }
    if (!AEvent->spontaneous())
        DoShow();
}

bool Form::event(QEvent *AEvent)
{
    const bool result = QDialog::event(AEvent);
    // Only now is the form's answer known: its close handler may have refused.
    if (AEvent->type() == QEvent::Close && AEvent->isAccepted())
        TheApplication().FormClosed(this);
    return result;
}

void Form::PlaceOnScreen()
{
    if (FPosition == poDesigned)
        return;
    QWidget *owner = nullptr;
    if (FPosition == poOwnerFormCenter) {
        owner = parentWidget() ? parentWidget()->window() : TheApplication().MainForm();
        // A hidden owner, or the form itself as main form, gives no place to centre on; the
        // screen's free area serves instead.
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
    FRunning = true;
    FMainForm->show();
    const int result = QApplication::exec();
    FRunning = false;
    return result;
}

void Application::FormClosed(Form *AForm)
{
    // exit, not quit: quit would first try to close every other window.
    if (FRunning && AForm == FMainForm)
        QCoreApplication::exit(0);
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
