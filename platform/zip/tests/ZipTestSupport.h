#pragma once

// What the zip layer's tests share: contents, reading files back, a folder's listing, and the
// command-line extractor run as a program of its own.

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace ztest {

// ASize bytes that deflate cannot shrink, the same for the same seed.
QByteArray Noise(int ASize, quint32 ASeed = 2463534242u);

// A file's contents; "<missing>" when it cannot be read.
QByteArray ReadAll(const QString &AFileName);

// Writes AData to the file, creating its folders; false when it cannot.
bool WriteFile(const QString &AFileName, const QByteArray &AData);

// Every file, folder and link below AFolder, hidden ones too, relative and sorted.
QStringList Tree(const QString &AFolder);

// The same with each file's contents after "=".
QStringList TreeWithContents(const QString &AFolder);

// How a program that a test started ended.
struct Outcome {
    bool Killed = false;
    int ExitCode = 0;
    QString Error;
};

// A program started with fork and exec (ThreadSanitizer follows those, and not the shared
// address space in which QProcess starts its child), its standard error going to a file.
class Program {
public:
    Program(const QStringList &ACommand, const QString &AErrorFile);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Waits for the program's end.
    Outcome Finish();

    pid_t Pid() const { return FPid; }

private:
    QString FErrorFile;
    int FPid = -1;
};

// The command that runs the command-line extractor on the archive into the folder; with
// AFaults, under strace, which injects them ("renameat:signal=SIGKILL:when=3",
// "linkat:error=EPERM", as its -e inject takes them). With AOwnPidNamespace, in a pid namespace
// of its own.
QStringList UnzipCommand(const QString &AArchive, const QString &AFolder, const QStringList &AFaults,
                         bool AOwnPidNamespace = false);

// ACommand run as the user AUser (setpriv), or as it stands when AUser is this process's own.
QStringList AsUser(uid_t AUser, const QStringList &ACommand);

// The process that the program APid started (strace's traced child); -1 when there is none yet.
pid_t ChildOf(pid_t APid);

bool StraceWorks();
bool CanMakePidNamespace();

// A command's words as exec takes them, built before a fork: the child may not allocate.
class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList &ACommand);
    char *const *Get() { return FPointers.data(); }

private:
    std::vector<QByteArray> FWords;
    std::vector<char *> FPointers; // into FWords, then a null
};

} // namespace ztest
