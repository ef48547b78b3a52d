#pragma once

// The wizard form: its frame (title band, page list, page panels, button band), its skin
// controller and its choice of skin; and the start-up set-up of the global look-and-feel.

#include <array>
#include <memory>

#include "controls/LookAndFeel.h"
#include "wizard/untFormBaseThemed.h"

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTreeWidget;

class TfrmSetup : public TfrmBaseThemed {
public:
    explicit TfrmSetup(QWidget *AOwner = nullptr);
    ~TfrmSetup() override;

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;

    std::unique_ptr<plat::SkinController> skinController;
    QFrame *pnlTitles = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblSubtitle = nullptr;
    QLabel *imgLogo = nullptr;
    QFrame *pnlLine = nullptr;
    QFrame *pnlBookmark = nullptr;
    QTreeWidget *vtlBookmark = nullptr;
    QFrame *pnlBottom = nullptr;
    QLabel *lblVersion = nullptr;
    QFrame *pnlButtons = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnCancel = nullptr;
    QStackedWidget *pnlPages = nullptr;
    QFrame *pnlPage01 = nullptr;
    QFrame *pnlPage02 = nullptr;
    QFrame *pnlPage03 = nullptr;
    QFrame *pnlPage04 = nullptr;
    QFrame *pnlPage05 = nullptr;
    QFrame *pnlPage06 = nullptr;
    QFrame *pnlPage07 = nullptr;
    QFrame *pnlPage08 = nullptr;
    QFrame *pnlPage09 = nullptr;
    QFrame *pnlPage10 = nullptr;
    QTextEdit *edtLicense = nullptr;

protected:
    void ApplyColorScheme(const QString &AColorScheme) override;
};

extern TfrmSetup *frmSetup;

// Sets the given look-and-feel to the program's defaults: skin "Light", palette "Forest".
void ApplyLookAndFeelDefaults(plat::LookAndFeel &ALookAndFeel);
// The unit's start: the skins' global switches, the root look-and-feel's defaults and the
// visual refinements.
void InitializeLookAndFeel();
