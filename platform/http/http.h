#pragma once

// An HTTP(S) client that fetches one address into a local file, with progress, end and error
// events and an interrupt that may come from another thread.

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/error/error.h"

namespace plat {

// Why a Get failed.
enum class HttpFailure {
    Status,      // the final reply's status was not 200 (a part or no content is no download either)
    Transport,   // no complete reply: connection, time-out, TLS, broken body, a length that is not
                 // clear, redirects, an address that cannot be read or is not http or https
    LocalFile,   // the local file could not be made or written
    Interrupted, // Interrupt or InterruptCheck ended it
};

// A failed Get: its kind, and for a Status failure the HTTP status (also its Code); 0 otherwise.
class HttpError : public Error {
public:
    HttpError(HttpFailure AFailure, QString AMessage, int AStatus = 0);
    HttpFailure Failure() const { return FFailure; }
    int Status() const { return Code(); }

private:
    HttpFailure FFailure;
};

enum class HttpDirection { Send, Receive };

class HttpClient {
public:
    // ABytesTransferred counts the body received so far; APercentDone is 0 while the length
    // is unknown and reaches 100 on a complete body.
    using TransferEvent =
        std::function<void(HttpDirection ADirection, std::int64_t ABytesTransferred, int APercentDone)>;
    using EndTransferEvent = std::function<void(HttpDirection ADirection)>;
    // AStatus is the HTTP status of a Status failure, 0 otherwise.
    using ErrorEvent = std::function<void(HttpFailure AFailure, int AStatus, const QString &ADescription)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The Accept request header; empty sends none.
    QString Accept() const;
    void SetAccept(const QString &AValue);

    // Where Get saves the body. It is written under a temporary name in the same folder and gets
    // this name only after a complete 200 reply; on failure nothing is left behind. Get holds its
    // temporary file until then; temporary files in that folder that no living process holds
    // (a killed process left them) are removed first, and those of running downloads and copies
    // stay, whichever process runs them, in a container or not.
    QString LocalFile() const;
    void SetLocalFile(const QString &AValue);

    // Whether Get saves a program to start: the file then gets the permission to run it for
    // everyone who may read it before it gets its name.
    bool LocalFileExecutable() const;
    void SetLocalFileExecutable(bool AValue);

    // The address of the latest Get, as it was given.
    QString URL() const;
    // The address of the latest Get as the request read it, to be shown: scheme, host, port and
    // path, never the user name and password (nor the query and fragment). Empty when the
    // address could not be read.
    QString URLForLog() const;

    int ConnectTimeoutSeconds() const;
    void SetConnectTimeoutSeconds(int ASeconds);
    // A transfer that receives nothing for this long fails; the whole transfer has no limit.
    int StallTimeoutSeconds() const;
    void SetStallTimeoutSeconds(int ASeconds);

    // Fetches the http or https address (one without a scheme is http), following at most 10
    // redirects (http and https only), with certificate checks against the authorities that the
    // TLS library trusts (SSL_CERT_FILE and SSL_CERT_DIR when set, else the system's store). The
    // address is read once, by the HTTP library's own parser, and both the request and
    // URLForLog come from that reading; a user name and password in it are percent-encoded
    // where they hold reserved characters (":", "@", "/", "?", "#", "%"), as the URL standard
    // has it. A reply that gives two different lengths (Content-Length) fails. On failure fires
    // OnError once and then throws HttpError.
    void Get(const QString &AURL);

    // Callable from any thread: a running Get ends within 0.2 s with HttpError, whatever it waits
    // for (the connection, the TLS handshake, the reply, the next piece of a slow body). An
    // interrupt that comes while no Get runs, or too late for the running one (its transfer has
    // ended), ends the next one at once.
    void Interrupt();

    // Fired on the thread that runs Get: on each change of the whole percent done...
    TransferEvent OnTransfer;
    // ... once the complete body is in LocalFile ...
    EndTransferEvent OnEndTransfer;
    // ... and before Get throws.
    ErrorEvent OnError;
    // Asked on the thread that runs Get about every 50 ms, and more often while data flows; true
    // ends the Get as Interrupt does, within the same time (for an owner whose own stop request
    // should end a transfer).
    std::function<bool()> InterruptCheck;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat
