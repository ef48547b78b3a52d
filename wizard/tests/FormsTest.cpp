/*
 * Runs the wizard's two forms, and small probe forms made for single tests, in a live Qt
 * application and checks what a user would see: skins, sizes, positions, fonts, help and the end
 * of the main loop. The fixture initialises the units before a test body runs and destroys the
 * forms before it finalises them. The tests share process-wide state, namely the application
 * object, frmSetup and frmLog, and the graphics library flag, so a loop that creates forms per row
 * also destroys them per row. The last two tests need no fixture, as they only read the built
 * program and its library.
 */
#include <functional>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLibrary>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QLabel>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include "foundation/AppInfo.h"
#include "controls/LookAndFeel.h"
#include "controls/ZelVTL.h"
#include "wizard/SetupProgram.h"
#include "controls/TamvikSkin.h"
#include "testing/registry/TemporaryRegistry.h"
#include "controls/ZelTheme.h"
#include "wizard/untFormLog.h"
#include "wizard/untFormSetup.h"
#include "wizard/tests/TestDistribution.h"
#include "wizard/tests/WizardTestServices.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Services.ProgramPath = Dist.ProgramPath();
        Dist.Write(QStringLiteral("LicensUS.rtf"), "{\\rtf1 Licence.}");
        InitializeUnits();
    }
    void TearDown() override
    {
        // The forms go while the units they were created under are still initialised; finalising
        // comes second.
        plat::TheApplication().DestroyForms();
        FinalizeUnits();
        // SetUp does not set this flag, so without the reset a test that turned it off would pass
        // that on to the next one.
        plat::SetGraphicsLibraryLoaded(true);
    }
    // Members are built in this order before SetUp and destroyed in reverse, so the temporary
    // registry outlives the other two.
    ztest::TemporaryRegistry FHives;
    TestDistribution Dist;
    WizardTestServices Services;
};

// A null name stores nothing, which stands for a user who has never chosen a scheme.
void StoreScheme(const char *AName)
{
    if (AName)
        TZelTheme::SaveColorScheme(QString::fromLatin1(AName));
}

// A form that records the order in which its handlers run.
class ProbeForm : public TfrmBaseThemed {
public:
    using TfrmBaseThemed::TfrmBaseThemed;
    QStringList Calls;
    void FormCreate(QObject *Sender) override
    {
        Calls << QStringLiteral("FormCreate");
        TfrmBaseThemed::FormCreate(Sender);
        // The height is read only after the base handler returns, so the entry shows what the base
        // has set by then.
        Calls << QStringLiteral("after base, minimum height %1").arg(minimumHeight());
    }
    void FormShow(QObject *Sender) override
    {
        TfrmBaseThemed::FormShow(Sender);
        Calls << QStringLiteral("FormShow");
    }

protected:
    // Records the name without calling the base. The entry's place in Calls shows that the base
    // FormCreate triggers it.
    void ApplyColorScheme(const QString &AColorScheme) override { Calls << QStringLiteral("scheme ") + AColorScheme; }
};

// A probe that also offers help. As main form it changes how other forms behave too, and HelpShown
// counts the requests that reach it.
class HelpForm : public ProbeForm, public IFormHelp {
public:
    using ProbeForm::ProbeForm;
    int HelpContext() const override { return 0; }
    void ShowHelp() override { ++HelpShown; }
    int HelpShown = 0;
};

// True only if a handler took the event and left it accepted. The event is delivered before the
// call returns, so it may live on the caller's stack.
bool Swallowed(QWidget *AForm, QEvent &AEvent) { return QApplication::sendEvent(AForm, &AEvent) && AEvent.isAccepted(); }

} // namespace

TEST_F(ProgramTest, TheStoredSchemeSkinsTheWizard)
{
    // Skin is what the form's controller reports, ControlSkin what the controls use. "dark" keeps
    // its spelling and still counts as dark, while the unknown "Blue" falls back to "Light". In
    // the last row the graphics library is off: the controller still says "Dark", but the controls
    // have no skin name and the colours stay light.
    const struct {
        const char *Stored;
        bool Graphics;
        const char *Skin;
        const char *ControlSkin;
        bool Dark;
    } rows[] = {
        {nullptr, true, "Light", "Light", false},
        {"Dark", true, "Dark", "Dark", true},
        {"dark", true, "dark", "dark", true},
        {"Blue", true, "Light", "Light", false},
        {"Dark", false, "Dark", "", false},
    };
    for (const auto &row : rows) {
        // Fresh hives for each row, so the first row finds no scheme and no row sees the one
        // stored before it.
        ztest::TemporaryRegistry hives;
        // Ends the initialisation made by SetUp or by the previous row, so that InitializeUnits
        // runs again with this row's flag. The last row's initialisation is left to TearDown.
        FinalizeUnits();
        plat::SetGraphicsLibraryLoaded(row.Graphics);
        InitializeUnits();
        // Has to come before CreateForms, since the forms take up the stored scheme as they are
        // created.
        StoreScheme(row.Stored);
        CreateForms();
        const QString skin = QString::fromLatin1(row.Skin);
        const QString controlSkin = QString::fromLatin1(row.ControlSkin);
        EXPECT_EQ(frmSetup->skinController->SkinName(), skin) << row.Skin;
        EXPECT_EQ(frmSetup->skinController->SkinPaletteName(), QStringLiteral("Forest")) << row.Skin;
        EXPECT_FALSE(frmSetup->skinController->NativeStyle());
        EXPECT_TRUE(frmSetup->skinController->UseSkins());
        // The casts give the braced list one element type; without them the range could not be
        // deduced from different widget classes.
        for (QWidget *control : {static_cast<QWidget *>(frmSetup->pnlPage01), static_cast<QWidget *>(frmSetup->vtlBookmark),
                                 static_cast<QWidget *>(frmSetup->pnlBookmark)})
            EXPECT_EQ(plat::LookAndFeelOf(control).SkinName(), controlSkin) << row.Skin << " " << qPrintable(control->objectName());
        EXPECT_EQ(plat::StyleOf(frmSetup->edtLicense).GetLookAndFeel().SkinName(), controlSkin) << row.Skin;
        // The licence's light grey box in a light skin; in a dark one the skin's own colours.
        EXPECT_EQ(plat::StyleOf(frmSetup->edtLicense).Color(), row.Dark ? clDefault : TColor(0xF5F5F5)) << row.Skin;
        if (!row.Dark) {
            // The three channels are equal, so F5F5F5 is the same grey in TColor and in QColor
            // whatever their channel order.
            EXPECT_EQ(frmSetup->edtLicense->palette().color(QPalette::Base), QColor(0xF5F5F5)) << row.Skin;
        }
        // Judges by the colour actually in use: a window lightness under one half counts as dark.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightnessF() < 0.5, row.Dark) << row.Skin;
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(ProgramTest, BothFormsGetTheCommonFrameAndTheWizardIsTheMainWindow)
{
    CreateForms();
    // Asserted rather than expected, because the lines below dereference both pointers.
    ASSERT_NE(frmSetup, nullptr);
    ASSERT_NE(frmLog, nullptr);
    EXPECT_EQ(plat::TheApplication().Forms(), (std::vector<plat::Form *>{frmSetup, frmLog}));
    EXPECT_EQ(plat::TheApplication().MainForm(), frmSetup);
    EXPECT_TRUE(plat::TheApplication().MainFormOnTaskBar());
    EXPECT_FALSE(frmLog->isVisible());
    EXPECT_EQ(frmSetup->size(), QSize(763, 611));
    EXPECT_EQ(frmLog->size(), QSize(638, 514));
    EXPECT_EQ(frmLog->windowTitle(), QStringLiteral("Setup Log"));
    // The tooltip font is the reference for the forms, so no family or size is fixed here.
    const QFont hint = QToolTip::font();
    for (plat::Form *form : plat::TheApplication().Forms()) {
        EXPECT_EQ(form->minimumHeight(), 75) << qPrintable(form->objectName());
        EXPECT_EQ(form->font().family(), hint.family()) << qPrintable(form->objectName());
        EXPECT_EQ(form->font().pointSizeF(), hint.pointSizeF()) << qPrintable(form->objectName());
        EXPECT_EQ(form->Position(), plat::poOwnerFormCenter);
        EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowContextHelpButtonHint)) << qPrintable(form->objectName());
    }
    // Qt holds a resize to the minimum size, so the requested height of 10 becomes 75.
    frmSetup->resize(400, 10);
    EXPECT_EQ(frmSetup->height(), 75);
}

TEST_F(ProgramTest, TheWizardIsCentredOnTheScreenAndTheLogFormOnTheWizard)
{
    CreateForms();
    frmSetup->show();
    // Lets the pending show and move events run before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(frmSetup->frameGeometry().center(), frmSetup->screen()->availableGeometry().center());
    // A user's move of the wizard is where the log form then follows.
    frmSetup->move(frmSetup->pos() + QPoint(37, 21));
    frmLog->show();
    QApplication::processEvents();
    // The move by 37 and 21 pixels took the wizard off the screen's centre, so a log form centred
    // on the screen would fail here.
    EXPECT_EQ(frmLog->frameGeometry().center(), frmSetup->frameGeometry().center());
}

TEST_F(ProgramTest, StartUpSkinsTheApplicationAndMapsMissingFonts)
{
    // Before any form exists the application already shows "Light" with the "Forest" palette.
    const auto light = LoadSkinResource(QStringLiteral("LIGHT"));
    // The form colour depends on the active palette, so it is chosen before GetFormColor is asked
    // for the expected value.
    light->SetActivePalette(QStringLiteral("Forest"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), plat::ColorToQColor(TZelTheme::GetFormColor(light.get())));
    // The cast gives null if the application style is not a proxy, and the assertion then stops
    // the test before baseStyle is called.
    const auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));

    // QFont keeps the requested name, whereas QFontInfo reports the font that was matched. The
    // fonts in the second column must therefore be installed where the test runs.
    const struct {
        const char *Named;
        const char *Drawn;
    } fonts[] = {
        {"Tahoma", "DejaVu Sans"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"Courier New", "Liberation Mono"},
        {"Times New Roman", "Liberation Serif"},
    };
    for (const auto &font : fonts)
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(font.Named))).family(), QString::fromLatin1(font.Drawn)) << font.Named;
}

TEST_F(ProgramTest, ADescendantsHandlersRunInPlaceOfTheBaseAndCallItFirst)
{
    ProbeForm *probe = nullptr;
    plat::TheApplication().CreateForm(probe);
    probe->show();
    // The scheme entry lies between the two FormCreate entries, so the scheme is applied inside
    // the base handler.
    EXPECT_EQ(probe->Calls, (QStringList{"FormCreate", "scheme Light", "after base, minimum height 75", "FormShow"}));
}

// The two ways what's-this mode starts: the window system's request (the title bar's help
// button), which reaches the application object, and a direct start.
void EnterContextHelp(bool ADirect)
{
    if (ADirect) {
        QWhatsThis::enterWhatsThisMode();
    } else {
        QEvent request(QEvent::EnterWhatsThisMode);
        // Sent, not posted, so the request has been handled when the caller checks the mode.
        QApplication::sendEvent(QCoreApplication::instance(), &request);
    }
}

TEST_F(ProgramTest, HelpGoesToTheMainFormAndTheContextHelpCommandIsSwallowed)
{
    ProbeForm *plain = nullptr;
    plat::TheApplication().CreateForm(plain);
    for (const bool direct : {false, true}) {
        EnterContextHelp(direct);
        EXPECT_FALSE(QWhatsThis::inWhatsThisMode()) << direct;
        // Does nothing if the mode is already off; after a failed check it keeps the mode from
        // leaking into the next pass.
        QWhatsThis::leaveWhatsThisMode();
    }
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(Swallowed(plain, f1));
    // Clears the main form, so that the HelpForm created next takes that role.
    plat::TheApplication().DestroyForms();

    HelpForm *main = nullptr;
    plat::TheApplication().CreateForm(main);
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    ProbeForm *other = nullptr;
    plat::TheApplication().CreateForm(other);
    // This form has no help of its own; it gets the button because the main form does.
    EXPECT_TRUE(other->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    for (const bool direct : {false, true}) {
        const int before = main->HelpShown;
        EnterContextHelp(direct);
        EXPECT_FALSE(QWhatsThis::inWhatsThisMode()) << direct;
        QWhatsThis::leaveWhatsThisMode();
        // Once, although every window hears of a start.
        EXPECT_EQ(main->HelpShown, before + 1) << direct;
    }
    QKeyEvent otherF1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(Swallowed(other, otherF1));
    // Two from the loop, one per way of starting, and one from F1 pressed on the other form.
    EXPECT_EQ(main->HelpShown, 3);

    // Other commands behave as usual.
    other->show();
    EXPECT_TRUE(other->close());
    EXPECT_FALSE(other->isVisible());
}

TEST_F(ProgramTest, TheMainLoopRunsUntilTheWizardCloses)
{
    CreateForms();
    // The wizard asks before it closes; the user confirms.
    Services.Answers.push_back(QMessageBox::Yes);
    // Run blocks, so the close is scheduled beforehand and fires once the loop is turning.
    QTimer::singleShot(50, frmSetup, [] { frmSetup->close(); });
    // A loop that never ended would fail here instead of hanging.
    QObject deadline;
    // The deadline object is the timer's context: leaving the test destroys it and cancels the
    // timer. The code 99 sets a timeout apart from the normal 0.
    QTimer::singleShot(10000, &deadline, [] { QCoreApplication::exit(99); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(plat::TheApplication().Run(), 0);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(frmSetup->isVisible());
    // One message means that the close asked its question exactly once.
    EXPECT_EQ(Services.Messages.size(), 1u);
}

TEST_F(ProgramTest, TheMainLoopEndsOnlyWhenTheMainFormCloses)
{
    const struct {
        const char *Name;
        std::function<void(ProbeForm *)> Act;
    } rows[] = {
        {"window flag changed, shown again",
         [](ProbeForm *AForm) {
             // Changing a window flag hides the widget in Qt, hence the show that follows.
             AForm->setWindowFlag(Qt::WindowStaysOnTopHint, true);
             AForm->show();
         }},
        {"hidden", [](ProbeForm *AForm) { AForm->hide(); }},
        {"accept", [](ProbeForm *AForm) { AForm->accept(); }},
        {"reject", [](ProbeForm *AForm) { AForm->reject(); }},
        {"done", [](ProbeForm *AForm) { AForm->done(7); }},
    };
    plat::TheApplication().Initialize();
    for (const auto &row : rows) {
        ProbeForm *main = nullptr;
        plat::TheApplication().CreateForm(main);
        bool outlived = false;
        // The lambdas capture locals by reference. That holds because Run returns within this
        // iteration and DestroyForms then removes the timers' context object before the locals go.
        QTimer::singleShot(50, main, [&] {
            row.Act(main);
            // A loop that ended with the action never runs this.
            QTimer::singleShot(100, main, [&] {
                outlived = true;
                // Most of the actions leave the form hidden, so it is shown again to let the close
                // act on a visible window.
                main->show();
                main->close();
            });
        });
        QObject deadline;
        QTimer::singleShot(10000, &deadline, [] { QCoreApplication::exit(99); });
        // Zero also rules out the deadline's 99, and in the last row it shows that the 7 given to
        // done does not become the loop's result.
        EXPECT_EQ(plat::TheApplication().Run(), 0) << row.Name;
        EXPECT_TRUE(outlived) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// A main form that refuses the first request to close it.
class RefusingForm : public TfrmBaseThemed {
public:
    using TfrmBaseThemed::TfrmBaseThemed;
    int CloseRequests = 0;

protected:
    void closeEvent(QCloseEvent *AEvent) override
    {
        // Ignoring the event makes close return false and leaves the window open; from the second
        // request on the base decides.
        if (++CloseRequests == 1)
            AEvent->ignore();
        else
            TfrmBaseThemed::closeEvent(AEvent);
    }
};

TEST_F(ProgramTest, TheMainLoopOutlivesAMinimiseAndARefusedClose)
{
    RefusingForm *main = nullptr;
    plat::TheApplication().CreateForm(main);
    QStringList seen;
    QTimer::singleShot(50, main, [&] {
        main->showMinimized();
        seen << QStringLiteral("minimised");
    });
    QTimer::singleShot(150, main, [&] {
        main->showNormal();
        // The first request, refused. The check at 400 ms then leaves the loop 250 ms in which it
        // could wrongly end.
        EXPECT_FALSE(main->close());
        seen << QStringLiteral("refused");
    });
    QTimer::singleShot(400, main, [&] {
        seen << QStringLiteral("still running");
        EXPECT_TRUE(main->close());
    });
    QObject deadline;
    QTimer::singleShot(10000, &deadline, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(plat::TheApplication().Run(), 0);
    EXPECT_EQ(seen, (QStringList{"minimised", "refused", "still running"}));
    // One refused and one accepted; a higher count would mean that something else had also tried
    // to close the form.
    EXPECT_EQ(main->CloseRequests, 2);
}

TEST(BuiltProgram, CarriesItsVersionInformation)
{
    const TAppInfo info(QStringLiteral(ZEL_BINARY_DIR "/bin/Setup"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Zelcora"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Setup"));
    EXPECT_EQ(info.Title(), QStringLiteral("Zelcora Setup"));
    EXPECT_EQ(info.Key(), QStringLiteral("\\Software\\Zelcora\\Setup"));
    // The expected version comes from the build's own definition, so a version change needs no
    // edit here.
    EXPECT_EQ(info.FileVersion().ToString(), QStringLiteral(ZEL_PROJECT_VERSION));
    EXPECT_EQ(info.ProductVersion().ToString(), QStringLiteral(ZEL_PROJECT_VERSION));
    EXPECT_TRUE(info.LegalCopyright().startsWith(QStringLiteral("Copyright")));
}

TEST(BuiltProgram, SharesItsCopyrightLineWithTheProductLibrary)
{
    QLibrary library(QStringLiteral(ZEL_SETUP_SO));
    ASSERT_TRUE(library.load()) << qPrintable(library.errorString());
    using TextFunction = const char *(*)();
    // The resolved symbol has no type, so the cast must match the exported function's real
    // signature. A missing export gives null, which the next line catches.
    const auto copyright = reinterpret_cast<TextFunction>(library.resolve("Copyright"));
    ASSERT_NE(copyright, nullptr);
    QString line = QString::fromLatin1(copyright());
    // The library's line holds a placeholder for the end year. Exactly one is required, because
    // the replace below would fill every occurrence.
    ASSERT_EQ(line.count(QStringLiteral("%s")), 1);
    const TAppInfo info(QStringLiteral(ZEL_BINARY_DIR "/bin/Setup"));
    EXPECT_EQ(info.LegalCopyright(), line.replace(QStringLiteral("%s"), QStringLiteral(ZEL_COPYRIGHT_END_YEAR)));
}
