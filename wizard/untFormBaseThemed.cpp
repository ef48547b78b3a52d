#include "wizard/untFormBaseThemed.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QToolTip>
#include <QWhatsThis>

#include "controls/ZelTheme.h"

const TGUID IFormHelp::IID = TextToGUID(QStringLiteral("{0119747B-171D-4547-9771-AE4E8D6BD005}"));

namespace {

IFormHelp *MainFormHelp() { return dynamic_cast<IFormHelp *>(plat::TheApplication().MainForm()); }

// A user's move or size ends when no further one follows for this long.
constexpr int SizeMoveSettleMs = 300;

// The context-help command (the title bar's help button) goes to the main form's help, if it
// offers one, and what's-this mode never starts. The window system's request reaches the
// application object, which would start the mode, so the filter sits on the application; a mode
// started directly has already begun when the top-level windows hear of it and is left at once.
class ContextHelpFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::EnterWhatsThisMode)
            return false;
        if (AWatched == QCoreApplication::instance()) {
            ShowMainFormHelp();
        } else if (QWhatsThis::inWhatsThisMode()) {
            // Every top-level window hears of the start; only the first finds the mode on.
            QWhatsThis::leaveWhatsThisMode();
            ShowMainFormHelp();
        }
        return true;
    }

private:
    static void ShowMainFormHelp()
    {
        if (IFormHelp *help = MainFormHelp())
            help->ShowHelp();
    }
};

void InstallContextHelpFilter()
{
    static QPointer<ContextHelpFilter> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new ContextHelpFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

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
    InstallContextHelpFilter();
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

bool TfrmBaseThemed::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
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
