#pragma once

// A small HTTP/1.1 server for tests: listens on 127.0.0.1 on a port of its own choosing, serves
// the routes a test gives it (and 404 for every other path), answers every request on its own
// connection and keeps the transcript of what it received.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ztest {

struct HttpRequest {
    QByteArray Method;
    QByteArray Path; // as sent, still percent-encoded
    QList<QPair<QByteArray, QByteArray>> Headers;

    // The value of the first header of that name (any case); empty when absent.
    QByteArray Header(const QByteArray &AName) const;
    bool HasHeader(const QByteArray &AName) const;
};

class HttpServer {
public:
    // Plain HTTP.
    HttpServer();
    // HTTPS with the certificate and key of these PEM files; requests are served as over HTTP.
    HttpServer(const QString &ACertificateFile, const QString &AKeyFile);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    std::uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:<port>", or "https://..." for HTTPS.
    QString BaseUrl() const;

    // Routes are looked up by the request path exactly as sent.
    void AddFile(const QByteArray &APath, const QByteArray &ABody);
    void AddRedirect(const QByteArray &APath, const QByteArray &ALocation, int AStatus = 302);
    // Announces the whole length, then sends AChunk bytes every AInterval.
    void AddTrickle(const QByteArray &APath, const QByteArray &ABody, int AChunk, std::chrono::milliseconds AInterval);
    // Announces the whole length, sends the first ASentBeforeDrop bytes and closes the connection.
    void AddDroppedBody(const QByteArray &APath, const QByteArray &ABody, qsizetype ASentBeforeDrop);
    // Reads the request and answers nothing: the client waits for the reply's headers until it
    // goes away or the server stops.
    void AddSilence(const QByteArray &APath);
    // Any reply status with a body, for example 500.
    void AddStatus(const QByteArray &APath, int AStatus, const QByteArray &ABody);
    // The whole body after one Content-Length header per given value (each as it stands, "10"
    // or "10, 5") in place of its true length.
    void AddLengths(const QByteArray &APath, const QByteArray &ABody, const QList<QByteArray> &ALengths);
    // The whole body after one more header line, given without its line end.
    void AddHeaderLine(const QByteArray &APath, const QByteArray &ABody, const QByteArray &AHeaderLine);

    // Forgets the routes and the transcript.
    void Reset();
    std::vector<HttpRequest> Requests() const;
    QList<QByteArray> RequestPaths() const;

private:
    enum class Kind { File, Redirect, Trickle, DroppedBody, Status, Silence };
    struct Route {
        Kind What = Kind::File;
        int Status = 200;
        QByteArray Body;
        QByteArray Location;
        int Chunk = 0;
        std::chrono::milliseconds Interval{0};
        qsizetype SentBeforeDrop = 0;
        QList<QByteArray> Lengths; // the Content-Length values of a file; none: its true length
        QByteArray HeaderLine;     // one more header line of a file, with its line end
    };

    class Link;

    static Route MakeRoute(Kind AWhat, int AStatus, const QByteArray &ABody);
    void Start();
    void AcceptLoop();
    void Serve(int AFd);
    bool ReadRequest(Link &ALink, HttpRequest &ARequest);
    bool SendAll(Link &ALink, const char *AData, qsizetype ALength);
    void Respond(Link &ALink, const Route &ARoute);
    bool SleepUnlessStopping(std::chrono::milliseconds ADuration);
    void WaitForClientToLeave(Link &ALink);

    int FListenFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    void *FTlsContext = nullptr; // SSL_CTX
    std::thread FAcceptThread;

    mutable std::mutex FLock;
    std::map<QByteArray, Route> FRoutes;
    std::vector<HttpRequest> FRequests;
    std::vector<std::thread> FWorkers;
    std::vector<int> FOpenFds;
};

} // namespace ztest
