#pragma once

// A simulated IBM i host for tests and the demo: an FTP server on 127.0.0.1 (plain, explicit or
// implicit TLS) that answers the way the host's FTP server does for what the installation sends,
// keeps a small model of libraries and files, and records everything it was sent.
// It shares no code with the client under test.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ztest {

enum class HostTls { None, Explicit, Implicit };

// A reply given in place of the host's own to the next command(s) that begin with Command
// (case-insensitive). Reply holds the reply's lines separated by "\n".
struct CannedReply {
    QString Command;
    QByteArray Reply;
    int Times = 1; // -1: every time
};

struct HostScenario {
    HostTls Tls = HostTls::None;
    int Port = 0; // 0: any free port
    QString User = QStringLiteral("ZELUSER");
    QString Password = QStringLiteral("zelpass");
    bool RefuseLogon = false;
    std::vector<CannedReply> Canned;
    // The reply to the first command beginning with DelayCommand comes DelayMs late.
    QString DelayCommand;
    int DelayMs = 0;
    // After the reply to the first command beginning with DropAfterCommand, the connection closes.
    QString DropAfterCommand;
    // The reply to the first command beginning with HoldCommand waits until Release().
    QString HoldCommand;
    // The first command beginning with EndAtCommand gets no reply: the host ends the control
    // connection instead, as when it goes away while the client waits for the reply; with a reset
    // (TCP RST), or in order (under TLS after its close_notify).
    QString EndAtCommand;
    enum class ControlEnd { Reset, Close } EndControl = ControlEnd::Reset;
    // Uploads are accepted but their data is never read: the sender stalls.
    bool StallData = false;
    // Uploads are read slowly, as by a busy host: at most SlowReadBytes every SlowReadMs, through
    // a small receive buffer, so that what the host has not read yet waits on the sender's side.
    // 0: at full speed.
    int SlowReadBytes = 0;
    int SlowReadMs = 0;
    // After this many bytes of an upload the host reads no more of it and holds the data
    // connection open, as with StallData. -1: it reads to the end.
    qint64 StopReadingAfter = -1;
    // Where the host resets (TCP RST) an upload's data connection, ending the session with it, as
    // when it goes away in the middle of a transfer: at the client's first bytes (under TLS its
    // hello), or after the first bytes of the file.
    enum class DataReset { None, InHandshake, InData } ResetData = DataReset::None;
    // After an upload it read to the end, the host sends its verdict first and closes the data
    // connection only this much later, serving the control connection meanwhile. 0: it closes the
    // data connection before it sends the verdict.
    int DataOpenAfterVerdictMs = 0;
    // The verdict on an upload read to the end, in place of the host's own success.
    QByteArray UploadVerdict;
    // Libraries present from the start (besides QSYS), each owned by QSECOFR.
    QStringList Libraries;
};

struct HostObject {
    QString Type; // "*SAVF" or "*PF"
    QString Owner;
    QByteArray Data;
};

struct UploadRecord {
    QString Target;     // as named in STOR
    QString Type;       // "A" or "I": the representation type at the time
    QByteArray Bytes;
    bool Tls = false;
    bool SessionReused = false;
};

struct ConnectionRecord {
    QStringList Commands; // raw command lines, in order
    QStringList Replies;  // each reply whole, lines joined by "\n"
    bool ControlTls = false;
    bool Quit = false;
    bool Closed = false; // the session has ended
    std::vector<UploadRecord> Uploads;
};

class IbmiHost {
public:
    explicit IbmiHost(HostScenario AScenario = {});
    ~IbmiHost();
    IbmiHost(const IbmiHost &) = delete;
    IbmiHost &operator=(const IbmiHost &) = delete;

    int Port() const { return FPort; }
    int ConnectionCount() const;
    std::vector<ConnectionRecord> Connections() const;

    bool HasLibrary(const QString &ALibrary) const;
    // Every library by name, QSYS among them.
    QStringList Libraries() const;
    QString LibraryOwner(const QString &ALibrary) const;
    std::optional<HostObject> Object(const QString &ALibrary, const QString &AFile) const;
    std::map<QString, HostObject> Objects(const QString &ALibrary) const;

    // Waits up to ATimeoutMs until a reply is held back; then Release lets it go.
    bool WaitHeld(int ATimeoutMs);
    void Release();

    // Stops accepting and ends every session.
    void Shutdown();

private:
    class Session;
    struct Library {
        QString Owner;
        std::map<QString, HostObject> Files;
    };

    void AcceptLoop();
    // Resets a session's connection (TCP RST): it is closed at once without lingering, and is no
    // longer the host's to shut down or close.
    void ResetConnection(int AFd);
    // Returns the canned reply for the command, if any (consuming one use).
    std::optional<QByteArray> TakeCanned(const QString &ACommand);

    HostScenario FScenario;
    int FListen = -1;
    int FPort = 0;
    void *FTlsContext = nullptr; // SSL_CTX
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::map<QString, Library> FLibraries;
    std::vector<std::shared_ptr<ConnectionRecord>> FRecords;
    bool FHeld = false;
    bool FReleased = false;
    bool FDelayUsed = false;
    bool FDropUsed = false;
    bool FHoldUsed = false;
    bool FEndUsed = false;
    std::vector<std::thread> FThreads;
    std::vector<int> FOpenSockets;
    std::thread FAcceptThread;

    friend class Session;
};

// A host on a well-known port (21, 990) that an unprivileged program may not take. Where the
// calling thread may have a network namespace of its own, the port is free there, and the threads
// it starts later share it; elsewhere the machine's port is taken, waiting up to 20 seconds while
// another program holds it. Port() is 0 when it could not be had.
std::unique_ptr<IbmiHost> HostOnPort(int APort, HostScenario AScenario);

} // namespace ztest
