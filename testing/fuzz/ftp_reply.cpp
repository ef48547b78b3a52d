// The FTP client's reply reader, over a scripted socket: every connect of the process gets one
// end of a socket pair instead of the network, and whenever the client waits for the control
// connection's input it gets the next reply of the input (the replies are separated by NUL
// bytes; after the last one the peer hangs up). Replies given after the client sent its password
// may echo it ("@P" in the input). Properties: nothing from the replies brings the password into
// the logon's messages or its last reply; every call ends with a result or an FtpError.

#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ftp/ftp.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {

const QString kPassword = QStringLiteral("Pw-7zq#K");
constexpr int kScriptedPort = 2121;

std::vector<QByteArray> gReplies;
std::size_t gNext = 0;
int gClient = -1; // the client's control socket
int gPeer = -1;   // the scripted end of it
QByteArray gReceived;
bool gPasswordSent = false;

void ClosePeer()
{
    if (gPeer >= 0)
        ::close(gPeer);
    gPeer = -1;
}

// The client waits for a reply: it gets the next one, or the end of the connection.
void Feed()
{
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(gPeer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        gReceived.append(buf, qsizetype(n));
    if (gReceived.startsWith("PASS ") || gReceived.contains("\nPASS "))
        gPasswordSent = true;
    // An empty reply would leave the client waiting out its time-out.
    while (gNext < gReplies.size() && gReplies[gNext].isEmpty())
        ++gNext;
    if (gNext >= gReplies.size()) {
        ClosePeer();
        return;
    }
    QByteArray reply = gReplies[gNext++];
    reply.replace("@P", gPasswordSent ? kPassword.toUtf8() : QByteArray("??"));
    if (::send(gPeer, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
        ClosePeer();
}

} // namespace

// Every connect of this program reaches the script; none goes to the network. The first of a
// run is the control connection; the peers of later ones (data connections) are gone at once.
extern "C" int connect(int AFd, const sockaddr *AAddr, socklen_t ALen)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) < 0)
        return -1;
    if (::dup3(pair[0], AFd, O_CLOEXEC) < 0) {
        const int err = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        errno = err;
        return -1;
    }
    ::close(pair[0]);
    if (gClient < 0) {
        gClient = AFd;
        gPeer = pair[1];
    } else {
        ::close(pair[1]);
    }
    return 0;
}

// A wait for the control connection's input (not a mere look) is when the script answers.
extern "C" int poll(pollfd *AFds, nfds_t ACount, int ATimeout)
{
    if (ATimeout != 0 && gPeer >= 0) {
        for (nfds_t i = 0; i < ACount; ++i)
            if (AFds[i].fd == gClient && (AFds[i].events & POLLIN))
                Feed();
    }
    return int(::syscall(SYS_poll, AFds, ACount, ATimeout));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    // The input is the replies, separated by NUL bytes.
    gReplies.clear();
    for (const QByteArray &part : fuzz::Bytes(AData, ASize).split('\0'))
        gReplies.push_back(part);
    gNext = 0;
    gClient = -1;
    gReceived.clear();
    gPasswordSent = false;

    static const QString localFile = [] {
        const QString name = fuzz::Scratch() + QStringLiteral("/upload.txt");
        fuzz::WriteFile(name, QByteArray("line 1\nline 2\n"));
        return name;
    }();

    plat::FtpClient ftp;
    ftp.RemoteHost = QStringLiteral("127.0.0.1");
    ftp.RemotePort = kScriptedPort;
    ftp.Timeout = 1;
    ftp.User = QStringLiteral("QSECOFR");
    ftp.Password = kPassword;

    bool loggedOn = false;
    try {
        ftp.Logon();
        loggedOn = true;
    } catch (const plat::FtpError &e) {
        fuzz::Check(!e.Message().contains(kPassword), "password in a logon error", e.Message());
    }
    fuzz::Check(!ftp.LastReply().contains(kPassword), "password in the logon's last reply", ftp.LastReply());

    if (loggedOn) {
        const QString commands[] = {QStringLiteral("SYST"), QStringLiteral("RCMD CRTLIB LIB(ZELTMP)")};
        for (const QString &command : commands) {
            try {
                ftp.SendCommand(command);
            } catch (const plat::FtpError &) {
            }
        }
        try {
            ftp.ChangeTransferMode(plat::FtpTransferMode::Ascii);
            ftp.LocalFile = localFile;
            ftp.RemoteFile = QStringLiteral("ZELTMP/FILE");
            ftp.Upload();
        } catch (const plat::FtpError &) {
        }
        try {
            ftp.Logoff();
        } catch (const plat::FtpError &) {
        }
    }
    ftp.Disconnect();
    ClosePeer();
    return 0;
}
