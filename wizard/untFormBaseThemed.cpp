#include "wizard/untFormBaseThemed.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QToolTip>

#include "controls/ZelTheme.h"

const TGUID IFormHelp::IID = TextToGUID(QStringLiteral("{0119747B-171D-4547-9771-AE4E8D6BD005}"));

namespace {

IFormHelp *MainFormHelp() { return dynamic_cast<IFormHelp *>(plat::TheApplication().MainForm()); }

// A user's move or size ends when no further one follows for this long.
constexpr int SizeMoveSettleMs = 300;

} // namespace

TfrmBaseThemed::TfrmBaseThemed(QWidget *AOwner) : plat::Form(AOwner)
{
    setWindowTitle(QStringLiteral("Base Themed"));
    resize(388, 224);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    SetPosition(plat::poScreenCenter);
    FSizeMoveEnd.setSingleShot(true);
    FSizeMoveEnd.setInterval(SizeMoveSettleMs);
    QObject::connect(&FSizeMoveEnd, &QTimer::timeout, this, [this] { WMExitSizeMove(); });
}

void TfrmBaseThemed::FormCreate(QObject *Sender)
{
    setMinimumHeight(75);
    SetPosition(plat::poOwnerFormCenter);
    const bool help = MainFormHelp() != nullptr || dynamic_cast<IFormHelp *>(this) != nullptr;
    setWindowFlag(Qt::WindowContextHelpButtonHint, help);
    const QFont hint = QToolTip::font();
    QFont font = this->font();
    font.setFamily(hint.family());
    if (hint.pointSizeF() > 0)
        font.setPointSizeF(hint.pointSizeF());
    else
        font.setPixelSize(hint.pixelSize());
    setFont(font);
    ApplyColorScheme(TZelTheme::GetColorSchemeName());
}

void TfrmBaseThemed::FormShow(QObject *Sender) {}

void TfrmBaseThemed::DoExitSizeMove() {}

void TfrmBaseThemed::ApplyColorScheme(const QString &AColorScheme) {}

void TfrmBaseThemed::WMExitSizeMove() { DoExitSizeMove(); }

void TfrmBaseThemed::WMHelp()
{
    if (IFormHelp *help = MainFormHelp())
        help->ShowHelp();
}

void TfrmBaseThemed::WMSysCommandContextHelp()
{
    if (IFormHelp *help = MainFormHelp())
        help->ShowHelp();
}

bool TfrmBaseThemed::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::EnterWhatsThisMode:
        WMSysCommandContextHelp();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_F1) {
            WMHelp();
            return true;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Only the window system's moves and sizes are the user's.
        if (AEvent->spontaneous() && isVisible())
            FSizeMoveEnd.start();
        break;
    default:
        break;
    }
    return plat::Form::event(AEvent);
}

void MapMissingFonts()
{
    const struct {
        const char *Family;
        const char *Installed;
    } substitutes[] = {
        {"Tahoma", "DejaVu Sans"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"Courier New", "Liberation Mono"},
        {"Times New Roman", "Liberation Serif"},
    };
    for (const auto &s : substitutes) {
        const QString family = QString::fromLatin1(s.Family);
        const QString installed = QString::fromLatin1(s.Installed);
        if (!QFontDatabase::hasFamily(family) && QFontDatabase::hasFamily(installed))
            QFont::insertSubstitution(family, installed);
    }
}
