#pragma once

// The form framework of our own in place of the platform's: forms whose create and show
// handlers run after construction and on showing, a start position, and the application object
// that creates the forms, knows the main form and runs the main loop until it closes.

#include <vector>

#include <QDialog>
#include <QString>

namespace plat {

enum FormPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

class Form : public QDialog {
public:
    explicit Form(QWidget *AOwner = nullptr);

    FormPosition Position() const { return FPosition; }
    void SetPosition(FormPosition APosition) { FPosition = APosition; }

    // The create handlers; the application runs this once, right after construction.
    virtual void DoCreate() {}

protected:
    // The show handlers; run each time the program shows the form (not when the window system
    // shows it again, as after a minimise).
    virtual void DoShow() {}
    void showEvent(QShowEvent *AEvent) override;
    // Tells the application when a close of this form has been accepted.
    bool event(QEvent *AEvent) override;

private:
    void PlaceOnScreen();

    FormPosition FPosition = poDesigned;
    bool FPlaced = false;
};

class Application {
public:
    // The program's title: the caption of its message boxes.
    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool AValue) { FMainFormOnTaskBar = AValue; }
    void Initialize();

    // Creates a form of class T into AReference and runs its create handlers; the first form
    // created becomes the main form once its creation is done.
    template <typename T>
    void CreateForm(T *&AReference)
    {
        T *form = new T(nullptr);
        AReference = form;
        FForms.push_back(form);
        form->DoCreate();
        if (!FMainForm)
            FMainForm = form;
    }

    Form *MainForm() const { return FMainForm; }
    const std::vector<Form *> &Forms() const { return FForms; }
    // Shows the main form and serves events until it closes: a close that the form accepts,
    // not a hide (accept, reject, a change of window flags, a minimise).
    int Run();
    // A form calls this once a close of it has been accepted; the main form's ends the loop.
    void FormClosed(Form *AForm);
    // Frees the forms, the last created first.
    void DestroyForms();

private:
    QString FTitle;
    bool FMainFormOnTaskBar = false;
    bool FRunning = false;
    Form *FMainForm = nullptr;
    std::vector<Form *> FForms;
};

Application &TheApplication();

} // namespace plat
