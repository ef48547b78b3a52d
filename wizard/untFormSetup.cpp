#include "wizard/untFormSetup.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/ZelTheme.h"

TfrmSetup *frmSetup = nullptr;

namespace {

QFrame *Panel(QWidget *AParent, const char *AName)
{
    auto *panel = new QFrame(AParent);
    panel->setObjectName(QString::fromLatin1(AName));
    return panel;
}

// Keeps an update bracket closed on every path.
template <typename T>
class UpdateBracket {
public:
    explicit UpdateBracket(T &AObject) : FObject(AObject) { FObject.BeginUpdate(); }
    ~UpdateBracket() { FObject.EndUpdate(); }
    UpdateBracket(const UpdateBracket &) = delete;
    UpdateBracket &operator=(const UpdateBracket &) = delete;

private:
    T &FObject;
};

} // namespace

TfrmSetup::TfrmSetup(QWidget *AOwner) : TfrmBaseThemed(AOwner), skinController(std::make_unique<plat::SkinController>())
{
    setObjectName(QStringLiteral("frmSetup"));
    resize(763, 611);
    // The controller's design-time settings reach the global look-and-feel only when the skins'
    // switch lets controllers pass them on while a form is built.
    if (!plat::GlobalSkinSwitches().IgnoreControllersWhileLoading) {
        skinController->BeginUpdate();
        skinController->SetKind(plat::lfOffice11);
        skinController->SetNativeStyle(false);
        skinController->SetSkinName(QStringLiteral("Light"));
        skinController->SetSkinPaletteName(QStringLiteral("Forest"));
        skinController->EndUpdate();
    }

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlTitles = Panel(this, "pnlTitles");
    pnlTitles->setFixedHeight(77);
    pnlTitles->setAutoFillBackground(true);
    pnlTitles->setBackgroundRole(QPalette::Base);
    lblTitle = new QLabel(pnlTitles);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTitle->move(8, 8);
    lblSubtitle = new QLabel(pnlTitles);
    lblSubtitle->setObjectName(QStringLiteral("lblSubtitle"));
    lblSubtitle->setWordWrap(true);
    lblSubtitle->setGeometry(15, 32, 560, 30);
    imgLogo = new QLabel(pnlTitles);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(172, 69);
    auto *titles = new QHBoxLayout(pnlTitles);
    titles->setContentsMargins(0, 4, 4, 4);
    titles->addStretch();
    titles->addWidget(imgLogo);
    root->addWidget(pnlTitles);

    pnlLine = Panel(this, "pnlLine");
    pnlLine->setFixedHeight(1);
    pnlLine->setStyleSheet(QStringLiteral("background-color: #DAD8D9;"));
    root->addWidget(pnlLine);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    pnlBookmark = Panel(this, "pnlBookmark");
    pnlBookmark->setFixedWidth(190);
    vtlBookmark = new QTreeWidget(pnlBookmark);
    vtlBookmark->setObjectName(QStringLiteral("vtlBookmark"));
    vtlBookmark->setEnabled(false);
    vtlBookmark->setHeaderHidden(true);
    vtlBookmark->setRootIsDecorated(false);
    vtlBookmark->setColumnCount(1);
    vtlBookmark->setFrameShape(QFrame::NoFrame);
    vtlBookmark->setFocusPolicy(Qt::NoFocus);
    vtlBookmark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vtlBookmark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *bookmark = new QVBoxLayout(pnlBookmark);
    bookmark->setContentsMargins(0, 0, 0, 0);
    bookmark->addWidget(vtlBookmark);
    middle->addWidget(pnlBookmark);

    pnlPages = new QStackedWidget(this);
    QFrame **pages[] = {&pnlPage01, &pnlPage02, &pnlPage03, &pnlPage04, &pnlPage05,
                        &pnlPage06, &pnlPage07, &pnlPage08, &pnlPage09, &pnlPage10};
    for (int i = 0; i < 10; ++i) {
        *pages[i] = Panel(pnlPages, QStringLiteral("pnlPage%1").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1().constData());
        pnlPages->addWidget(*pages[i]);
    }
    plat::LookAndFeelOf(pnlPage01).SetSkinName(QStringLiteral("Light"));
    edtLicense = new QTextEdit(pnlPage02);
    edtLicense->setObjectName(QStringLiteral("edtLicense"));
    edtLicense->setReadOnly(true);
    edtLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtLicense->setFocusPolicy(Qt::NoFocus);
    auto *license = new QVBoxLayout(pnlPage02);
    license->addWidget(edtLicense);
    middle->addWidget(pnlPages, 1);
    root->addLayout(middle, 1);

    pnlBottom = Panel(this, "pnlBottom");
    pnlBottom->setFixedHeight(42);
    lblVersion = new QLabel(pnlBottom);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    pnlButtons = Panel(pnlBottom, "pnlButtons");
    btnBack = new QPushButton(QStringLiteral("Back"), pnlButtons);
    btnNext = new QPushButton(QStringLiteral("Next"), pnlButtons);
    btnNext->setDefault(true);
    btnNext->setLayoutDirection(Qt::RightToLeft);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlButtons);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : {btnBack, btnNext, btnCancel})
        buttons->addWidget(b);
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addWidget(lblVersion);
    bottom->addStretch();
    bottom->addWidget(pnlButtons);
    root->addWidget(pnlBottom);

    setWindowTitle(QGuiApplication::applicationDisplayName());
}

TfrmSetup::~TfrmSetup()
{
    if (frmSetup == this)
        frmSetup = nullptr;
}

void TfrmSetup::FormCreate(QObject *Sender) { TfrmBaseThemed::FormCreate(Sender); }

void TfrmSetup::FormShow(QObject *Sender) { TfrmBaseThemed::FormShow(Sender); }

void TfrmSetup::ApplyColorScheme(const QString &AColorScheme)
{
    TfrmBaseThemed::ApplyColorScheme(AColorScheme);
    UpdateBracket bracket(*skinController);
    skinController->SetSkinName(AColorScheme);
    skinController->SetSkinPaletteName(TZelTheme::GetSkinPalette());
    skinController->SetNativeStyle(false);
    skinController->SetTouchMode(false);
    skinController->SetUseSkins(true);
    const QString skin = plat::RootLookAndFeel().Painter() ? AColorScheme : QString();
    plat::LookAndFeelOf(pnlPage01).SetSkinName(skin);
    plat::LookAndFeelOf(vtlBookmark).SetSkinName(skin);
    plat::LookAndFeelOf(pnlBookmark).SetSkinName(skin);
    plat::StyleOf(edtLicense).GetLookAndFeel().SetSkinName(skin);
    plat::StyleOf(edtLicense).SetColor(TColor(0xF5F5F5));
}

void ApplyLookAndFeelDefaults(plat::LookAndFeel &ALookAndFeel)
{
    ALookAndFeel.SetKind(plat::lfOffice11);
    ALookAndFeel.SetNativeStyle(false);
    ALookAndFeel.SetScrollbarMode(plat::sbmDefault);
    ALookAndFeel.SetScrollMode(plat::scmDefault);
    ALookAndFeel.SetSkinName(QStringLiteral("Light"));
    ALookAndFeel.SetRenderMode(plat::rmDefault);
    ALookAndFeel.SetTouchMode(false);
    ALookAndFeel.SetFormCorners(plat::fcDefault);
    ALookAndFeel.SetSkinPaletteName(QStringLiteral("Forest"));
    ALookAndFeel.SetShowFormShadow(plat::bDefault);
    ALookAndFeel.SetUseSkins(true);
    ALookAndFeel.SetUseImageSet(plat::imsDefault);
    ALookAndFeel.SetUseSkinsInPopupMenus(true);
    ALookAndFeel.SetUseGlobalSkin(true);
}

void InitializeLookAndFeel()
{
    plat::GlobalSkinSwitches().IgnoreControllersWhileLoading = true;
    plat::GlobalSkinSwitches().UseSkinsWithoutController = true;
    {
        UpdateBracket bracket(plat::RootLookAndFeel());
        ApplyLookAndFeelDefaults(plat::RootLookAndFeel());
    }
    plat::ResetVisualRefinements();
    plat::ApplyVisualRefinementsPreset(3);
}
