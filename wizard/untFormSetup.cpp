/*
 * Builds and runs a ten-page setup wizard in one form. The constructor creates the actions, frame
 * and controls, FormCreate then reads settings, creates the worker and fills the trees, and
 * FormShow fits texts and folders to the kind of distribution. intPage holds the current page: the
 * Next and Back handlers change it through chains that skip pages without content, and ShowPage
 * then displays it. Ticks in the component trees are written into the worker's TComp records,
 * whose selection counts decide which pages come next and when Next is refused. UpdateActions
 * brings the buttons in line with that state after each change.
 */
#include "wizard/untFormSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QValidator>
#include <QWindow>
#include <QVBoxLayout>

#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"
#include "controls/VerticalGrid.h"
#include "controls/ZelLabel.h"
#include "controls/ZelTheme.h"
#include "controls/untHTMLDetail.h"
#include "controls/untResourceImages.h"
#include "controls/ZelVTL.h"
#include "engine/untCompThread.h"
#include "foundation/AppInfo.h"
#include "foundation/ResourceStrings.h"
#include "foundation/ZelUtils.h"
#include "foundation/untRegistryUtils.h"
#include "wizard/ActionLink.h"
#include "wizard/HtmlPanel.h"
#include "wizard/RtfReader.h"
#include "wizard/WizardRules.h"
#include "wizard/untUtils.h"
#include "wizard/untWizardServices.h"

// A plain pointer without ownership. The destructor sets it back to null when it still points to
// the form being destroyed, so code that tests it does not meet a dead form.
TfrmSetup *frmSetup = nullptr;

namespace {

// Components whose Reference equals this text exactly, case included, get no row in the trees, so
// the user can neither see nor tick them.
const QString kCommonReference = QStringLiteral("COMMON");
const QString kSourcePath = QStringLiteral("Source Path:");
const QString kDownloadPath = QStringLiteral("Download Path:");
const QString kDestinationPath = QStringLiteral("Destination Path:");
const QString kManualsFormat =
    QStringLiteral("The manuals are in Adobe® PDF format and require the Adobe® Acrobat Reader®.");
// The three numbers are filled in by position in CreateSteps: announced, read, then the limit of
// undescribed items. A new wording must keep that order or change the call with it.
const QString kItemsNotReadFormat =
    QStringLiteral("\"Setup.ini\" announces %d items, of which the setup reads the first %d: it stops after %d items "
                   "that the file does not describe.");
// The placeholder takes the worker's Install() text. On a disc the sentence is added whatever that
// text is; for the other distributions AdjustToDistribution adds it only when the text is not
// empty.
const QString kInstallFormat =
    QStringLiteral("Once files have been transferred onto your system, sign on and enter '%s' to complete the install.");

// The FTP port and the port of FTP over implicit TLS.
constexpr int kFtpPort = 21;
constexpr int kFtpsPort = 990;

// The wizard's entries in the program's string table.
enum : int {
    // The entries count up from 4101, so the last one is 4104. An entry put in the middle shifts
    // the numbers of those after it; kStrings and the Load calls use the names and follow along.
    rsSelectDownloadPath = 4101,
    rsSelectDestinationPath,
    rsAtLeastOneComponent,
    rsDownloadPathBlank,
};

const ResourceStringTable kStrings{
    {rsSelectDownloadPath, u"Select the Download Path:"},
    {rsSelectDestinationPath, u"Select the Destination Path:"},
    {rsAtLeastOneComponent, u"At Least One Component Must Be Selected"},
    {rsDownloadPathBlank, u"The Download Path Cannot Be Blank"},
};

// The worker's answers, also for a form whose creation failed before the worker existed.
bool DiscBrowser(const TCompThread *AWorker) { return AWorker && AWorker->CDBrowser(); }

// Gives 0 without a worker, so the page rules can run after a failed creation and see nothing
// selected. A kind that has no case here, such as sysSuite, also gives 0.
int SelectedOf(const TCompThread *AWorker, TSystemType AKind)
{
    if (!AWorker)
        return 0;
    switch (AKind) {
    case sysiSeries:
        return AWorker->iSeriesSelected();
    case sysPC:
        return AWorker->PCSelected();
    case sysManual:
        return AWorker->ManualSelected();
    case sysReadMe:
        return AWorker->ReadmeSelected();
    default:
        return 0;
    }
}

// Returns the object it was given, so that creating, naming and storing a control fit into one
// expression. The name is read as Latin-1; ownership stays with the parent passed to the
// constructor.
template <typename T>
T *Named(T *AObject, const char *AName)
{
    AObject->setObjectName(QString::fromLatin1(AName));
    return AObject;
}

QFrame *Panel(QWidget *AParent, const char *AName) { return Named(new QFrame(AParent), AName); }

// Labels show their text as it stands: texts from "Setup.ini" are never read as markup.
QLabel *Label(QWidget *AParent, const char *AName, const QString &ACaption)
{
    auto *label = Named(new QLabel(ACaption, AParent), AName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *Button(QWidget *AParent, const char *AName, const QString &ACaption = QString())
{
    return Named(new QPushButton(ACaption, AParent), AName);
}

QPlainTextEdit *Memo(QWidget *AParent, const char *AName)
{
    auto *memo = Named(new QPlainTextEdit(AParent), AName);
    memo->setReadOnly(true);
    return memo;
}

QString TwoLineBreaks() { return QStringLiteral("\n\n"); }

QString ExceptionText(const std::exception &AError)
{
    // An Exception already carries its message as a QString, so it is taken without a conversion.
    // For other exceptions what() is read in the local 8-bit encoding.
    if (const auto *error = dynamic_cast<const Exception *>(&AError))
        return error->Message();
    return QString::fromLocal8Bit(AError.what());
}

// Keeps an update bracket closed on every path.
template <typename T>
class UpdateBracket {
public:
    explicit UpdateBracket(T &AObject) : FObject(AObject) { FObject.BeginUpdate(); }
    ~UpdateBracket() { FObject.EndUpdate(); }
    // A copy would run EndUpdate a second time for a single BeginUpdate, so copying is ruled out.
    UpdateBracket(const UpdateBracket &) = delete;
    UpdateBracket &operator=(const UpdateBracket &) = delete;

private:
    // A reference only: the object must live longer than the bracket, because the destructor still
    // calls EndUpdate on it.
    T &FObject;
};

// Upper-cases what is typed or pasted; the cursor stays where it was.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &AInput, int &) const override
    {
        // The change reaches the edit through AInput, which QLineEdit takes over as its text.
        // Since the answer is Acceptable for every input, nothing typed is refused.
        AInput = AInput.toUpper();
        return Acceptable;
    }
};

// The company's mark and name, drawn for the title band.
QPixmap DrawLogo(const QSize &ASize)
{
    // A new pixmap has undefined content; the transparent fill gives it a clean start and lets the
    // title band show through around the drawing.
    QPixmap logo(ASize);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 8 pixels above and below the square. For the 172 by 69 label of the title band the
    // mark is 69 - 16 = 53 pixels wide and high.
    const int mark = ASize.height() - 16;
    const QRectF square(8, 8, mark, mark);
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0, QColor(46, 125, 50));
    fill.setColorAt(1, QColor(20, 70, 32));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(square, mark / 6.0, mark / 6.0);
    // The letter is laid out on a grid of 16 by 16 units, so it scales with the mark. With a mark
    // of 53 one unit is 3.3125 pixels.
    const double u = mark / 16.0;
    // The corners follow the outline of the letter in one continuous walk, from the upper left
    // round to the left end of the top bar; drawPolygon closes it. Changing their order would make
    // the edges cross.
    const QPointF z[] = {{3.5, 3.5}, {12.5, 3.5}, {12.5, 5.5}, {6.5, 10.5}, {12.5, 10.5},
                         {12.5, 12.5}, {3.5, 12.5}, {3.5, 10.5}, {9.5, 5.5}, {3.5, 5.5}};
    QPolygonF shape;
    for (const QPointF &p : z)
        shape << square.topLeft() + p * u;
    painter.setBrush(Qt::white);
    painter.drawPolygon(shape);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Integer arithmetic: a mark of 53 gives 106 / 5 = 21 pixels.
    font.setPixelSize(mark * 2 / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(67, 160, 71));
    // The name starts 8 pixels right of the mark and takes the remaining width. For 172 by 69 the
    // square ends at 61, so the text runs from 69 over 103 pixels.
    painter.drawText(QRectF(square.right() + 8, 0, ASize.width() - square.right() - 8, ASize.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zelcora"));
    return logo;
}

// Gives null for a null node and for a node whose data is no TComp. Callers test the result before
// they use it.
TComp *CompOf(plat::TreeListNode *ANode) { return ANode ? dynamic_cast<TComp *>(ANode->Data()) : nullptr; }

// Makes the record behind a group row. It is not part of the worker's list, and the tree gets only
// its raw pointer, so the caller has to keep the returned object alive as long as the row exists.
std::unique_ptr<TComp> GroupRecord(const QString &AName, TSystemType AKind)
{
    auto group = std::make_unique<TComp>();
    group->Name = AName;
    group->SystemType = AKind;
    return group;
}

} // namespace

TfrmSetup::TfrmSetup(QWidget *AOwner) : TfrmBaseThemed(AOwner), skinController(std::make_unique<plat::SkinController>())
{
    setObjectName(QStringLiteral("frmSetup"));
    resize(763, 611);
    // The controller's design-time settings reach the global look-and-feel only when the skins'
    // switch lets controllers pass them on while a form is built.
    if (!plat::GlobalSkinSwitches().IgnoreControllersWhileLoading) {
        // Reached only while IgnoreControllersWhileLoading is off. InitializeLookAndFeel turns
        // that switch on, so a form built after it skips this block and keeps the settings made on
        // the root look-and-feel.
        skinController->BeginUpdate();
        skinController->SetKind(plat::lfOffice11);
        skinController->SetNativeStyle(false);
        skinController->SetSkinName(QStringLiteral("Light"));
        skinController->SetSkinPaletteName(QStringLiteral("Forest"));
        skinController->EndUpdate();
    }
    // The order counts. The ready page uses the image list, the buttons are linked to existing
    // actions, the pages must exist before they are filled, and ConnectComponentPages needs the
    // trees, edits and buttons of the earlier steps.
    CreateImages();
    CreateActions();
    CreateFrame();
    CreateWelcomePage();
    CreateLicensePage();
    CreateComponentPages();
    CreateConnectionPage();
    CreateReadyPage();
    CreateProgressPage();
    CreateCompletePage();
    ConnectComponentPages();
    setWindowTitle(plat::TheApplication().Title());
    // The form previews the keys of all its controls.
    qApp->installEventFilter(this);
}

TfrmSetup::~TfrmSetup()
{
    // Only the form that the global points to may clear it; destroying another instance leaves the
    // pointer as it is.
    if (frmSetup == this)
        frmSetup = nullptr;
    FormDestroy(this);
}

void TfrmSetup::CreateImages()
{
    // The form's twelve small pictures, in this order: a stack of folders, a folder with a check
    // mark, a question mark, a monitor, a blank page, a page with a check mark, a folder, a check
    // list, a star, a server, a person and an older server. They are the program's own: the
    // style's pictures would make the image library load its plugins at the start.
    imgList = std::make_unique<plat::ImageList>(16, 16);
    // The list has to be filled before CreateReadyPage, which hands its raw pointer to the summary
    // grid. The form keeps ownership through imgList.
    LoadImageListFromResource(imgList.get(), QStringLiteral("WIZARDIMAGES"));
}

void TfrmSetup::CreateActions()
{
    actionList = Named(new QObject(this), "actionList");
    // Each action is a child of actionList, which is a child of the form, so the recursive
    // findChildren search below finds it. addAction also attaches it to the form itself.
    const auto action = [this](const char *AName, const QString &ACaption) {
        auto *result = Named(new QAction(ACaption, actionList), AName);
        addAction(result);
        return result;
    };
    actNext = action("actNext", QStringLiteral("Next"));
    // The key strokes themselves are served by eventFilter and FormKeyDown, which trigger the
    // action directly. A change of the keys here therefore needs a matching change there.
    actNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    actBack = action("actBack", QStringLiteral("Back"));
    actBack->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    actSelectAllSystemi = action("actSelectAllSystemi", QStringLiteral("Select All"));
    actSelectAllPC = action("actSelectAllPC", QStringLiteral("Select All"));
    actSelectAllManuals = action("actSelectAllManuals", QStringLiteral("Select All"));
    actSelectAllReadme = action("actSelectAllReadme", QStringLiteral("Select All"));
    actUnselectAllSystemi = action("actUnselectAllSystemi", QStringLiteral("Unselect All"));
    actUnselectAllPC = action("actUnselectAllPC", QStringLiteral("Unselect All"));
    actUnselectAllManuals = action("actUnselectAllManuals", QStringLiteral("Unselect All"));
    actUnselectAllReadme = action("actUnselectAllReadme", QStringLiteral("Unselect All"));
    actViewManual = action("actViewManual", QStringLiteral("View"));
    actViewReadme = action("actViewReadme", QStringLiteral("View"));
    actUseFTPS = action("actUseFTPS", QStringLiteral("Use FTP Secure (FTPS)"));
    actUseFTPS->setCheckable(true);
    actIgnoreCertErrors = action("actIgnoreCertErrors", QStringLiteral("Ignore Certificate Errors"));
    actIgnoreCertErrors->setCheckable(true);

    QObject::connect(actNext, &QAction::triggered, this, [this] { actNextExecute(); });
    QObject::connect(actBack, &QAction::triggered, this, [this] { actBackExecute(); });
    // The four actions share one handler. Each connection captures its own action, from which the
    // handler works out the tree to treat.
    for (QAction *a : {actSelectAllSystemi, actSelectAllPC, actSelectAllManuals, actSelectAllReadme})
        QObject::connect(a, &QAction::triggered, this, [this, a] { actSelectAllSystemiExecute(a); });
    for (QAction *a : {actUnselectAllSystemi, actUnselectAllPC, actUnselectAllManuals, actUnselectAllReadme})
        QObject::connect(a, &QAction::triggered, this, [this, a] { actUnselectAllSystemiExecute(a); });
    for (QAction *a : {actViewManual, actViewReadme})
        QObject::connect(a, &QAction::triggered, this, [this, a] { actViewManualExecute(a); });
    // Connected to triggered, which a setChecked call does not emit. Setting the start state in
    // CreateSteps therefore leaves the port alone, and only the user's click moves it.
    QObject::connect(actUseFTPS, &QAction::triggered, this, [this] { actUseFTPSExecute(); });
    // "Ignore Certificate Errors" has no handler of its own; its enabling follows "Use FTP Secure".
    // Every action's own handler runs first, then the actions are brought up to date.
    for (QAction *a : findChildren<QAction *>())
        QObject::connect(a, &QAction::triggered, this, [this] { UpdateActions(); });
}

// Stacks four bands from top to bottom: the titles with the logo, a line one pixel high, the page
// list beside the stack of pages, and the version with the buttons. Only the middle band has a
// stretch, so it takes the height that is gained or lost when the window is resized.
void TfrmSetup::CreateFrame()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlTitles = Panel(this, "pnlTitles");
    pnlTitles->setFixedHeight(77);
    pnlTitles->setAutoFillBackground(true);
    pnlTitles->setBackgroundRole(QPalette::Base);
    // The subtitle is no part of the layout, so eventFilter waits for the band's resize events and
    // has PlaceSubtitle fit its width again.
    pnlTitles->installEventFilter(this);
    lblTitle = Label(pnlTitles, "lblTitle", QString());
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    // Title and subtitle are placed by hand; the band's layout holds just a stretch and the logo,
    // which keeps the logo at the right edge.
    lblTitle->move(8, 8);
    lblTitle->resize(560, 20);
    lblSubtitle = Label(pnlTitles, "lblSubtitle", QString());
    lblSubtitle->setWordWrap(true);
    lblSubtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblSubtitle->setGeometry(15, 32, 560, 30);
    imgLogo = Label(pnlTitles, "imgLogo", QString());
    imgLogo->setFixedSize(172, 69);
    imgLogo->setPixmap(DrawLogo(imgLogo->size()));
    auto *titles = new QHBoxLayout(pnlTitles);
    titles->setContentsMargins(0, 4, 4, 4);
    titles->addStretch();
    titles->addWidget(imgLogo);
    root->addWidget(pnlTitles);

    pnlLine = Panel(this, "pnlLine");
    pnlLine->setFixedHeight(1);
    // $DAD8D9 holds red in its lowest byte.
    pnlLine->setStyleSheet(QStringLiteral("background-color: %1;").arg(plat::ColorToQColor(0xDAD8D9).name()));
    root->addWidget(pnlLine);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    pnlBookmark = Panel(this, "pnlBookmark");
    pnlBookmark->setFixedWidth(190);
    vtlBookmark = Named(new TZelVTL(pnlBookmark), "vtlBookmark");
    // The column has no stored texts. The handler below supplies each row's title from the row's
    // index, so the rows are added later without data.
    vtlBookmarkColumn1 = vtlBookmark->CreateColumn();
    vtlBookmarkColumn1->SetName(QStringLiteral("vtlBookmarkColumn1"));
    vtlBookmarkColumn1->OnGetDisplayText = [this](plat::TreeListColumn *ASender, plat::TreeListNode *ANode, QString &AValue) {
        vtlBookmarkColumn1GetDisplayText(ASender, ANode, AValue);
    };
    vtlBookmark->OnCustomDrawDataCell = [this](plat::TreeList *ASender, QPainter &, plat::TreeListCellViewInfo &AViewInfo,
                                               bool &ADone) { vtlBookmarkCustomDrawDataCell(ASender, AViewInfo, ADone); };
    // The list only shows where the user is. Being disabled, it takes no clicks, so pages can be
    // reached through Next and Back alone and the rules on the way cannot be skipped.
    vtlBookmark->setEnabled(false);
    vtlBookmark->SetShowHeaders(false);
    vtlBookmark->SetShowRoot(false);
    vtlBookmark->SetScrollBars(false);
    vtlBookmark->SetShowFocusRect(false);
    vtlBookmark->SetColumnAutoWidth(true);
    vtlBookmark->setFrameShape(QFrame::NoFrame);
    auto *bookmark = new QVBoxLayout(pnlBookmark);
    bookmark->setContentsMargins(0, 0, 0, 0);
    bookmark->addWidget(vtlBookmark);
    middle->addWidget(pnlBookmark);

    pnlPages = Named(new QStackedWidget(this), "pnlPages");
    // Holds the addresses of the members, so the loop can fill them one after another. It reads
    // PageCount entries, so this list must have that many. Page n lands at stack index n - 1,
    // which ShowPage relies on: i = 0 makes "pnlPage01" and i = 9 makes "pnlPage10".
    QFrame **pages[] = {&pnlPage01, &pnlPage02, &pnlPage03, &pnlPage04, &pnlPage05,
                        &pnlPage06, &pnlPage07, &pnlPage08, &pnlPage09, &pnlPage10};
    for (int i = 0; i < PageCount; ++i) {
        *pages[i] = new QFrame(pnlPages);
        (*pages[i])->setObjectName(QStringLiteral("pnlPage%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        pnlPages->addWidget(*pages[i]);
    }
    plat::LookAndFeelOf(pnlPage01).SetSkinName(QStringLiteral("Light"));
    middle->addWidget(pnlPages, 1);
    root->addLayout(middle, 1);

    pnlBottom = Panel(this, "pnlBottom");
    pnlBottom->setFixedHeight(42);
    lblVersion = Label(pnlBottom, "lblVersion", QString());
    pnlButtons = Panel(pnlBottom, "pnlButtons");
    btnBack = Button(pnlButtons, "btnBack");
    LinkButtonToAction(btnBack, actBack);
    btnNext = Button(pnlButtons, "btnNext");
    LinkButtonToAction(btnNext, actNext);
    btnNext->setDefault(true);
    // The glyph stands to the right of the caption.
    btnNext->setLayoutDirection(Qt::RightToLeft);
    btnCancel = Button(pnlButtons, "btnCancel", QStringLiteral("Cancel"));
    // A hidden label that serves as the store for the arrow. SetNextGlyph takes the picture from
    // it whenever the Next button gets its arrow back.
    imgRight = Label(this, "imgRight", QString());
    imgRight->setPixmap(*LoadBitmapFromResource(QStringLiteral("ARROWRIGHT")));
    imgRight->hide();
    btnNext->setIcon(QIcon(imgRight->pixmap()));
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
}

void TfrmSetup::CreateWelcomePage()
{
    lblWelcome = Label(pnlPage01, "lblWelcome", QString());
    lblWelcome->setWordWrap(true);
    lblComments = Label(pnlPage01, "lblComments", QString());
    lblComments->setWordWrap(true);
    lblComments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCopyright = Label(pnlPage01, "lblCopyright", QString());
    lblCopyright->setWordWrap(true);
    auto *layout = new QVBoxLayout(pnlPage01);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(lblWelcome);
    layout->addWidget(lblComments, 1);
    layout->addWidget(lblCopyright);
}

void TfrmSetup::CreateLicensePage()
{
    edtLicense = Named(new QTextEdit(pnlPage02), "edtLicense");
    edtLicense->setReadOnly(true);
    edtLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtLicense->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(pnlPage02);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(edtLicense);
}

namespace {

// One component page: a tree with its caption, a description beside it, a row of buttons under
// the tree and the folder row at the bottom. Each control's name and the form's member it goes
// into; a page without a View button leaves those empty.
struct ComponentPageSpec {
    // The table exists without a form, so it stores pointers to members instead of controls.
    // CreateComponentPages resolves them with this->* on the form being built.
    QFrame *TfrmSetup::*Page;
    // Read as UTF-8, because a caption may hold characters such as ®. The object names in the
    // other fields go through Named and are read as Latin-1.
    const char *Caption;
    const char *TreeName;
    TZelVTL *TfrmSetup::*Tree;
    const char *ColumnName;
    plat::TreeListColumn *TfrmSetup::*Column;
    const char *PanelName;
    // May be null: the panel is then still created and named, but no member of the form keeps it.
    QFrame *TfrmSetup::*Panel;
    const char *DescriptionName;
    QPlainTextEdit *TfrmSetup::*Description;
    const char *SelectAllName;
    QPushButton *TfrmSetup::*SelectAll;
    // Read, not written, by CreateComponentPages: the action must already exist when the page is
    // built. The same holds for the other two action fields.
    QAction *TfrmSetup::*SelectAllAction;
    const char *UnselectAllName;
    QPushButton *TfrmSetup::*UnselectAll;
    QAction *TfrmSetup::*UnselectAllAction;
    // The three View fields belong together. The loop tests only View, so an entry with a View
    // member must also give the name and the action.
    const char *ViewName;
    QPushButton *TfrmSetup::*View;
    QAction *TfrmSetup::*ViewAction;
    const char *PathLabelName;
    QLabel *TfrmSetup::*PathLabel;
    const char *PathEditName;
    QLineEdit *TfrmSetup::*PathEdit;
    const char *PathButtonName;
    QPushButton *TfrmSetup::*PathButton;
};

// The values go into the fields by position, so a new field has to be added at the same place in
// every entry. The first entry leaves the panel member empty, and the first two leave out the View
// button.
const ComponentPageSpec kComponentPages[] = {
    {&TfrmSetup::pnlPage03, "IBM® i Components:", "vtlSystemi", &TfrmSetup::vtlSystemi, "vtlSystemiColumn1",
     &TfrmSetup::vtlSystemiColumn1, "pnlSystemiDesc", nullptr, "memDescriptionSystemi", &TfrmSetup::memDescriptionSystemi,
     "btnSelectAllSystemi", &TfrmSetup::btnSelectAllSystemi, &TfrmSetup::actSelectAllSystemi, "btnUnselectAllSystemi",
     &TfrmSetup::btnUnselectAllSystemi, &TfrmSetup::actUnselectAllSystemi, nullptr, nullptr, nullptr, "lblDownloadPath",
     &TfrmSetup::lblDownloadPath, "edtDownloadPath", &TfrmSetup::edtDownloadPath, "btnDownLoadPath",
     &TfrmSetup::btnDownLoadPath},
    {&TfrmSetup::pnlPage04, "PC Components:", "vtlPC", &TfrmSetup::vtlPC, "cxTreeListColumn1", &TfrmSetup::cxTreeListColumn1,
     "ZelPanel2", &TfrmSetup::ZelPanel2, "memDescriptionPC", &TfrmSetup::memDescriptionPC, "btnSelectAllPC",
     &TfrmSetup::btnSelectAllPC, &TfrmSetup::actSelectAllPC, "btnUnselectAllPC", &TfrmSetup::btnUnselectAllPC,
     &TfrmSetup::actUnselectAllPC, nullptr, nullptr, nullptr, "lblPCDownloadPath", &TfrmSetup::lblPCDownloadPath,
     "edtPCDownloadPath", &TfrmSetup::edtPCDownloadPath, "btnPCDownloadPath", &TfrmSetup::btnPCDownloadPath},
    {&TfrmSetup::pnlPage05, "Manuals:", "vtlManual", &TfrmSetup::vtlManual, "cxTreeListColumn3",
     &TfrmSetup::cxTreeListColumn3, "ZelPanel3", &TfrmSetup::ZelPanel3, "memDescriptionManual",
     &TfrmSetup::memDescriptionManual, "btnSelectAllManuals", &TfrmSetup::btnSelectAllManuals,
     &TfrmSetup::actSelectAllManuals, "btnUnselectManuals", &TfrmSetup::btnUnselectManuals,
     &TfrmSetup::actUnselectAllManuals, "btnManualView", &TfrmSetup::btnManualView, &TfrmSetup::actViewManual,
     "lblManualPath", &TfrmSetup::lblManualPath, "edtManualPath", &TfrmSetup::edtManualPath, "btnManualPath",
     &TfrmSetup::btnManualPath},
    {&TfrmSetup::pnlPage06, "Readme Files:", "vtlReadme", &TfrmSetup::vtlReadme, "colReadme", &TfrmSetup::colReadme,
     "pnlReadmeDesc", &TfrmSetup::pnlReadmeDesc, "memDescriptionReadme", &TfrmSetup::memDescriptionReadme,
     "btnSelectAllReadme", &TfrmSetup::btnSelectAllReadme, &TfrmSetup::actSelectAllReadme, "btnUnselectAllReadme",
     &TfrmSetup::btnUnselectAllReadme, &TfrmSetup::actUnselectAllReadme, "btnReadmeView", &TfrmSetup::btnReadmeView,
     &TfrmSetup::actViewReadme, "lblReadMePath", &TfrmSetup::lblReadMePath, "edtReadMePath", &TfrmSetup::edtReadMePath,
     "btnReadMePath", &TfrmSetup::btnReadMePath},
};

// The button is created without a caption; text and state come to it through the link with the
// action. It is added at the end of the row, so the order of calls is the order on the screen.
QPushButton *ActionButton(QWidget *AParent, const char *AName, QAction *AAction, QHBoxLayout *ALayout)
{
    QPushButton *button = Button(AParent, AName);
    LinkButtonToAction(button, AAction);
    ALayout->addWidget(button);
    return button;
}

} // namespace

// Builds the four component pages from kComponentPages in one loop, storing each control in the
// member its entry names, and afterwards sets what differs. Needs the page frames and the actions,
// and leaves the tree events to ConnectComponentPages.
void TfrmSetup::CreateComponentPages()
{
    for (const ComponentPageSpec &spec : kComponentPages) {
        QFrame *page = this->*spec.Page;
        TZelVTL *tree = Named(new TZelVTL(page), spec.TreeName);
        this->*spec.Tree = tree;
        plat::TreeListColumn *column = tree->CreateColumn();
        column->SetName(QString::fromLatin1(spec.ColumnName));
        auto properties = std::make_unique<plat::ColumnProperties>();
        properties->EndEllipsis = true;
        column->SetProperties(std::move(properties));
        // One handler serves all four trees, since the text comes from the TComp record behind the
        // row and not from the tree.
        column->OnGetDisplayText = [this](plat::TreeListColumn *ASender, plat::TreeListNode *ANode, QString &AValue) {
            cxTreeListColumn3GetDisplayText(ASender, ANode, AValue);
        };
        this->*spec.Column = column;
        // Check groups are switched on for the tree and set on its root here. FillTrees and
        // FillTree then set the same type on each row they add, so groups and items are treated
        // alike.
        tree->SetCheckGroups(true);
        tree->Root()->SetCheckGroupType(plat::ncgCheckGroup);
        tree->SetMultiSelect(true);
        tree->SetShowHeaders(false);
        tree->SetColumnAutoWidth(true);

        QFrame *panel = Panel(page, spec.PanelName);
        if (spec.Panel)
            this->*spec.Panel = panel;
        QPlainTextEdit *description = Memo(panel, spec.DescriptionName);
        this->*spec.Description = description;
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->addWidget(new QLabel(QStringLiteral("Description:"), panel));
        panelLayout->addWidget(description, 1);

        auto *buttons = new QHBoxLayout;
        this->*spec.SelectAll = ActionButton(page, spec.SelectAllName, this->*spec.SelectAllAction, buttons);
        this->*spec.UnselectAll = ActionButton(page, spec.UnselectAllName, this->*spec.UnselectAllAction, buttons);
        if (spec.View)
            this->*spec.View = ActionButton(page, spec.ViewName, this->*spec.ViewAction, buttons);
        buttons->addStretch();

        QLabel *pathLabel = Label(page, spec.PathLabelName, QString());
        this->*spec.PathLabel = pathLabel;
        QLineEdit *pathEdit = Named(new QLineEdit(page), spec.PathEditName);
        this->*spec.PathEdit = pathEdit;
        QPushButton *pathButton = Button(page, spec.PathButtonName, QStringLiteral("..."));
        pathButton->setFixedWidth(32);
        this->*spec.PathButton = pathButton;
        auto *path = new QHBoxLayout;
        path->addWidget(pathLabel);
        path->addWidget(pathEdit, 1);
        path->addWidget(pathButton);

        // Rows of the grid: caption, tree, buttons, path. The description spans the first two rows
        // in the second column. Spare width is split 3 to 2 between tree and description, and
        // spare height goes to the tree's row.
        auto *layout = new QGridLayout(page);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new QLabel(QString::fromUtf8(spec.Caption), page), 0, 0);
        layout->addWidget(tree, 1, 0);
        layout->addWidget(panel, 0, 1, 2, 1);
        layout->addLayout(buttons, 2, 0, 1, 2);
        layout->addLayout(path, 3, 0, 1, 2);
        layout->setColumnStretch(0, 3);
        layout->setColumnStretch(1, 2);
        layout->setRowStretch(1, 1);
    }
    vtlReadme->SetShowRoot(false);
    // Starting texts, which also stand when there is no worker. AdjustToDistribution replaces them
    // when the folders turn out to be sources.
    lblDownloadPath->setText(kDownloadPath);
    lblPCDownloadPath->setText(kDownloadPath);
    lblManualPath->setText(kDestinationPath);
    lblReadMePath->setText(kDestinationPath);

    // The reader link sits at the right of the manuals' buttons.
    lblInstallAdobe = Named(new TZelLabel(pnlPage05), "lblInstallAdobe");
    QFont link = lblInstallAdobe->font();
    link.setUnderline(true);
    lblInstallAdobe->setFont(link);
    lblInstallAdobe->SetCaption(QStringLiteral("Install Adobe® Acrobat Reader®"));
    lblInstallAdobe->SetFontColor(Qt::blue);
    // The label sizes itself to its caption; the layout keeps that size.
    lblInstallAdobe->setFixedSize(lblInstallAdobe->size());
    // The cast holds because the loop above gave this page a QGridLayout. The loop fills rows 0 to
    // 3, so row 4 is free for the link.
    auto *grid = static_cast<QGridLayout *>(pnlPage05->layout());
    grid->addWidget(lblInstallAdobe, 4, 0, 1, 2, Qt::AlignRight);
}

void TfrmSetup::CreateConnectionPage()
{
    grpConnection = Named(new QGroupBox(QStringLiteral("Connection Settings"), pnlPage07), "grpConnection");
    // One validator serves both edits and belongs to the form. The password edit gets none, so its
    // letters keep the case in which they were typed.
    auto *validator = new UpperCaseValidator(this);
    edtHost = Named(new QLineEdit(grpConnection), "edtHost");
    edtHost->setValidator(validator);
    edtUserName = Named(new QLineEdit(grpConnection), "edtUserName");
    edtUserName->setValidator(validator);
    edtPassword = Named(new QLineEdit(grpConnection), "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    edtFTPPort = Named(new QSpinBox(grpConnection), "edtFTPPort");
    // Covers the whole range of a 16-bit port number. The start value 21 equals kFtpPort, so the
    // first choice of FTPS moves it on to the FTPS port.
    edtFTPPort->setRange(0, 65535);
    edtFTPPort->setValue(21);
    edtTimeout = Named(new QSpinBox(grpConnection), "edtTimeout");
    // A value set later is pulled into this range by the spin box: a worker timeout of 5 would
    // show as 10, and one of 600 as 300.
    edtTimeout->setRange(10, 300);
    chkVerify = Named(new QCheckBox(QStringLiteral("Verify Connection To Host"), grpConnection), "chkVerify");
    lblAuthority = Label(grpConnection, "lblAuthority",
                         QStringLiteral("The User Profile specified must have *SECOFR class authority or greater."));
    lblAuthority->setWordWrap(true);
    // Next on the connection page depends on all three fields, so every change of text has it
    // evaluated again.
    for (QLineEdit *edit : {edtHost, edtUserName, edtPassword})
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });

    auto *connection = new QGridLayout(grpConnection);
    const struct {
        const char *Caption;
        QWidget *Edit;
    } rows[] = {
        {"Host Name/Address:", edtHost},
        {"User Profile:", edtUserName},
        {"Password:", edtPassword},
        {"FTP Port:", edtFTPPort},
        {"Timeout (Seconds):", edtTimeout},
    };
    // Counts on past the table: the five captioned edits take rows 0 to 4, the check box row 5 and
    // the authority text row 6.
    int row = 0;
    for (const auto &r : rows) {
        connection->addWidget(new QLabel(QString::fromLatin1(r.Caption), grpConnection), row, 0);
        connection->addWidget(r.Edit, row++, 1);
    }
    connection->addWidget(chkVerify, row++, 1);
    connection->addWidget(lblAuthority, row++, 0, 1, 2);
    connection->setColumnStretch(1, 1);

    grpFTPS = Named(new QGroupBox(QStringLiteral("FTP Secure (FTPS)"), pnlPage07), "grpFTPS");
    auto *image = new QLabel(grpFTPS);
    image->setPixmap(*LoadBitmapFromResource(QStringLiteral("NETWORKDRIVE")));
    chkSSL = Named(new QCheckBox(grpFTPS), "chkSSL");
    // The box has no caption and no handler of its own; both come with the action. Code that needs
    // the choice reads actUseFTPS.
    LinkButtonToAction(chkSSL, actUseFTPS);
    chkIgnoreCertErrors = Named(new QCheckBox(grpFTPS), "chkIgnoreCertErrors");
    LinkButtonToAction(chkIgnoreCertErrors, actIgnoreCertErrors);
    auto *ftps = new QGridLayout(grpFTPS);
    ftps->addWidget(image, 0, 0, 2, 1, Qt::AlignTop);
    ftps->addWidget(chkSSL, 0, 1);
    ftps->addWidget(chkIgnoreCertErrors, 1, 1);
    ftps->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(pnlPage07);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(grpConnection);
    layout->addWidget(grpFTPS);
    layout->addStretch();
}

void TfrmSetup::CreateReadyPage()
{
    memReady = Memo(pnlPage08, "memReady");
    memReady->setFixedHeight(80);
    gridSummary = Named(new plat::VerticalGrid(pnlPage08), "gridSummary");
    gridSummary->SetImages(imgList.get());
    gridSummary->SetHeaderWidth(337);
    // The grid is for reading only. Corrections are made by going back to the page in question.
    gridSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridSummary->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(pnlPage08);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(memReady);
    layout->addWidget(gridSummary, 1);
}

void TfrmSetup::CreateProgressPage()
{
    lblInstall = Label(pnlPage09, "lblInstall", QStringLiteral("Please wait for the installation to finish."));
    lblInstall->setWordWrap(true);
    lblStatus = Named(new TZelLabel(pnlPage09), "lblStatus");
    lblStatus->SetCaption(QStringLiteral("Status"));
    prgSetup = Named(new QProgressBar(pnlPage09), "prgSetup");
    lblProgress = Named(new TZelLabel(pnlPage09), "lblProgress");
    lblProgress->SetCaption(QStringLiteral("Progress"));
    prgProgress = Named(new QProgressBar(pnlPage09), "prgProgress");
    for (TZelLabel *label : {lblStatus, lblProgress}) {
        // Status texts may be longer than the page is wide. With automatic sizing off and the
        // width ignored by the layout, a long text ends in an ellipsis and cannot widen the
        // window.
        label->SetAutoSize(false);
        label->SetEllipsisPosition(plat::epEndEllipsis);
        label->setFixedHeight(22);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    auto *layout = new QGridLayout(pnlPage09);
    // The bars sit in the middle column. After the left column's minimum of 86 pixels, the spare
    // width is split 3 to 1 between the bars' column and the empty right one.
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setColumnMinimumWidth(0, 86);
    layout->addWidget(lblInstall, 0, 0, 1, 3);
    layout->setRowMinimumHeight(1, 40);
    layout->addWidget(lblStatus, 2, 0, 1, 3);
    layout->addWidget(prgSetup, 3, 1);
    layout->setRowMinimumHeight(4, 12);
    layout->addWidget(lblProgress, 5, 0, 1, 3);
    layout->addWidget(prgProgress, 6, 1);
    layout->setColumnStretch(1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(7, 1);
}

void TfrmSetup::CreateCompletePage()
{
    // Starts without text; actNextExecute also empties it when the user leaves the first page.
    pnlConclusion = Named(new HtmlPanel(pnlPage10), "pnlConclusion");
    lblFinish = Label(pnlPage10, "lblFinish", QStringLiteral("Click Finish to close the setup."));
    auto *layout = new QVBoxLayout(pnlPage10);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(pnlConclusion, 1);
    // At the foot of the page, also while the conclusion is hidden.
    layout->addWidget(lblFinish, 0, Qt::AlignBottom);
}

// An exception from CreateSteps stops the remaining steps but not the form. What was not reached
// stays unset, FCompThread included, which is why DiscBrowser, SelectedOf and FormShow accept a
// missing worker.
void TfrmSetup::FormCreate(QObject *Sender)
{
    TfrmBaseThemed::FormCreate(Sender);
    // An error in the creation is shown in the standard error box, and the form is still shown.
    try {
        CreateSteps();
    } catch (const std::exception &e) {
        ShowError(ExceptionText(e));
    }
    UpdateActions();
}

// The steps build on each other. ReadAppInfo supplies the title, company and registry key,
// ReadLastFolders needs that key, the worker supplies the counts and the component list, and
// FillTrees needs both. ShowPage comes last, when the texts and the page list are ready.
void TfrmSetup::CreateSteps()
{
    // The folders get usable defaults before anything can fail. ReadLastFolders overwrites them
    // only when it can open the stored key.
    FDownloadPath.clear();
    FManualPath = GetMyDocumentsPath();
    FReadmePath = FManualPath;
    FRegKey.clear();
    lblCopyright->clear();
    lblComments->clear();

    FSummary = std::make_unique<THTMLDetail>(QStringLiteral("Summary"), QString(), 0);
    SetPasswordEcho();
    ReadAppInfo();
    ReadLastFolders();

    FCompThread = std::make_unique<TCompThread>(ProgramFolder());
    // The three callbacks capture this form, which also owns the worker through FCompThread. They
    // are set right after its creation, before the form asks it for anything.
    FCompThread->SetOnProgress([this](const QString &AText, int APosition, int APositionMax, bool AVisible) {
        CompThreadProgress(AText, APosition, APositionMax, AVisible);
    });
    FCompThread->SetOnStatus([this](const QString &AText, bool AProgress) { CompThreadStatus(AText, AProgress); });
    FCompThread->SetOnFinished([this](bool AOK) { CompThreadFinished(AOK); });
    // The setup goes on with the items that were read; the user is only told about the gap. With
    // 10 announced and 7 read, the message names 10, 7 and the limit.
    if (FCompThread->ItemsRead() < FCompThread->ItemsAnnounced())
        ShowMessageBox(this,
                       Format(kItemsNotReadFormat, {FCompThread->ItemsAnnounced(), FCompThread->ItemsRead(),
                                                    TCompThread::MaxUndescribedItems}),
                       plat::TheApplication().Title(), QMessageBox::Warning, QMessageBox::Ok);
    // Copied once: whether a page exists depends on these counts, which stay the same while the
    // user ticks and unticks. The numbers of selected items are asked from the worker anew each
    // time.
    FISeriesCount = FCompThread->iSeriesCount();
    FPCCount = FCompThread->PCCount();
    FManualCount = FCompThread->ManualCount();
    FReadmeCount = FCompThread->ReadMeCount();
    edtTimeout->setValue(FCompThread->Timeout());
    // An empty text from the worker leaves the default sentence from CreateConnectionPage in
    // place.
    if (!FCompThread->Authority().isEmpty())
        lblAuthority->setText(FCompThread->Authority());

    // Takes over just the family of the tooltip font; size and weight remain those of the form.
    QFont font = this->font();
    font.setFamily(QToolTip::font().family());
    setFont(font);
    setWindowTitle(plat::TheApplication().Title());
    lblInstallAdobe->OnMouseEnter = [this](plat::Label *) { lblInstallAdobeMouseEnter(); };
    lblInstallAdobe->OnMouseLeave = [this](plat::Label *) { lblInstallAdobeMouseLeave(); };

    memReady->setPlainText(QStringLiteral("The installation setup is now ready to install your selected components.")
                           + TwoLineBreaks()
                           + QStringLiteral("Please review the setup options below. Click the Back button to make "
                                            "corrections otherwise click Install."));
    lblWelcome->setText(WelcomeText(FISeriesCount, FPCCount, FCompany));
    // Without a readable licence this stays false, and actNextUpdate keeps the Accept button
    // disabled on page 2, so the wizard ends there.
    FLicenseLoaded = LoadLicense();
    FillTrees();
    // One row for each page, also for pages this distribution does not have. Row index + 1 must
    // equal the page number, so UpdateBookmarks hides rows and does not remove them.
    vtlBookmark->Clear();
    for (int i = 0; i < PageCount; ++i)
        vtlBookmark->AddChild(nullptr, nullptr, false);

    chkVerify->setChecked(true);
    actUseFTPS->setChecked(false);
    actIgnoreCertErrors->setChecked(false);
    blnComplete = false;
    intPage = 1;
    ShowPage(intPage);
}

void TfrmSetup::SetPasswordEcho()
{
    // The symbol font draws "l" as a dot; without it the edit takes its parent's font and "*".
    const bool symbols = WizardServices().FontFamilies().contains(QStringLiteral("Wingdings"));
    QFont font = edtPassword->parentWidget()->font();
    QChar echo = QLatin1Char('*');
    if (symbols) {
        font.setFamily(QStringLiteral("Wingdings"));
        echo = QLatin1Char('l');
    }
    edtPassword->setFont(font);
    // The style property takes the character's code as a number: 108 for "l" and 42 for "*". The
    // character must match the font set above, since only the symbol font turns "l" into a dot.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(echo.unicode()));
}

void TfrmSetup::ReadAppInfo()
{
    const TAppInfo info(WizardServices().ProgramPath());
    // Set before anything else is shown, because the message boxes of this form take their title
    // from the application.
    plat::TheApplication().SetTitle(info.Title());
    lblVersion->setText(Format(QStringLiteral("%s %s"), {QStringLiteral("Version"), info.FileVersion().ToString()}));
    lblCopyright->setText(info.LegalCopyright());
    FCompany = info.CompanyName();
    // ReadLastFolders opens this key next, so the order of the two calls in CreateSteps matters.
    FRegKey = info.Key();
}

// Ends in one of three ways. If the key opens, the stored folders are taken; if it is merely
// missing, the defaults from CreateSteps stay without a word; if the store cannot be read or an
// exception comes up, the defaults are set again and the user is warned.
void TfrmSetup::ReadLastFolders()
{
    const plat::Hive root = WizardServices().RegistryRoot();
    TRegistryEx registry;
    registry.SetRootKey(root);
    QString problem;
    try {
        if (registry.OpenKeyReadOnly(FRegKey)) {
            const QString documents = GetMyDocumentsPath();
            // The fallbacks differ: a missing download folder stays empty for now and gets its
            // default in AdjustToDistribution, while the other two fall back to the documents
            // folder.
            FDownloadPath = registry.ReadStringDef(QStringLiteral("DownloadPath"), QString());
            FManualPath = registry.ReadStringDef(QStringLiteral("ManualPath"), documents);
            FReadmePath = registry.ReadStringDef(QStringLiteral("ReadmePath"), documents);
            return;
        }
        // A missing key is what a first run finds; a store that cannot be read is worth telling.
        plat::RegKey key;
        // Opens the key once more just to learn the error code, which OpenKeyReadOnly does not
        // give. One leading backslash is cut off first: "\Software\Name" is opened as
        // "Software\Name", and a path without it stays whole.
        const int code = plat::OpenKey(root, FRegKey.mid(FRegKey.startsWith(QLatin1Char('\\')) ? 1 : 0), false, false, key);
        switch (code) {
        case plat::RegistryCode::AccessDenied:
        case plat::RegistryCode::BadDatabase:
        case plat::RegistryCode::RegistryCorrupt:
        case plat::RegistryCode::RegistryIOFailed:
            problem = plat::RegistryErrorText(code) + QLatin1Char('.');
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        problem = ExceptionText(e);
    }
    if (problem.isEmpty())
        return;
    // An exception may have come after some of the folders were already taken over. Resetting all
    // three avoids a mix of stored and default values.
    FDownloadPath.clear();
    FManualPath = GetMyDocumentsPath();
    FReadmePath = FManualPath;
    ShowMessageBox(this, QStringLiteral("The folders used last cannot be read. %1").arg(problem),
                   plat::TheApplication().Title(), QMessageBox::Warning, QMessageBox::Ok);
}

// The result goes into FLicenseLoaded and decides whether the licence can be accepted. Only
// ERtfError is handled here; another exception passes through CreateSteps to FormCreate, and the
// steps after the licence are then not carried out.
bool TfrmSetup::LoadLicense()
{
    try {
        // Coloured words of the licence stay readable on the box's background, also in a dark
        // skin: the box's own colour, else the skin's, which the box takes once it is shown.
        const TColor own = plat::StyleOf(edtLicense).Color();
        const QColor background = own != clDefault ? plat::ColorToQColor(own) : QApplication::palette().color(QPalette::Base);
        LoadRichTextFile(ProgramFolder() + QStringLiteral("LicensUS.rtf"), *edtLicense->document(), background);
        // The reader writes through a cursor of its own, which pushes the box's cursor to the
        // end, and the box shows its cursor when it is first shown: the licence opens at its
        // first line only with the box's cursor at the start.
        edtLicense->moveCursor(QTextCursor::Start);
        return true;
    } catch (const ERtfError &e) {
        // The wizard stays whole; the licence box says what went wrong and cannot be accepted.
        edtLicense->setPlainText(e.Message());
        ShowError(e.Message());
        return false;
    }
}

// Puts the catalogue into the trees. The rows hold raw pointers to records in the worker's list,
// so that list must stay as it is while the trees are in use. A tree whose kind has no components
// is left alone; its page is skipped anyway.
void TfrmSetup::FillTrees()
{
    if (FISeriesCount > 0) {
        // Old rows go before the group records are replaced below. The assignment frees the
        // earlier record, and a row still in the tree would point to freed memory.
        vtlSystemi->Clear();
        UpdateBracket bracket(*vtlSystemi);
        FSystemiCompSuite = GroupRecord(QStringLiteral("IBM® i Software Suites"), sysSuite);
        // The suites have to be the first group: vtlSystemiGetNodeImageIndex gives index 0 the
        // suites' picture and any other group the products' one.
        plat::TreeListNode *suites = vtlSystemi->AddChild(nullptr, FSystemiCompSuite.get(), false);
        suites->SetCheckGroupType(plat::ncgCheckGroup);
        FSystemiComp = GroupRecord(QStringLiteral("Individual Products"), sysiSeries);
        plat::TreeListNode *products = vtlSystemi->AddChild(nullptr, FSystemiComp.get(), false);
        products->SetCheckGroupType(plat::ncgCheckGroup);
        for (const auto &comp : FCompThread->CompList()) {
            if (comp->Reference == kCommonReference)
                continue;
            // Only these two kinds belong in this tree. For any other kind the group is null and
            // the component is passed over.
            plat::TreeListNode *group = comp->SystemType == sysSuite ? suites : comp->SystemType == sysiSeries ? products : nullptr;
            if (group)
                vtlSystemi->AddChild(group, comp.get(), false)->SetCheckGroupType(plat::ncgCheckGroup);
        }
    }
    if (FPCCount > 0)
        FillTree(vtlPC, QStringLiteral("PC Components"), sysPC, FPCComp);
    if (FManualCount > 0)
        FillTree(vtlManual, QStringLiteral("Manuals"), sysManual, FManualComp);
    if (FReadmeCount > 0)
        FillTree(vtlReadme, QStringLiteral("Readme Files"), sysReadMe, FReadmeComp);
}

// The one-group form of what FillTrees does for its first tree: clears, makes the group record,
// and adds each component of the given kind below it. AGroupComp is the form's member that keeps
// the group record alive for the row.
void TfrmSetup::FillTree(TZelVTL *ATree, const QString &AGroup, TSystemType AKind, std::unique_ptr<TComp> &AGroupComp)
{
    ATree->Clear();
    UpdateBracket bracket(*ATree);
    AGroupComp = std::make_unique<TComp>();
    AGroupComp->Name = AGroup;
    plat::TreeListNode *group = ATree->AddChild(nullptr, AGroupComp.get(), false);
    group->SetCheckGroupType(plat::ncgCheckGroup);
    for (const auto &comp : FCompThread->CompList())
        if (comp->SystemType == AKind && comp->Reference != kCommonReference)
            ATree->AddChild(group, comp.get(), false)->SetCheckGroupType(plat::ncgCheckGroup);
}

void TfrmSetup::FormShow(QObject *Sender)
{
    TfrmBaseThemed::FormShow(Sender);
    // Lets pending layout events run first, since PlaceSubtitle measures against the logo's
    // position.
    QCoreApplication::processEvents();
    PlaceSubtitle();
    lblProgress->hide();
    prgProgress->hide();
    // Without a worker there is no distribution to adjust to, and the controls keep the texts and
    // states from their creation.
    if (FCompThread)
        AdjustToDistribution();
    UpdateBookmarks();
    for (TZelVTL *tree : {vtlSystemi, vtlPC, vtlManual, vtlReadme})
        tree->Root()->Expand(true);
    UpdateActions();
}

// Tells three cases apart: a disc whose files are installed or viewed in place, a setup that
// downloads, and a setup that copies from its own folder. The disc is asked first and wins over
// the download setting. The function uses the worker without a test, so the caller has to make
// sure it exists.
void TfrmSetup::AdjustToDistribution()
{
    const bool disc = FCompThread->CDBrowser();
    const bool download = FCompThread->DownloadFiles();
    const QString install = FCompThread->Install();
    if (disc) {
        const TDiscFolders folders = DiscBrowserFolders(MountRootOf(WizardServices().ProgramPath()));
        // On a disc the folders are taken from the disc itself and replace those read from the
        // registry.
        FDownloadPath = folders.ISeries;
        lblDownloadPath->setText(kSourcePath);
        // Only the disc case fills the PC path here. In the other cases it is filled when the user
        // leaves page 3.
        edtPCDownloadPath->setText(folders.PC);
        lblPCDownloadPath->setText(kSourcePath);
        FManualPath = folders.Manuals;
        lblManualPath->setText(kSourcePath);
        FReadmePath = folders.Readme;
        lblReadMePath->setText(kSourcePath);
        memDescriptionSystemi->setPlainText(
            QStringLiteral("Select the components to install on your IBM® i partition. ") + Format(kInstallFormat, {install})
            + TwoLineBreaks()
            + QStringLiteral("You can also put this CD into the drive of your system. Then from a command line, type "
                             "'LODRUN DEV(OPT01)' where OPT01 is the device name of your cd drive. "));
        memDescriptionManual->setPlainText(QStringLiteral("Select a manual and click the View button.") + TwoLineBreaks()
                                           + kManualsFormat);
        memDescriptionReadme->setPlainText(QStringLiteral("Select a readme file and click the View button."));
        const QLocale locale = QLocale::system();
        lblComments->setText(CDCreatedText(FCompThread->CDCreated(), DateSeparatorOf(locale), TimeSeparatorOf(locale)));
    } else {
        lblManualPath->setText(kDestinationPath);
        lblReadMePath->setText(kDestinationPath);
        QString systemi;
        if (download) {
            lblDownloadPath->setText(kDownloadPath);
            lblPCDownloadPath->setText(kDownloadPath);
            systemi = QStringLiteral(
                "Select the components you wish to install on your IBM® i partition and set the path for file downloads.");
            memDescriptionManual->setPlainText(
                QStringLiteral("Select the manuals you wish to download and enter or browse to a destination path.")
                + TwoLineBreaks() + kManualsFormat);
            memDescriptionReadme->setPlainText(
                QStringLiteral("Select the readme files you wish to download and enter or browse to a destination path."));
        } else {
            lblDownloadPath->setText(kSourcePath);
            lblPCDownloadPath->setText(kSourcePath);
            // Without a download the files lie beside the program, so its folder takes the place
            // of a stored download folder.
            FDownloadPath = ProgramFolder();
            systemi = QStringLiteral("Select the components you wish to install on your IBM® i partition.");
            memDescriptionManual->setPlainText(
                QStringLiteral("Select the manuals you wish to copy and enter or browse to a destination path.")
                + TwoLineBreaks() + kManualsFormat);
            memDescriptionReadme->setPlainText(
                QStringLiteral("Select the readme files you wish to copy and enter or browse to a destination path."));
        }
        if (!install.isEmpty())
            systemi += TwoLineBreaks() + Format(kInstallFormat, {install});
        memDescriptionSystemi->setPlainText(systemi);
        lblComments->setText(FCompThread->Comments());
    }
    // The last resort, reached when neither the registry nor the cases above gave a folder.
    if (FDownloadPath.isEmpty())
        FDownloadPath = DefaultDownloadFolder(QDir::homePath());

    edtDownloadPath->setText(FDownloadPath);
    // The download folders can be edited only when something is really downloaded. On a disc, or
    // when copying from the program's folder, they show a fixed source.
    const bool downloadFolders = !disc && download;
    for (QWidget *control : std::initializer_list<QWidget *>{lblDownloadPath, edtDownloadPath, btnDownLoadPath,
                                                             lblPCDownloadPath, edtPCDownloadPath, btnPCDownloadPath})
        control->setEnabled(downloadFolders);

    edtManualPath->setText(FManualPath);
    edtReadMePath->setText(FReadmePath);
    for (QWidget *control : std::initializer_list<QWidget *>{lblManualPath, edtManualPath, btnManualPath, lblReadMePath,
                                                             edtReadMePath, btnReadMePath})
        control->setEnabled(!disc);
    // On a disc, manuals and readme files are opened one at a time with View. Elsewhere they are
    // ticked for copying or download, so the Select All and Unselect All buttons take the place of
    // View.
    for (QWidget *view : {btnManualView, btnReadmeView})
        view->setVisible(disc);
    for (QWidget *select : {btnSelectAllManuals, btnUnselectManuals, btnSelectAllReadme, btnUnselectAllReadme})
        select->setVisible(!disc);
}

void TfrmSetup::PlaceSubtitle()
{
    // Ends the subtitle 2 pixels before the logo. With the logo at 580 and the subtitle at 15, the
    // width is 563; in a very narrow window it stops at 0 and does not turn negative.
    lblSubtitle->resize(std::max(imgLogo->x() - lblSubtitle->x() - 2, 0), lblSubtitle->height());
}

// Displays a page but does not choose it: callers set intPage first. APage selects the frame and
// the texts, while the page list and UpdateActions look at intPage, so both must agree. A number
// outside 1 to PageCount changes nothing.
void TfrmSetup::ShowPage(int APage)
{
    if (APage < 1 || APage > PageCount)
        return;
    pnlPages->setCurrentIndex(APage - 1);
    lblTitle->setText(PageTitles(APage));
    // The company name is offered to every description; it appears where the text has a place for
    // it.
    QString description = Format(PageDescriptions(APage), {FCompany});
    if (DiscBrowser(FCompThread.get())) {
        if (APage == 5)
            description = QStringLiteral("View Manuals");
        else if (APage == 6)
            description = QStringLiteral("View Readme Files");
    }
    lblSubtitle->setText(description);
    // Makes the list draw again, so that the bold type moves to the row of the new page.
    vtlBookmark->viewport()->update();
    // A skip routine may have chosen the control that takes the focus on the new page.
    if (QWidget *focus = std::exchange(FFocusOnShow, nullptr); focus && focus->isEnabled())
        focus->setFocus();
    UpdateActions();
}

// Hides the rows of pages that will be skipped. Array index is page number - 1: without PC
// components entry 3, page 4, is hidden. The connection page is shown only while an IBM i product
// is selected, so the result can change with every tick.
void TfrmSetup::UpdateBookmarks()
{
    const bool shown[PageCount] = {true,
                                   true,
                                   FISeriesCount > 0,
                                   FPCCount > 0,
                                   FManualCount > 0,
                                   FReadmeCount > 0,
                                   SelectedOf(FCompThread.get(), sysiSeries) > 0,
                                   true,
                                   true,
                                   true};
    // The row count is checked as well, since the list is still empty when the creation failed
    // before its rows were added.
    for (int row = 0; row < vtlBookmark->Count() && row < PageCount; ++row)
        vtlBookmark->Root()->Items(row)->SetVisible(shown[row]);
}

void TfrmSetup::UpdateActions()
{
    actNextUpdate();
    actBackUpdate();
    actViewManualUpdate();
    actUseFTPSUpdate();
}

// Handles Ctrl+Left and Ctrl+Right. Setting AKey to 0 tells eventFilter that the key was used up;
// every other key keeps its code and goes on to its control.
void TfrmSetup::FormKeyDown(QObject *, int &AKey, Qt::KeyboardModifiers AShift)
{
    if (!AShift.testFlag(Qt::ControlModifier))
        return;
    QAction *action = AKey == Qt::Key_Left ? actBack : AKey == Qt::Key_Right ? actNext : nullptr;
    if (!action)
        return;
    // Brings the enabled states up to date before they are tested, so a key press obeys the same
    // conditions as a click. If the action is disabled, the key is left for the control.
    UpdateActions();
    if (action->isEnabled()) {
        action->trigger();
        AKey = 0;
    }
}

void TfrmSetup::actNextUpdate()
{
    bool enabled = true;
    // Comes before the page's own conditions: on page 9 and while the host is being checked, Next
    // stays off whatever the fields hold.
    if (intPage == 9 || FCheckingHost)
        enabled = false;
    else if (intPage == 7)
        // Host and user profile go to the worker trimmed, so blanks alone count as empty; a
        // password is taken as typed.
        enabled = !edtHost->text().trimmed().isEmpty() && !edtUserName->text().trimmed().isEmpty()
                  && !edtPassword->text().isEmpty();
    else if (intPage == 2)
        enabled = FLicenseLoaded;
    actNext->setEnabled(enabled);
    switch (intPage) {
    case 2:
        actNext->setText(QStringLiteral("Accept"));
        break;
    case 8:
        actNext->setText(QStringLiteral("Install"));
        break;
    case 10:
        // actNextExecute recognises the last page by this very caption on the button, so the two
        // texts have to be changed together.
        actNext->setText(QStringLiteral("Finish"));
        break;
    default:
        actNext->setText(QStringLiteral("Next"));
        break;
    }
}

// There is nothing before page 1, and from page 9 on the way back is closed. A running host check
// also blocks Back, so the page cannot change under it.
void TfrmSetup::actBackUpdate() { actBack->setEnabled(intPage >= 2 && intPage <= 8 && !FCheckingHost); }

void TfrmSetup::SetNextGlyph(bool AShown) { btnNext->setIcon(AShown ? QIcon(imgRight->pixmap()) : QIcon()); }

// Leaves the current page forwards. A page with rules is left only if both pass; otherwise the
// switch breaks off with intPage unchanged. The Goto functions then pick the next page that has
// content, and ShowPage displays it.
void TfrmSetup::actNextExecute()
{
    if (btnNext->text() == QStringLiteral("Finish")) {
        close();
        return;
    }
    // Judged by the page being left and done before the switch, so that GotoConnectionPage can
    // take the arrow away again when it jumps straight to the summary or the end.
    SetNextGlyph(intPage < 8);
    switch (intPage) {
    case 1:
        intPage = 2;
        ShowPage(intPage);
        pnlConclusion->SetText(QString());
        break;
    case 2:
        // Does not always lead to page 3: the chain stops at the first kind that has components.
        GotoSystemiPage();
        ShowPage(intPage);
        break;
    case 3:
        // The component rule comes first and the second test is skipped when it fails, so the user
        // meets one message at a time. The same order holds on pages 4 to 6.
        if (!ComponentRulePasses(3) || !PathRulePasses(3))
            break;
        if (!DiscBrowser(FCompThread.get())) {
            // While IBM i products are chosen the worker downloads everything into the IBM i
            // folder, so the PC page shows that folder, also after the user went back and
            // changed it; otherwise the PC folder is only filled in when it is empty.
            const bool systemi = SelectedOf(FCompThread.get(), sysiSeries) > 0;
            if (systemi || edtPCDownloadPath->text().trimmed().isEmpty())
                edtPCDownloadPath->setText(edtDownloadPath->text());
            // The PC folder is the user's to choose only in a download without IBM i products.
            // When it is locked here, PathRulePasses on page 4 does not examine it.
            const bool enabled = !systemi && FCompThread->DownloadFiles();
            for (QWidget *control : std::initializer_list<QWidget *>{edtPCDownloadPath, btnPCDownloadPath, lblPCDownloadPath})
                control->setEnabled(enabled);
        }
        GotoPCPage();
        ShowPage(intPage);
        vtlBookmark->viewport()->update();
        break;
    case 4:
        if (!ComponentRulePasses(4) || !PathRulePasses(4))
            break;
        GotoManualPage();
        ShowPage(intPage);
        break;
    case 5:
        if (!ComponentRulePasses(5) || !PathRulePasses(5))
            break;
        GotoReadmePage();
        ShowPage(intPage);
        break;
    case 6:
        if (!ComponentRulePasses(6) || !PathRulePasses(6))
            break;
        GotoConnectionPage();
        ShowPage(intPage);
        break;
    case 7:
        NextFromConnectionPage();
        break;
    case 8:
        NextFromSummaryPage();
        break;
    default:
        break;
    }
}

// The counterpart of actNextExecute, without rules to pass. The Back functions go over the same
// gaps in the other direction: from page 8 with no IBM i product selected and only readme files on
// offer, the user comes to page 6.
void TfrmSetup::actBackExecute()
{
    if (intPage <= 8)
        SetNextGlyph(true);
    switch (intPage) {
    case 2:
        intPage = 1;
        break;
    case 3:
        intPage = 2;
        break;
    case 4:
        BackToSystemiPage();
        break;
    case 5:
        BackToPCPage();
        break;
    case 6:
        BackToManualPage();
        break;
    case 7:
        BackToReadmePage();
        break;
    case 8:
        BackToConnectionPage();
        break;
    default:
        break;
    }
    ShowPage(intPage);
}

// Asks for at least one selected component, but only refuses when no later page could still supply
// one. With three IBM i products, none ticked, and two manuals but nothing else, page 3 passes
// because the manuals are still to come, and page 5 refuses until something is ticked. A disc
// passes at once, since its documents can be viewed without being selected.
bool TfrmSetup::ComponentRulePasses(int APage)
{
    const TCompThread *worker = FCompThread.get();
    if (DiscBrowser(worker))
        return true;
    const bool systemi = FISeriesCount > 0 && SelectedOf(worker, sysiSeries) > 0;
    const bool pc = FPCCount > 0 && SelectedOf(worker, sysPC) > 0;
    const bool manuals = FManualCount > 0 && SelectedOf(worker, sysManual) > 0;
    const bool readme = SelectedOf(worker, sysReadMe) > 0;
    bool passes = true;
    QWidget *focus = nullptr;
    switch (APage) {
    case 3:
        passes = systemi || FPCCount > 0 || FManualCount > 0 || FReadmeCount > 0;
        focus = vtlSystemi;
        break;
    case 4:
        passes = systemi || pc || FManualCount > 0 || FReadmeCount > 0;
        focus = vtlPC;
        break;
    case 5:
        passes = systemi || pc || manuals || FReadmeCount > 0;
        focus = vtlManual;
        break;
    case 6:
        // The last component page: here nothing can follow, so only actual selections count.
        passes = systemi || pc || manuals || readme;
        focus = vtlReadme;
        break;
    default:
        break;
    }
    if (!passes)
        RefusePage(ResourceStrings::Load(rsAtLeastOneComponent), focus);
    return passes;
}

// A folder is demanded only when something on that page is selected. Blanks alone count as empty.
bool TfrmSetup::PathRulePasses(int APage)
{
    const TCompThread *worker = FCompThread.get();
    const auto blank = [](const QLineEdit *AEdit) { return AEdit->text().trimmed().isEmpty(); };
    bool refused = false;
    QWidget *focus = nullptr;
    switch (APage) {
    case 3:
        refused = SelectedOf(worker, sysiSeries) > 0 && blank(edtDownloadPath);
        focus = edtDownloadPath;
        break;
    case 4:
        // A disabled edit is passed over, since the user could not correct it. That is the case
        // when the IBM i folder is used or nothing is downloaded.
        refused = edtPCDownloadPath->isEnabled() && blank(edtPCDownloadPath) && SelectedOf(worker, sysPC) > 0;
        focus = edtPCDownloadPath;
        break;
    case 5:
        refused = SelectedOf(worker, sysManual) > 0 && blank(edtManualPath);
        focus = edtManualPath;
        break;
    case 6:
        refused = SelectedOf(worker, sysReadMe) > 0 && blank(edtReadMePath);
        focus = edtReadMePath;
        break;
    default:
        break;
    }
    if (refused)
        RefusePage(ResourceStrings::Load(rsDownloadPathBlank), focus);
    return !refused;
}

// The callers leave intPage alone after a refusal, so the wizard stays on its page. The focus is
// set after the message and lands on the control that needs attention.
void TfrmSetup::RefusePage(const QString &AMessage, QWidget *AFocus)
{
    ShowMessageBox(this, AMessage, plat::TheApplication().Title(), QMessageBox::Warning, QMessageBox::Ok);
    if (AFocus)
        AFocus->setFocus();
}

// First link of the forward chain. Each link either sets intPage or passes on to the next, and
// none of them shows a page; that is left to the caller. Without PC components and manuals but
// with readme files, GotoPCPage passes to GotoManualPage, then to GotoReadmePage, which sets 6.
void TfrmSetup::GotoSystemiPage()
{
    if (FISeriesCount > 0)
        intPage = 3;
    else
        GotoPCPage();
}

void TfrmSetup::GotoPCPage()
{
    // Done before the count is tested, so it also runs when the PC page is skipped. The ticks made
    // on page 3 decide whether the connection page appears in the list.
    UpdateBookmarks();
    if (FPCCount <= 0) {
        GotoManualPage();
        return;
    }
    intPage = 4;
    const TCompThread *worker = FCompThread.get();
    // The text mentions a folder only when the user can choose one. DiscBrowser gives false for a
    // missing worker, so the pointer still has to be tested before DownloadFiles.
    const bool folderToChoose = SelectedOf(worker, sysiSeries) == 0 && !DiscBrowser(worker) && worker && worker->DownloadFiles();
    memDescriptionPC->setPlainText(
        folderToChoose
            ? QStringLiteral("Select the Windows applications you wish to install on your PC and set the destination path "
                             "for file downloads.")
            : QStringLiteral("Select the Windows applications you wish to install on your PC."));
}

void TfrmSetup::GotoManualPage()
{
    if (FManualCount > 0)
        intPage = 5;
    else
        GotoReadmePage();
}

void TfrmSetup::GotoReadmePage()
{
    if (FReadmeCount > 0)
        intPage = 6;
    else
        GotoConnectionPage();
}

// Last link of the forward chain, with three outcomes. A disc with nothing to install goes to the
// end page, a selection without IBM i products needs no host and goes to the summary, and anything
// with IBM i products goes to the connection page.
void TfrmSetup::GotoConnectionPage()
{
    const TCompThread *worker = FCompThread.get();
    const bool systemi = SelectedOf(worker, sysiSeries) > 0;
    if (DiscBrowser(worker) && !systemi && SelectedOf(worker, sysPC) == 0) {
        // Nothing to install from the disc: the end page, without summary or worker.
        intPage = 10;
        SetNextGlyph(false);
        blnComplete = true;
        SetCancelButton(false);
        btnCancel->setEnabled(false);
    } else if (!systemi) {
        intPage = 8;
        SetNextGlyph(false);
        // Built anew on each arrival, because the user may have gone back and changed the
        // selection.
        BuildSummary();
    } else {
        // Only noted here. ShowPage sets the focus once the page is in front, and clears the note
        // so that it works a single time.
        FFocusOnShow = edtHost;
        intPage = 7;
    }
}

// Ends the backward chain. The licence page is there in every distribution, so no further test is
// needed.
void TfrmSetup::BackToSystemiPage() { intPage = FISeriesCount > 0 ? 3 : 2; }

void TfrmSetup::BackToPCPage()
{
    if (FPCCount > 0)
        intPage = 4;
    else
        BackToSystemiPage();
}

void TfrmSetup::BackToManualPage()
{
    if (FManualCount > 0)
        intPage = 5;
    else
        BackToPCPage();
}

void TfrmSetup::BackToReadmePage()
{
    if (FReadmeCount > 0)
        intPage = 6;
    else
        BackToManualPage();
}

// Follows the selection, not a count: the connection page is revisited only when it would also be
// reached going forwards.
void TfrmSetup::BackToConnectionPage()
{
    if (SelectedOf(FCompThread.get(), sysiSeries) > 0) {
        FFocusOnShow = edtHost;
        intPage = 7;
    } else {
        BackToReadmePage();
    }
}

// ---- Component pages

void TfrmSetup::ConnectComponentPages()
{
    // Each tree has its own picture handler, because the pictures of the group rows differ; ticks
    // and selection below are handled alike for all four.
    vtlSystemi->OnGetNodeImageIndex = [this](plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex) {
        vtlSystemiGetNodeImageIndex(ASender, ANode, AImageIndex);
    };
    vtlPC->OnGetNodeImageIndex = [this](plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex) {
        vtlPCGetNodeImageIndex(ASender, ANode, AImageIndex);
    };
    vtlManual->OnGetNodeImageIndex = [this](plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex) {
        vtlManualGetNodeImageIndex(ASender, ANode, AImageIndex);
    };
    vtlReadme->OnGetNodeImageIndex = [this](plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex) {
        vtlReadmeGetNodeImageIndex(ASender, ANode, AImageIndex);
    };
    for (TZelVTL *tree : {vtlSystemi, vtlPC, vtlManual, vtlReadme}) {
        tree->OnNodeCheckChanged = [this](plat::TreeList *ASender, plat::TreeListNode *ANode, plat::CheckBoxState AState) {
            vtlSystemiNodeCheckChanged(ASender, ANode, AState);
        };
        // The View actions depend on the selected row, so a new selection has to bring them up to
        // date.
        tree->OnSelectionChanged = [this](plat::TreeList *) { UpdateActions(); };
    }
    QObject::connect(btnDownLoadPath, &QPushButton::clicked, this, [this] { btnDownLoadPathClick(); });
    QObject::connect(btnPCDownloadPath, &QPushButton::clicked, this, [this] { btnPCDownloadPathClick(); });
    QObject::connect(btnManualPath, &QPushButton::clicked, this, [this] { btnManualPathClick(); });
    QObject::connect(btnReadMePath, &QPushButton::clicked, this, [this] { btnReadMePathClick(); });
    for (QLineEdit *edit : {edtDownloadPath, edtPCDownloadPath, edtManualPath, edtReadMePath})
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    lblInstallAdobe->setToolTip(ReaderAddress());
    lblInstallAdobe->OnClick = [this](plat::Label *) { lblInstallAdobeClick(); };
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Looks for the product's reference inside the suite's FileName, with case respected: "ABC" is
// found in "ABC,DEF" but not in "abc,def". An empty reference is ruled out first, since an empty
// text is contained in every text and would make the product a member of all suites.
bool TfrmSetup::MemberByName(const TComp &AProduct, const TComp &ASuite)
{
    return !AProduct.Reference.isEmpty() && ASuite.FileName.contains(AProduct.Reference, Qt::CaseSensitive);
}

// The full membership test: the same reference, or the product named in the suite's FileName. The
// check handler and Select All both use it, so they agree on what is locked.
bool TfrmSetup::MemberByReferenceOrName(const TComp &AProduct, const TComp &ASuite)
{
    return AProduct.Reference == ASuite.Reference || MemberByName(AProduct, ASuite);
}

void TfrmSetup::vtlSystemiNodeCheckChanged(plat::TreeList *, plat::TreeListNode *ANode, plat::CheckBoxState AState)
{
    // Rows without a record are ignored. The group rows do have one, so they pass this point and
    // are told apart further down by their level.
    TComp *comp = CompOf(ANode);
    if (!comp)
        return;
    // Only a full tick counts as selected; any other state of the box clears the flag. This must
    // come before the loop below, which asks the selected suites and must no longer find the one
    // just unticked.
    comp->Selected = AState == plat::cbsChecked;
    // The suite rule: a checked suite checks and locks its products; a product is released when
    // no selected suite holds it any more. The group row of the suites is no suite of the
    // catalogue and holds no products of its own.
    if (comp->SystemType == sysSuite && ANode->Level() > 0 && FCompThread) {
        const bool checked = ANode->Checked();
        // Goes through all rows and keeps to the products: group rows, rows without a record and
        // the suites themselves are passed over.
        for (plat::TreeListNode *node = vtlSystemi->TopNode(); node; node = node->GetNext()) {
            TComp *product = CompOf(node);
            if (node->Level() == 0 || !product || product->SystemType == sysSuite)
                continue;
            // Any other selected suite holds its members just as this one does, those it names by
            // reference included; else ticking one suite would release another's products.
            bool locked = checked && MemberByReferenceOrName(*product, *comp);
            // Runs only as long as nothing has locked the product. If suites A and B both hold it
            // and A is unticked, B still locks it; once B is unticked too, it is released.
            for (int i = 0; !locked && i < FCompThread->GetSuiteCount(); ++i) {
                const TComp *suite = FCompThread->GetSuiteComp(i);
                locked = suite->Selected && MemberByReferenceOrName(*product, *suite);
            }
            if (locked) {
                // The tick is set and then locked, so the user cannot take a single product out of
                // a chosen suite. Selected is written directly and does not rely on SetChecked
                // reporting the change.
                node->SetChecked(true);
                node->SetEnabled(false);
                product->Selected = true;
            } else {
                // Releasing gives back the choice but keeps the tick: the product stays selected
                // until the user removes it.
                node->SetEnabled(true);
            }
        }
        vtlSystemi->viewport()->update();
    }
    UpdateActions();
}

void TfrmSetup::actSelectAllSystemiExecute(QAction *ASender)
{
    // The action decides the tree; an action that is none of the three named here leads to the
    // readme tree.
    TZelVTL *tree = ASender == actSelectAllSystemi ? vtlSystemi
                    : ASender == actSelectAllManuals ? vtlManual
                    : ASender == actSelectAllPC      ? vtlPC
                                                     : vtlReadme;
    {
        // The inner block ends the update before the repaint at the end of the function.
        UpdateBracket bracket(*tree);
        // Every item, also those in collapsed groups and those scrolled out of the view.
        for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext()) {
            if (node->Level() == 0)
                continue;
            TComp *comp = CompOf(node);
            if (comp)
                comp->Selected = true;
            node->SetChecked(true);
            if (comp && comp->SystemType == sysiSeries && FCompThread) {
                // The suites need no test of Selected here: this action ticks every suite in the
                // tree as well, so a product held by any of them is locked.
                for (int i = 0; i < FCompThread->GetSuiteCount(); ++i) {
                    if (MemberByReferenceOrName(*comp, *FCompThread->GetSuiteComp(i))) {
                        node->SetEnabled(false);
                        break;
                    }
                }
            }
        }
    }
    tree->viewport()->update();
}

// Clears ticks and flags on all rows except the group rows, which are not written here. The tree
// is found in the same way as for Select All.
void TfrmSetup::actUnselectAllSystemiExecute(QAction *ASender)
{
    TZelVTL *tree = ASender == actUnselectAllSystemi ? vtlSystemi
                    : ASender == actUnselectAllManuals ? vtlManual
                    : ASender == actUnselectAllPC      ? vtlPC
                                                       : vtlReadme;
    UpdateBracket bracket(*tree);
    for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext()) {
        if (node->Level() == 0)
            continue;
        if (TComp *comp = CompOf(node))
            comp->Selected = false;
        node->SetChecked(false);
        // With no suite left selected there is no reason for a lock, so every product can be
        // ticked by hand again.
        node->SetEnabled(true);
    }
}

void TfrmSetup::btnDownLoadPathClick() { ChooseFolder(edtDownloadPath, ResourceStrings::Load(rsSelectDownloadPath)); }

void TfrmSetup::btnPCDownloadPathClick() { ChooseFolder(edtPCDownloadPath, ResourceStrings::Load(rsSelectDownloadPath)); }

void TfrmSetup::btnManualPathClick() { ChooseFolder(edtManualPath, ResourceStrings::Load(rsSelectDestinationPath)); }

void TfrmSetup::btnReadMePathClick() { ChooseFolder(edtReadMePath, ResourceStrings::Load(rsSelectDestinationPath)); }

// Serves the four browse buttons. An empty answer leaves the edit as it was; a chosen folder goes
// through setText, whose change signal also updates the actions.
void TfrmSetup::ChooseFolder(QLineEdit *AEdit, const QString &ATitle)
{
    const QString text = AEdit->text();
    // The dialog starts in the folder of the edit only if that folder exists, and otherwise
    // without a given start.
    const QString start = !text.isEmpty() && QFileInfo(text).isDir() ? text : QString();
    const QString chosen = WizardServices().BrowseForFolder(window(), ATitle, start);
    if (!chosen.isEmpty())
        AEdit->setText(chosen);
}

// Opens the document of the first selected row. Ticks play no part in it, and a group row is
// passed over because it stands for no file.
void TfrmSetup::actViewManualExecute(QAction *ASender)
{
    TZelVTL *tree = ASender == actViewManual ? vtlManual : vtlReadme;
    plat::TreeListNode *node = tree->GetFirstSelected();
    const TComp *comp = CompOf(node);
    if (!node || node->Level() == 0 || !comp)
        return;
    QString problem;
    // An empty path means that no document could be determined; the reason is then in problem and
    // is shown to the user.
    const QString path = DiscDocumentPath(MountRootOf(WizardServices().ProgramPath()), *comp, problem);
    if (path.isEmpty()) {
        ShowMessageBox(this, problem, plat::TheApplication().Title(), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    WizardServices().OpenDocument(this, path);
}

void TfrmSetup::actViewManualUpdate()
{
    // Counts selected rows of any level. With a group row selected the action is enabled, and
    // actViewManualExecute then returns without opening anything.
    actViewManual->setEnabled(vtlManual->SelectionCount() > 0);
    actViewReadme->setEnabled(vtlReadme->SelectionCount() > 0);
}

void TfrmSetup::lblInstallAdobeClick()
{
    // Puts the blue colour and the normal cursor back at once, without waiting for the mouse to
    // leave the label.
    lblInstallAdobeMouseLeave();
    WizardServices().OpenDocument(this, ReaderAddress());
}

void TfrmSetup::actUseFTPSExecute()
{
    // The usual ports follow the choice; a port the user typed stays.
    const int port = edtFTPPort->value();
    // Ticking FTPS turns 21 into 990, and unticking it turns 990 into 21. A port such as 2121
    // matches neither condition and is kept both ways.
    if (actUseFTPS->isChecked() && port == kFtpPort)
        edtFTPPort->setValue(kFtpsPort);
    else if (!actUseFTPS->isChecked() && port == kFtpsPort)
        edtFTPPort->setValue(kFtpPort);
}

void TfrmSetup::actUseFTPSUpdate() { actIgnoreCertErrors->setEnabled(actUseFTPS->isChecked()); }

void TfrmSetup::vtlSystemiGetNodeImageIndex(plat::TreeList *, plat::TreeListNode *ANode, int &AImageIndex)
{
    // Only group rows get a picture: 0 for the suites, which FillTrees adds first, and 1 for the
    // products. For items the index passed in is left unchanged.
    if (ANode->Level() == 0)
        AImageIndex = ANode->Index() == 0 ? 0 : 1;
}

void TfrmSetup::vtlPCGetNodeImageIndex(plat::TreeList *, plat::TreeListNode *ANode, int &AImageIndex)
{
    if (ANode->Level() == 0)
        AImageIndex = 3;
}

void TfrmSetup::vtlManualGetNodeImageIndex(plat::TreeList *, plat::TreeListNode *ANode, int &AImageIndex)
{
    if (ANode->Level() == 0)
        AImageIndex = 2;
}

void TfrmSetup::vtlReadmeGetNodeImageIndex(plat::TreeList *, plat::TreeListNode *ANode, int &AImageIndex)
{
    if (ANode->Level() == 0)
        AImageIndex = 4;
}

void TfrmSetup::vtlSummaryGetNodeImageIndex(plat::TreeList *, plat::TreeListNode *ANode, int &AImageIndex)
{
    // The picture comes from the record behind the row. Other data, or none, leaves the index as
    // it was.
    if (const auto *detail = dynamic_cast<const THTMLDetail *>(ANode->Data()))
        AImageIndex = detail->ImageIndex();
}

void TfrmSetup::lblInstallAdobeMouseEnter()
{
    lblInstallAdobe->SetFontColor(Qt::red);
    lblInstallAdobe->setCursor(Qt::PointingHandCursor);
}

void TfrmSetup::lblInstallAdobeMouseLeave()
{
    lblInstallAdobe->SetFontColor(Qt::blue);
    lblInstallAdobe->unsetCursor();
}

void TfrmSetup::vtlBookmarkColumn1GetDisplayText(plat::TreeListColumn *, plat::TreeListNode *ANode, QString &AValue)
{
    // Row 0 stands for page 1. The text comes from the same PageTitles as the title band, so the
    // two match.
    AValue = PageTitles(ANode->Index() + 1);
}

void TfrmSetup::vtlBookmarkCustomDrawDataCell(plat::TreeList *, plat::TreeListCellViewInfo &AViewInfo, bool &)
{
    // Sets the weight both ways, bold for the current page and normal for the others, and changes
    // only the font. The flag for finished drawing is not touched, so the list still draws the
    // cell.
    AViewInfo.Font.setBold(AViewInfo.Node && intPage == AViewInfo.Node->Index() + 1);
}

void TfrmSetup::cxTreeListColumn3GetDisplayText(plat::TreeListColumn *, plat::TreeListNode *ANode, QString &AValue)
{
    // Without a record the text passed in stays as it is.
    if (const TComp *comp = CompOf(ANode))
        AValue = comp->Name;
}

void TfrmSetup::ShowError(const QString &AMessage)
{
    ShowMessageBox(this, AMessage, plat::TheApplication().Title(), QMessageBox::Critical, QMessageBox::Ok);
}

// Sees the events of the whole application as well as those of the title band, because it is
// installed on both. Returning true stops an event; what is not handled here goes on to the base
// class. It therefore has to test carefully whose event it has before acting.
bool TfrmSetup::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // While a confirmed close waits for the worker, a second close (the close box again) would
    // take the window away under the wait: it is refused.
    if (FStopping && AEvent->type() == QEvent::Close && (AWatched == this || AWatched == windowHandle())) {
        AEvent->ignore();
        return true;
    }
    if (AWatched == pnlTitles && AEvent->type() == QEvent::Resize && isVisible())
        PlaceSubtitle();
    // The key preview: keys for any control of this form come here first.
    const QEvent::Type type = AEvent->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && AWatched->isWidgetType()
        && static_cast<QWidget *>(AWatched)->window() == this) {
        // The cast relies on the type test above. The window test there keeps the preview to this
        // form, so that message boxes and other windows receive their keys as usual.
        auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool control = key->modifiers().testFlag(Qt::ControlModifier);
        const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
        if (type == QEvent::ShortcutOverride) {
            // Ctrl+Left and Ctrl+Right come as keys to the preview, not as the actions' shortcuts,
            // so that they run once, and also while an edit has the focus.
            if (control && arrow) {
                key->accept();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Escape presses the cancel button, and only while there is one.
            if (FCancelButton && btnCancel->isEnabled())
                btnCancel->click();
            // The key is used up even when there is no cancel button to press, so neither the
            // control nor the base class gets to act on Escape.
            key->accept();
            return true;
        } else {
            // FormKeyDown takes the key by reference and reports through it. The copy comes back
            // as 0 when the page action ran, and the key then goes no further.
            int code = key->key();
            FormKeyDown(AWatched, code, key->modifiers());
            if (code == 0) {
                key->accept();
                return true;
            }
        }
    }
    return TfrmBaseThemed::eventFilter(AWatched, AEvent);
}

void TfrmSetup::ApplyColorScheme(const QString &AColorScheme)
{
    // The base class goes first; the settings below then apply to this form's own controller and
    // parts.
    TfrmBaseThemed::ApplyColorScheme(AColorScheme);
    UpdateBracket bracket(*skinController);
    skinController->SetSkinName(AColorScheme);
    skinController->SetSkinPaletteName(TZelTheme::GetSkinPalette());
    skinController->SetNativeStyle(false);
    skinController->SetTouchMode(false);
    skinController->SetUseSkins(true);
    // The parts named here get the scheme only when a skin painter is active; without one they are
    // given no skin name.
    const QString skin = plat::RootLookAndFeel().Painter() ? AColorScheme : QString();
    plat::LookAndFeelOf(pnlPage01).SetSkinName(skin);
    plat::LookAndFeelOf(vtlBookmark).SetSkinName(skin);
    plat::LookAndFeelOf(pnlBookmark).SetSkinName(skin);
    plat::StyleOf(edtLicense).GetLookAndFeel().SetSkinName(skin);
    // The licence's light grey box belongs to a light skin; a dark skin shows the licence in its
    // own content colours, as every other box of the wizard.
    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    // A content colour with a lightness under one half counts as dark: a grey of 0x1E is at about
    // 0.12, a grey of 0xF5 at about 0.96. Without a painter the skin is taken as light.
    const bool dark = painter && plat::ColorToQColor(painter->DefaultContentColor()).lightnessF() < 0.5;
    // clDefault gives the colour back to the skin. LoadLicense tests for the same value to decide
    // which background the licence text is read for.
    plat::StyleOf(edtLicense).SetColor(dark ? clDefault : TColor(0xF5F5F5));
}

void ApplyLookAndFeelDefaults(plat::LookAndFeel &ALookAndFeel)
{
    // Writes out each setting, also those set to their default, so the result does not depend on
    // what the object held before. Kind, skin and palette are the same as in the form's
    // constructor.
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
    // Has an effect only when set before a TfrmSetup is constructed: the constructor reads this
    // switch and then leaves its controller settings out, so those of the root look-and-feel
    // remain.
    plat::GlobalSkinSwitches().IgnoreControllersWhileLoading = true;
    plat::GlobalSkinSwitches().UseSkinsWithoutController = true;
    {
        // The bracket joins the many settings into one update and closes with the inner block,
        // before the visual refinements are reset and their preset is applied.
        UpdateBracket bracket(plat::RootLookAndFeel());
        ApplyLookAndFeelDefaults(plat::RootLookAndFeel());
    }
    plat::ResetVisualRefinements();
    plat::ApplyVisualRefinementsPreset(3);
}
