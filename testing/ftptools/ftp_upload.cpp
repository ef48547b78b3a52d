// zel_ftp_upload HOST PORT USER PASSWORD none|explicit|implicit|auto CHECK|IGNORE LOCAL REMOTE
// Uploads one file in binary mode with our FTP client; exit code 0 on success.

#include <cstdio>

#include <QString>

#include "platform/ftp/ftp.h"

// Returns 2 for a wrong argument count and 1 when an FTP step fails.
int main(int argc, char **argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD none|explicit|implicit|auto CHECK|IGNORE LOCAL REMOTE\n",
                     argv[0]);
        return 2;
    }
    plat::FtpClient client;
    client.RemoteHost = QString::fromLocal8Bit(argv[1]);
    client.RemotePort = QString::fromLocal8Bit(argv[2]).toInt();
    client.User = QString::fromLocal8Bit(argv[3]);
    client.Password = QString::fromLocal8Bit(argv[4]);
    client.Timeout = 60;
    const QString tls = QString::fromLocal8Bit(argv[5]);
    client.SSLEnabled = tls != QLatin1String("none");
    // The words are compared exactly, case included; "none" leaves SSL off and falls through to
    // the last branch here.
    client.SSLStartMode = tls == QLatin1String("explicit")   ? plat::SslStartMode::Explicit
                          : tls == QLatin1String("implicit") ? plat::SslStartMode::Implicit
                          : tls == QLatin1String("auto")     ? plat::SslStartMode::Automatic
                                                             : plat::SslStartMode::None;
    try {
        // Only the exact word IGNORE selects the first setting; CHECK or any other word takes the
        // second. It is applied before Logon.
        client.Config(QString::fromLocal8Bit(argv[6]) == QLatin1String("IGNORE")
                          ? QStringLiteral("SSLSecurityFlags=0x80000011")
                          : QStringLiteral("SSLSecurityFlags=*"));
        client.Logon();
        client.ChangeTransferMode(plat::FtpTransferMode::Binary);
        // Upload takes no arguments, so both names have to be set on the client first.
        client.LocalFile = QString::fromLocal8Bit(argv[7]);
        client.RemoteFile = QString::fromLocal8Bit(argv[8]);
        client.Upload();
        client.Logoff();
    } catch (const plat::FtpError &e) {
        // An FtpError from one step skips those after it, Logoff included; other exception types
        // are not caught here.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
