/*
 * Gives FTP client tests two peers on loopback: a real vsftpd, and a server that plays back a
 * fixed list of replies. Both start listening in the constructor and accept on a background thread
 * that polls a stop flag; the destructor sets the flag and joins before closing the listener. The
 * vsftpd peer writes its configuration first, starts one process per connection with the socket as
 * its standard streams, and reads results back from the upload folder and the server's log. The
 * scripted peer records the lines it receives under a lock, so a test can read them while it is
 * still serving.
 */
#include "platform/ftp/tests/FtpPeers.h"

#include <chrono>
#include <cstring>
#include <random>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/net/Loopback.h"

extern char **environ;

namespace ztest {

namespace {

// Waits up to 100 ms for a connection; -1 when none came.
int AcceptSoon(int AListen)
{
    // The short timeout lets the calling loops look at their stop flag about ten times a second; a
    // poll error ends up as -1 too.
    pollfd p{AListen, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
        return -1;
    // Close-on-exec keeps this descriptor out of spawned programs; the copies dup2 makes on 0 and
    // 1 in Spawn stay open there.
    return ::accept4(AListen, nullptr, nullptr, SOCK_CLOEXEC);
}

std::vector<QByteArray> ToBytes(const QStringList &AList)
{
    std::vector<QByteArray> bytes;
    for (const QString &s : AList)
        bytes.push_back(QFile::encodeName(s));
    return bytes;
}

// AEnvironment: settings ("NAME=value") added to the test's own environment.
pid_t Spawn(const QStringList &AArguments, int AStdio, bool AOwnGroup, std::vector<QByteArray> AEnvironment = {})
{
    // These pointers lead into AEnvironment, which is taken by value and so lives until the spawn
    // call has returned.
    std::vector<char *> envp;
    for (QByteArray &setting : AEnvironment)
        envp.push_back(setting.data());
    // The inherited variables follow the added ones, so a lookup that scans from the front finds
    // the added value when a name occurs twice.
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    // Must outlive argv, which only points into these arrays.
    std::vector<QByteArray> bytes = ToBytes(AArguments);
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With a socket, the child talks to its client through standard input and output, the way
    // inetd starts a server; a negative AStdio gives it /dev/null instead.
    if (AStdio >= 0) {
        posix_spawn_file_actions_adddup2(&actions, AStdio, 0);
        posix_spawn_file_actions_adddup2(&actions, AStdio, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (AOwnGroup) {
        // Group 0 means a new group whose id equals the child's pid, which is what lets
        // KillSessions signal -pid.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    // posix_spawnp returns an error number on failure, and pid may then be unspecified, so it is
    // set back to -1 for the caller's check.
    if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// The server program: vsftpd lives in a system folder that the PATH of a test run may lack.
QString VsftpdProgram()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("vsftpd"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("vsftpd"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                  QStringLiteral("/usr/local/sbin")});
    return program;
}

} // namespace

// Everything the accept thread uses, from the configuration file to FEnvironment, FProgram and
// FListen, has to be in place before the thread starts on the last line, because AcceptLoop reads
// it without a lock.
Vsftpd::Vsftpd(PeerTls ATls, const QString &ACert, const QString &AKey, PeerTlsVersion AVersion)
{
    const QString root = FDir.path() + QStringLiteral("/root");
    QDir().mkpath(root + QStringLiteral("/up"));
    QDir().mkpath(FDir.path() + QStringLiteral("/empty"));
    // The anonymous user may not write the root it is locked into; the upload folder is open.
    ::chmod(QFile::encodeName(root).constData(), 0555);
    ::chmod(QFile::encodeName(root + QStringLiteral("/up")).constData(), 0777);
    ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);

    QFile conf(FDir.path() + QStringLiteral("/vsftpd.conf"));
    conf.open(QIODevice::WriteOnly);
    QTextStream out(&conf);
    // Both listen settings are off because AcceptLoop does the listening and hands vsftpd a
    // connected socket.
    out << "listen=NO\nlisten_ipv6=NO\n"
        << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
        << "no_anon_password=NO\nanon_umask=022\n"
        << "anon_root=" << root << "\n"
        << "ftp_username=ftp\nnopriv_user=ftp\n"
        << "secure_chroot_dir=" << FDir.path() << "/empty\n"
        << "seccomp_sandbox=NO\n"
        // A wrong address in the passive reply: the client must use the control peer instead.
        << "pasv_enable=YES\npasv_address=192.0.2.1\n"
        << "log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
        << "vsftpd_log_file=" << FDir.path() << "/vsftpd.log\n";
    if (ATls != PeerTls::None) {
        // With require_ssl_reuse, a data connection must resume the TLS session of the control
        // connection. debug_ssl produces the log lines that TlsVersions searches for.
        out << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
            << "require_ssl_reuse=YES\nssl_ciphers=HIGH\ndebug_ssl=YES\n"
            << "rsa_cert_file=" << ACert << "\nrsa_private_key_file=" << AKey << "\n"
            << "implicit_ssl=" << (ATls == PeerTls::Implicit ? "YES" : "NO") << "\n";
    }
    out.flush();
    conf.close();

    if (AVersion == PeerTlsVersion::Tls12) {
        // The server has no setting of its own for this; the TLS library's configuration caps it.
        const QString capPath = FDir.path() + QStringLiteral("/openssl.cnf");
        QFile cap(capPath);
        cap.open(QIODevice::WriteOnly);
        cap.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                  "[tls]\nMaxProtocol = TLSv1.2\n");
        cap.close();
        // Reaches only the spawned servers; the test process keeps its own environment.
        FEnvironment.push_back("OPENSSL_CONF=" + QFile::encodeName(capPath));
    }

    // Without the program every connection would only wait for a greeting that never comes.
    FProgram = VsftpdProgram();
    EXPECT_FALSE(FProgram.isEmpty()) << "vsftpd is not installed";

    FListen = ztest::ListenOnLoopback(0, FPort);
    FThread = std::thread([this] { AcceptLoop(); });
}

Vsftpd::~Vsftpd()
{
    // Order matters: after the join no further group can be added, so KillSessions sees them all,
    // and the listener is not closed while the thread may still poll it.
    FStop = true;
    FThread.join();
    ::close(FListen);
    KillSessions();
}

void Vsftpd::AcceptLoop()
{
    const QString conf = FDir.path() + QStringLiteral("/vsftpd.conf");
    while (!FStop) {
        int fd = AcceptSoon(FListen);
        if (fd < 0)
            continue;
        // Counts accepted connections, even when the server then fails to start.
        ++FConnections;
        // One vsftpd per connection, in its own process group so that it can be ended whole.
        pid_t pid = Spawn({FProgram, conf}, fd, true, FEnvironment);
        ::close(fd);
        // The parent's copy of the socket is closed by now, so the client sees the end of the
        // connection once the server's processes are gone. A failed spawn leaves no group to kill.
        if (pid > 0) {
            std::lock_guard<std::mutex> lock(FLock);
            FGroups.push_back(pid);
        }
    }
}

// Takes the whole list out under the lock, then kills and waits without it. A session that has
// already exited stays a zombie until the waitpid here, so its pid cannot be reused before the
// signal is sent.
void Vsftpd::KillSessions()
{
    std::vector<int> groups;
    {
        std::lock_guard<std::mutex> lock(FLock);
        groups.swap(FGroups);
    }
    for (int pid : groups) {
        ::kill(-pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
    }
}

QString Vsftpd::UploadPath(const QString &AName) const
{
    return FDir.path() + QStringLiteral("/root/up/") + AName;
}

// The marker text tells an absent file from an empty one, which gives an empty array.
QByteArray Vsftpd::Stored(const QString &AName) const
{
    QFile f(UploadPath(AName));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Returns, in log order, what follows the first AMarker in each line that has it, trimmed. A
// missing log gives an empty list.
QStringList Vsftpd::Logged(const QByteArray &AMarker) const
{
    QFile f(FDir.path() + QStringLiteral("/vsftpd.log"));
    QStringList found;
    if (!f.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        int at = line.indexOf(AMarker);
        if (at >= 0)
            found << QString::fromUtf8(line.mid(at + AMarker.size()).trimmed());
    }
    return found;
}

QStringList Vsftpd::TlsVersions() const
{
    return Logged("SSL version: ").replaceInStrings(QStringLiteral("\""), QString());
}

// The marker ends with the opening quote, so a line ending in "PASV" in quotes comes back as PASV
// plus the closing quote, which chop removes.
QStringList Vsftpd::Commands() const
{
    QStringList commands = Logged("FTP command: Client \"127.0.0.1\", \"");
    for (QString &command : commands)
        command.chop(1);
    return commands;
}

ScriptedServer::ScriptedServer(QByteArray AGreeting, std::vector<QByteArray> AReplies, bool AThenClose)
    : FGreeting(std::move(AGreeting)), FReplies(std::move(AReplies)), FThenClose(AThenClose)
{
    FListen = ztest::ListenOnLoopback(0, FPort);
    FThread = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer()
{
    FStop = true;
    FThread.join();
    ::close(FListen);
}

// Returns a copy, so the caller's list does not change as more commands arrive.
QList<QByteArray> ScriptedServer::Commands()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCommands;
}

void ScriptedServer::Serve()
{
    // Accepted sockets stay open until the thread ends, so a client sees an early close only when
    // FThenClose asks for it.
    std::vector<int> open;
    while (!FStop) {
        int fd = AcceptSoon(FListen);
        if (fd < 0)
            continue;
        ++FConnections;
        open.push_back(fd);
        // The first session runs inside this loop, so a later client is accepted only after that
        // session has ended, and it gets no greeting.
        if (FConnections > 1)
            continue; // a second connection is only counted
        ::send(fd, FGreeting.constData(), size_t(FGreeting.size()), MSG_NOSIGNAL);
        QByteArray pending;
        std::size_t next = 0;
        bool closed = false;
        while (!FStop && !closed) {
            // Checked before waiting for input: with no replies at all, the connection is shut
            // down right after the greeting.
            if (next >= FReplies.size() && FThenClose) {
                ::shutdown(fd, SHUT_RDWR);
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            // One read may hold several lines or part of one. After "USER a\r\nPA", the line "USER
            // a" is handled and "PA" waits for the next read.
            pending.append(buf, int(n));
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                {
                    // Recorded before the reply goes out, so a client that has its answer can
                    // already find the command in Commands().
                    std::lock_guard<std::mutex> lock(FLock);
                    FCommands << line;
                }
                // One reply per line, in order; once they run out, further lines are recorded but
                // not answered.
                if (next < FReplies.size()) {
                    const QByteArray &r = FReplies[next++];
                    ::send(fd, r.constData(), size_t(r.size()), MSG_NOSIGNAL);
                }
            }
        }
    }
    for (int fd : open)
        ::close(fd);
}

// The seed is fixed and the generator's sequence is set by the C++ standard, so equal sizes give
// equal bytes and a shorter result is a prefix of a longer one.
QByteArray PatternBytes(qsizetype ASize)
{
    std::mt19937 gen(12345);
    QByteArray bytes(ASize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ASize; ++i)
        bytes[i] = char(gen() & 0xff);
    return bytes;
}

} // namespace ztest
