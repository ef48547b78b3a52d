#pragma once

// An FTP and FTPS client in place of the network kit's FTP component: one control connection
// from Logon to Logoff, commands sent as given and judged by their reply codes, streamed uploads.

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/error/error.h"

namespace plat {

// A failed connection, command or transfer. Code is the server's reply code when the server
// refused, 0 when the failure is local or in the connection.
class FtpError : public Error {
public:
    using Error::Error;
};

// How TLS starts. Automatic: implicit on port 990, explicit ("AUTH TLS") on any other port.
enum class SslStartMode { None, Automatic, Implicit, Explicit };

enum class FtpTransferMode { Default, Ascii, Binary };

enum class FtpDirection { ClientToServer, ServerToClient };

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Settings read by Logon.
    QString RemoteHost;
    int RemotePort = 21;
    int Timeout = 60; // seconds; bounds the name look-up, the connect, every reply and every stall of a transfer
    QString User;
    QString Password;
    bool Passive = true;
    bool SSLEnabled = false;
    SslStartMode SSLStartMode = SslStartMode::None;

    // "name=value" sets a setting, "name" reads it. Known: SSLSecurityFlags ("*" checks the
    // server certificate fully; a non-zero number such as 0x80000011 accepts one that fails).
    QString Config(const QString &ASetting);

    // Connects, starts TLS when enabled and logs on. Raises FtpError on any failure.
    void Logon();
    // Sends one command line and waits for its complete reply, which then is in LastReply.
    // Raises FtpError when the line holds CR, LF or NUL (nothing is sent), when not connected,
    // on a time-out or when the connection drops. A refusal by the server is not raised.
    void SendCommand(const QString &ACommand);
    // Nothing waits in the background; kept for callers that follow each command with it.
    void DoEvents() {}
    // The latest reply: its lines joined by a blank, beginning with the three-digit code.
    QString LastReply() const;
    // The three-digit code that LastReply begins with; 0 when there is no reply or it begins
    // with no such code (followed by a blank, a "-" or nothing).
    int LastReplyCode() const;
    bool Connected() const;
    // Closes the connection at once, without QUIT.
    void Disconnect();

    // Sends TYPE A or TYPE I; Default sends nothing and leaves the server's current type.
    void ChangeTransferMode(FtpTransferMode AMode);
    QString LocalFile;
    QString RemoteFile;
    // Stores LocalFile as RemoteFile over a passive data connection. Raises FtpError on failure.
    // It lasts as long as the server takes bytes; the server's verdict is awaited for Timeout from
    // the moment the server has taken the last byte. A verdict that comes while the server still
    // holds the data connection open ends the upload at once.
    void Upload();
    // Sends QUIT and closes; the connection is closed also when this raises.
    void Logoff();

    // Callable from any thread: the running call (the name look-up, connect, a reply, a transfer)
    // ends at once with FtpError "Interrupted" and the connection is closed. An interrupt that
    // comes while no call runs ends the next one in the same way, before it sends anything.
    void Interrupt();
    // Asked on the thread of the call while it waits, at least about five times a second; true
    // acts as Interrupt does (for an owner whose own stop request should end a wait).
    std::function<bool()> InterruptCheck;

    // Fired on each change of whole percent while a file moves. Text is empty for uploads.
    std::function<void(FtpDirection ADirection, std::int64_t ABytesTransferred, int APercentDone,
                       const QByteArray &AText)>
        OnTransfer;
    // Fired once per log-on under TLS with the verdict of the check of the server's certificate;
    // Accept comes preset (valid, or the check relaxed) and may be changed by the handler.
    std::function<void(const QByteArray &ACertEncoded, const QString &ACertSubject,
                       const QString &ACertIssuer, const QString &AStatus, bool &AAccept)>
        OnSSLServerAuthentication;

private:
    class Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat
