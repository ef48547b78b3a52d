#pragma once

// The common frame of the program's forms: minimum height, position, the tool-tip font, the
// colour scheme handed to an overridable hook, and the help and system-command handling.

#include <QString>
#include <QTimer>

#include "controls/Forms.h"
#include "foundation/GUIDHelper.h"

class QEvent;

// The help that a form may offer; the base form asks the main form for it.
class IFormHelp {
public:
    static const TGUID IID;
    virtual ~IFormHelp() = default;
    virtual int HelpContext() const = 0;
    virtual void ShowHelp() = 0;
};

class TfrmBaseThemed : public plat::Form {
public:
    explicit TfrmBaseThemed(QWidget *AOwner = nullptr);

    void DoCreate() override { FormCreate(this); }
    // The create and show handlers; a descendant's run in their place and call these first.
    virtual void FormCreate(QObject *Sender);
    virtual void FormShow(QObject *Sender);

protected:
    virtual void DoExitSizeMove();
    virtual void ApplyColorScheme(const QString &AColorScheme);

    void DoShow() override { FormShow(this); }
    bool event(QEvent *AEvent) override;

private:
    void WMExitSizeMove();
    // Help asked for (F1): the main form's help, if it offers one; never handled further.
    void WMHelp();

    QTimer FSizeMoveEnd;
};

// Fonts that forms name but the system lacks are drawn with installed families of the same kind.
void MapMissingFonts();
