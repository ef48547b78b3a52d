/*
 * Checks what InitializeUnits puts in place for the program's run and what FinalizeUnits takes
 * away again: the connection classes, the system colours and the folder dialog. These tests set up
 * a temporary registry first, gather their values between the two calls and compare them after the
 * second. The last test does without both calls and drives the real folder dialog of the default
 * services from a timer.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"

#include "foundation/untCustomConnection.h"
#include "testing/registry/TemporaryRegistry.h"
#include "wizard/SetupProgram.h"
#include "wizard/tests/WizardTestServices.h"

TEST(StartUpUnits, TheConnectionClassesAreRegisteredForTheProgramsRun)
{
    ztest::TemporaryRegistry hives;
    InitializeUnits();
    QStringList names;
    // The names are copied out because the list is empty after FinalizeUnits. The comparison below
    // also fixes their order.
    for (const TConnectionClassEntry &entry : ConnectionClasses())
        names << entry.ProviderName;
    FinalizeUnits();
    EXPECT_EQ(names, QStringList({"PostgreSQL", "SQL Server"}));
    EXPECT_TRUE(ConnectionClasses().isEmpty());
}

TEST(StartUpUnits, SystemColoursFollowTheSkinWhileTheProgramRuns)
{
    ztest::TemporaryRegistry hives;
    InitializeUnits();
    const TColor face = ColorToRGB(clBtnFace);
    const TColor palette = plat::QColorToColor(QApplication::palette().color(QPalette::Button));
    FinalizeUnits();
    EXPECT_EQ(face, palette);
    // Guards the comparison above: if the palette's button colour were the default grey too,
    // equality would not show that the skin is followed. After FinalizeUnits the same grey must be
    // back.
    EXPECT_NE(face, TColor(0xF0F0F0));
    EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0xF0F0F0));
}

TEST(StartUpUnits, BrowseForFolderShowsTheWizardsFolderDialog)
{
    ztest::TemporaryRegistry hives;
    WizardTestServices services;
    services.FolderAnswers.push_back(QStringLiteral("/home/user/Manuals"));
    QWidget owner;
    InitializeUnits();
    const QString chosen = BrowseForFolder(&owner, QStringLiteral("Select the manuals folder"), QStringLiteral("/home/user"));
    FinalizeUnits();
    EXPECT_EQ(chosen, QStringLiteral("/home/user/Manuals"));
    // Stops the test before the entry is indexed if no request was recorded.
    ASSERT_EQ(services.FolderRequests.size(), 1u);
    EXPECT_EQ(services.FolderRequests[0].Title, QStringLiteral("Select the manuals folder"));
    EXPECT_EQ(services.FolderRequests[0].StartFolder, QStringLiteral("/home/user"));
    // Once the program has ended there is no dialog.
    EXPECT_EQ(BrowseForFolder(&owner, QStringLiteral("After"), QString()), QString());
    EXPECT_EQ(services.FolderRequests.size(), 1u);
}

// The service's own dialog: a file dialog for folders, started in the start folder. The test
// picks a folder in it as a user would.
TEST(StartUpUnits, TheFolderDialogIsAFileDialogForFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Readme")));
    QWidget owner;
    QString title, directory;
    bool foldersOnly = false;
    QTimer poll;
    poll.setInterval(20);
    // BrowseForFolder blocks in the dialog's own event loop, so the answer has to come from a
    // timer started beforehand. Ticks that find no file dialog yet do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped first, so that no later tick handles the dialog a second time.
        poll.stop();
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        foldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(QDir(dir.path()).filePath(QStringLiteral("Readme")));
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    poll.start();
    // The context object of the single shot: when the test ends it is destroyed and the pending
    // call is dropped, so it cannot close a dialog of a later test. If the polling fails, the
    // dialog is closed after 10 seconds and the test fails instead of hanging.
    QObject deadline;
    QTimer::singleShot(10000, &deadline, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    const QString chosen =
        DefaultWizardServices().BrowseForFolder(&owner, QStringLiteral("Select the readme folder"), dir.path());
    EXPECT_EQ(title, QStringLiteral("Select the readme folder"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    EXPECT_TRUE(foldersOnly);
    EXPECT_EQ(QDir(chosen).absolutePath(), QDir(dir.path()).filePath(QStringLiteral("Readme")));
}
