#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <unistd.h>

namespace {

// nobody and nogroup on Debian: an ordinary user who does not own the temporary folder's files.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

// Lets other users enter AFolder and read what lies in it.
void OpenToOthers(const QString &AFolder)
{
    QFile::setPermissions(AFolder, QFile::permissions(AFolder) | QFile::ReadOther | QFile::ExeOther);
}

// The demo's PC setup notes its run under the home of whoever runs it. It runs as an ordinary
// user (when the test may make one) while another user's note lies in the temporary folder.
TEST(DemoPcSetup, NotesItsRunUnderTheUsersHome)
{
    const bool asRoot = ::geteuid() == 0;
    QTemporaryDir home;
    QTemporaryDir temporary;
    QTemporaryDir program;
    ASSERT_TRUE(home.isValid() && temporary.isValid() && program.isValid());
    // The user runs a copy of the script: the checkout may lie where only its owner may enter.
    const QString script = program.filePath(QStringLiteral("fleetview-setup.sh"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_SOURCE_DIR "/demo/fleetview-setup.sh"), script));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), OrdinaryUser, OrdinaryGroup), 0);
        OpenToOthers(temporary.path());
        OpenToOthers(program.path());
    }
    QFile othersNote(temporary.filePath(QStringLiteral("zelcora-demo-fleetview.log")));
    ASSERT_TRUE(othersNote.open(QIODevice::WriteOnly));
    othersNote.close();
    QFile::setPermissions(othersNote.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const struct {
        const char *name;
        QString stateHome; // empty: not set
        QString note;
    } rows[] = {
        {"home only", {}, home.filePath(QStringLiteral(".local/state/zelcora/demo-fleetview.log"))},
        {"a state folder of the user's", home.filePath(QStringLiteral("state")),
         home.filePath(QStringLiteral("state/zelcora/demo-fleetview.log"))},
    };
    for (const auto &r : rows) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        if (!r.stateHome.isEmpty())
            environment.insert(QStringLiteral("XDG_STATE_HOME"), r.stateHome);
        QProcess setup;
        setup.setProcessEnvironment(environment);
        // Not the test's own folder in the build, which the user may not enter either.
        setup.setWorkingDirectory(home.path());
        if (asRoot)
            setup.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGroup) != 0 || ::setuid(OrdinaryUser) != 0)
                    ::_exit(126);
            });
        setup.start(QStringLiteral("/bin/sh"), {script});
        ASSERT_TRUE(setup.waitForFinished(30000)) << r.name;
        EXPECT_EQ(setup.exitCode(), 0) << r.name << ": " << setup.readAllStandardError().toStdString();
        QFile note(r.note);
        ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << r.name << ": no " << r.note.toStdString();
        EXPECT_TRUE(note.readAll().startsWith("Fleet View setup ran at ")) << r.name;
    }
    EXPECT_EQ(othersNote.size(), 0);
}

} // namespace
