#pragma once

// Peers for the FTP client's tests: a real vsftpd started per connection on a loopback
// listener of our own, and a tiny scripted server that misbehaves on purpose.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "testing/tls/TestCertificates.h"

namespace ztest {

enum class PeerTls { None, Explicit, Implicit };

// The newest TLS version the server speaks.
enum class PeerTlsVersion { Newest, Tls12 };

class Vsftpd {
public:
    // A certificate and key are needed for the TLS modes. The server requires every data
    // connection to resume the control connection's TLS session.
    Vsftpd(PeerTls ATls, const QString &ACert = {}, const QString &AKey = {},
           PeerTlsVersion AVersion = PeerTlsVersion::Newest);
    ~Vsftpd();

    int Port() const { return FPort; }
    QString UploadPath(const QString &AName) const;
    QByteArray Stored(const QString &AName) const;
    int Connections() const { return FConnections; }
    // The command lines the server logged, over all connections.
    QStringList Commands() const;
    // The TLS version of each secured connection, control and data, as the server logged them.
    QStringList TlsVersions() const;
    // Ends every session at once, as a server that goes away does.
    void KillSessions();

private:
    void AcceptLoop();
    // The rest of each line of the server's log that holds AMarker, after it.
    QStringList Logged(const QByteArray &AMarker) const;

    QTemporaryDir FDir;
    std::vector<QByteArray> FEnvironment;
    QString FProgram;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::mutex FLock;
    std::vector<int> FGroups;
    std::thread FThread;
};

// Accepts connections, sends AGreeting, then answers each received line with the next of
// AReplies; when they run out it stays silent (AThenClose false) or closes the connection.
class ScriptedServer {
public:
    ScriptedServer(QByteArray AGreeting, std::vector<QByteArray> AReplies, bool AThenClose);
    ~ScriptedServer();

    int Port() const { return FPort; }
    int Connections() const { return FConnections; }
    QList<QByteArray> Commands();

private:
    void Serve();

    QByteArray FGreeting;
    std::vector<QByteArray> FReplies;
    bool FThenClose;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::mutex FLock;
    QList<QByteArray> FCommands;
    std::thread FThread;
};

// Writes ASize bytes of a repeatable pseudo-random pattern.
QByteArray PatternBytes(qsizetype ASize);

} // namespace ztest
