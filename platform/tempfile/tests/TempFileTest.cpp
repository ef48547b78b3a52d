#include <atomic>
#include <iostream>
#include <cstring>
#include <optional>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tempfile/tempfile.h"
#include "platform/tempfile/tests/OtherProcesses.h"

namespace {

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString &AFolder)
{
    return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether anything, a dangling link too, has the name.
bool Present(const QString &APath)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(APath).constData(), &info) == 0;
}

class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Folder.isValid()); }

    QString Path(const QString &AName) const { return Folder.filePath(AName); }
    QByteArray EncodedFolder() const { return QFile::encodeName(Folder.path()); }

    QTemporaryDir Folder;
};

// What a cleaner leaves: every file that a living process holds, whatever its name says, and a
// file of the older names while a process of its id runs here (its writer finds it again by
// name and does not hold it). It touches nothing but regular files with one of our names.
TEST_F(TempFileTest, TheCleanerRemovesOnlyTheFilesThatNoLivingProcessHolds)
{
    enum class Kind { File, Link, Fifo, Folder };
    enum class Holder { None, Living, Killed };
    struct Row {
        const char *Name;
        QString File;
        Kind What;
        Holder Who;
        bool Removed;
        bool OtherUsers = false; // the file belongs to another user; only root can give it away
    };
    const QString held = QStringLiteral(".zel-0123456789abcdef.part");
    const Row rows[] = {
        {"a file whose writer runs", held, Kind::File, Holder::Living, false},
        {"a file whose writer was killed", held, Kind::File, Holder::Killed, true},
        {"another user's file whose writer was killed", held, Kind::File, Holder::Killed, false, true},
        {"a name with a process id, of none of our writers", QStringLiteral(".zel-2147483647-a1.part"), Kind::File,
         Holder::None, false},
        {"a name not ours", QStringLiteral(".zel-notours.part"), Kind::File, Holder::None, false},
        {"a link", held, Kind::Link, Holder::None, false},
        {"a FIFO", held, Kind::Fifo, Holder::None, false},
        {"a folder", held, Kind::Folder, Holder::None, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        if (row.OtherUsers && ::geteuid() != 0) {
            std::cout << "[ SKIPPED ROW ] only root can give a file to another user\n";
            continue;
        }
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(row.File);
        const QString outside = Path(QStringLiteral("outside.txt"));
        std::optional<ztest::HeldFile> holder;
        switch (row.What) {
        case Kind::File:
            if (row.Who == Holder::None) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("part");
            } else {
                holder.emplace(path);
                if (row.Who == Holder::Killed)
                    holder->Kill();
                if (row.OtherUsers) {
                    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                }
            }
            break;
        case Kind::Link: {
            QFile target(outside);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write("keep me");
            target.close();
            ASSERT_TRUE(QFile::link(outside, path));
            break;
        }
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::Folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        }

        EXPECT_EQ(plat::RemoveStaleTemporaryFiles(folder.path()), row.Removed ? 1 : 0);

        EXPECT_EQ(Present(path), !row.Removed);
        if (row.What == Kind::Link) {
            EXPECT_EQ(ReadAll(outside), "keep me");
        }
    }
}

// A writer's temporary file stays through every cleaner, this process's own and one that sees
// none of our processes (as in a container that shares the folder), until it has its name; so
// does that of a writer in another process. Once its writer is killed, the file goes.
TEST_F(TempFileTest, AWritersFileIsStaleOnlyOnceItsWriterIsGone)
{
    QByteArray path;
    int error = 0;
    const int fd = plat::OpenTemporaryFile(EncodedFolder(), path, error);
    ASSERT_GE(fd, 0) << std::strerror(error);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.zel-[0-9a-f]{16}\\.part$"))
                    .match(QFileInfo(QFile::decodeName(path)).fileName())
                    .hasMatch())
        << path.constData();
    ASSERT_EQ(::write(fd, "whole", 5), 5);

    EXPECT_EQ(plat::RemoveStaleTemporaryFiles(Folder.path()), 0);
    const int removed = ztest::CleanFromAnotherPidNamespace(Folder.path());
    if (removed < 0) {
        ::close(fd);
        GTEST_SKIP() << "no pid namespace can be made here";
    }
    EXPECT_EQ(removed, 0);
    ASSERT_TRUE(plat::FlushTemporaryFile(fd, error)) << std::strerror(error);
    EXPECT_EQ(ztest::CleanFromAnotherPidNamespace(Folder.path()), 0);
    ASSERT_EQ(::rename(path.constData(), QFile::encodeName(Path(QStringLiteral("final"))).constData()), 0)
        << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("final"))), "whole");

    ztest::HeldFile writer = ztest::HeldFile::Writer(Folder.path());
    EXPECT_EQ(ztest::CleanFromAnotherPidNamespace(Folder.path()), 0);
    EXPECT_EQ(plat::RemoveStaleTemporaryFiles(Folder.path()), 0);
    EXPECT_TRUE(Present(writer.Path()));
    writer.Kill();
    EXPECT_EQ(plat::RemoveStaleTemporaryFiles(Folder.path()), 1);
    EXPECT_EQ(Entries(Folder.path()), QStringList{QStringLiteral("final")});
}

// Writers and cleaners at work in one folder at once: a cleaner that comes between the creation
// of a file and its lock never costs the writer its file.
TEST_F(TempFileTest, WritersKeepTheirFilesWhileCleanersRun)
{
    ASSERT_TRUE(QDir(Folder.path()).mkdir(QStringLiteral("done")));
    std::optional<ztest::BusyCleaners> cleaners(std::in_place, Folder.path(), 2);
    int lost = 0;
    for (int i = 0; i < 3000 && lost == 0; ++i) {
        QByteArray path;
        int error = 0;
        const int fd = plat::OpenTemporaryFile(EncodedFolder(), path, error);
        ASSERT_GE(fd, 0) << std::strerror(error);
        const QByteArray final = QFile::encodeName(Path(QStringLiteral("done/%1").arg(i)));
        if (::rename(path.constData(), final.constData()) != 0)
            ++lost;
        ::close(fd);
        ::unlink(final.constData());
    }
    cleaners.reset();
    EXPECT_EQ(lost, 0);
}

} // namespace
