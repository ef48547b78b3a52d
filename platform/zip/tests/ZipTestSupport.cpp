/*
 * Supports tests that compare folder contents and run the extractor as a separate process that can
 * be made to fail or die. Files are written and listed as plain strings, so two folder states
 * compare as sorted lists. The command builders only assemble words, which can be nested before a
 * Program starts them. A Program starts in its constructor, and Finish reaps it once and turns its
 * wait status and error file into an Outcome. The capability probes go through the same path.
 */
#include "platform/zip/tests/ZipTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ztest {

// A xorshift generator whose low byte is kept at each step. The seed must not be 0: zero survives
// every shift and xor, so all bytes would be zero.
QByteArray Noise(int ASize, quint32 ASeed)
{
    QByteArray data(ASize, Qt::Uninitialized);
    quint32 x = ASeed;
    for (int i = 0; i < ASize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    return QDir().mkpath(QFileInfo(AFileName).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(AData) == AData.size();
}

QStringList Tree(const QString &AFolder)
{
    QStringList result;
    // System is needed for dangling links to be listed. Links to folders are listed but not
    // entered, as FollowSymlinks is not given.
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(AFolder).relativeFilePath(it.next());
    result.sort();
    return result;
}

QStringList TreeWithContents(const QString &AFolder)
{
    QStringList result;
    for (const QString &name : Tree(AFolder)) {
        const QString path = AFolder + QLatin1Char('/') + name;
        // isFile() looks through a link, hence the second test: a link is listed by name alone,
        // while a file "a/x" holding "hi" becomes "a/x=hi".
        result << (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()
                       ? name + QLatin1Char('=') + QString::fromUtf8(ReadAll(path))
                       : name);
    }
    return result;
}

Program::Program(const QStringList &ACommand, const QString &AErrorFile) : FErrorFile(AErrorFile)
{
    std::vector<QByteArray> arguments;
    for (const QString &argument : ACommand)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Under a tracer the leak checker cannot stop the threads to look.
    std::vector<QByteArray> environment{"ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":detect_leaks=0"};
    // The inherited ASAN_OPTIONS is already merged into the first entry, so it is skipped here to
    // keep the variable from appearing twice.
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (!QByteArray(*variable).startsWith("ASAN_OPTIONS="))
            environment.emplace_back(*variable);
    std::vector<char *> envp;
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray errorFile = QFile::encodeName(AErrorFile);
    // Between fork and exec only what a child of a process with threads may call.
    FPid = ::fork();
    // The child never leaves this branch. If exec fails, _exit ends it with 127 without running
    // the parent's exit handlers or flushing its copied buffers.
    if (FPid == 0) {
        const int error = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

Outcome Program::Finish()
{
    int status = 0;
    if (FPid <= 0 || ::waitpid(FPid, &status, 0) != FPid)
        return {false, -1, QStringLiteral("not started")};
    // The pid is reaped and may be reused, so forgetting it keeps the destructor from killing a
    // stranger; a second Finish reports "not started".
    FPid = -1;
    QFile error(FErrorFile);
    const QString text = error.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(error.readAll()).trimmed() : QString();
    if (WIFSIGNALED(status))
        return {true, -1, text};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

Program::~Program()
{
    // Finish after the kill collects the child, which would otherwise remain a zombie.
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        Finish();
    }
}

QStringList UnzipCommand(const QString &AArchive, const QString &AFolder, const QStringList &AFaults,
                         bool AOwnPidNamespace)
{
    QStringList command;
    if (AOwnPidNamespace)
        command << "unshare" << "--pid" << "--fork";
    // strace goes inside unshare, directly around the extractor. Its trace is discarded, and -f
    // extends the faults to threads and children.
    if (!AFaults.isEmpty()) {
        command << "strace" << "-f" << "-qq" << "-o" << "/dev/null";
        for (const QString &fault : AFaults)
            command << "-e" << "inject=" + fault;
    }
    return command << QStringLiteral(ZEL_UNZIP) << AArchive << AFolder;
}

QStringList AsUser(uid_t AUser, const QStringList &ACommand)
{
    if (AUser == ::geteuid())
        return ACommand;
    const QString id = QString::number(AUser);
    return QStringList{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"} + ACommand;
}

pid_t ChildOf(pid_t APid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(APid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // "812 813 " yields 812; an empty list fails the conversion and yields -1.
    const pid_t child = pid_t(QString::fromLatin1(children.readAll()).section(' ', 0, 0).toInt(&ok));
    return ok ? child : -1;
}

namespace {

// Whether the command runs and succeeds.
bool Works(const QStringList &ACommand)
{
    QTemporaryDir folder;
    // The temporary Program is gone before the folder is removed. A missing tool exits with 127
    // and so counts as not working.
    return Program(ACommand, folder.filePath("error")).Finish().ExitCode == 0;
}

} // namespace

bool StraceWorks()
{
    return Works({"strace", "-f", "-qq", "-o", "/dev/null", "true"});
}

bool CanMakePidNamespace()
{
    return Works({"unshare", "--pid", "--fork", "true"});
}

ArgumentVector::ArgumentVector(const QStringList &ACommand)
{
    for (const QString &word : ACommand)
        FWords.push_back(QFile::encodeName(word));
    // Pointers are taken only after FWords has its final size, so no later growth can move the
    // words.
    for (QByteArray &word : FWords)
        FPointers.push_back(word.data());
    FPointers.push_back(nullptr);
}

} // namespace ztest
