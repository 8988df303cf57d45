#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThread;

namespace test {

// A request as the server received it.
struct RecordedRequest {
    QByteArray method;                          // "GET", "POST", ...
    QString path;                               // decoded path, "/method/audio.search"
    QByteArray rawQuery;                        // the query exactly as sent, without "?"
    QList<QPair<QString, QString>> query;       // decoded query pairs in order ("+" stays "+")
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<QPair<QString, QString>> form;        // decoded pairs of an x-www-form-urlencoded body
    int connectionNumber = 0;                   // which TCP connection carried it: 1, 2, ... in
                                                // accept order, so tests can see keep-alive reuse
    QHostAddress peerAddress;                   // the client's end of that connection
    quint16 peerPort = 0;

    QString queryValue(const QString &key) const;   // first value, null when absent
    bool hasQueryKey(const QString &key) const;
    QString formValue(const QString &key) const;
    QByteArray header(const QByteArray &name) const; // case-insensitive
};

// How the server answers one request.
struct Reply {
    enum class Mode {
        Normal,      // status line, headers, the whole body
        Truncate,    // announces the whole body's length, sends truncateAfter bytes, then closes
        Close,       // closes the connection without answering
        Stall,       // never answers, keeps the connection open
        StallMidBody, // announces the whole body's length, sends truncateAfter bytes, then sends
                      // nothing more and keeps the connection open (a transfer caught mid-way)
    };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
    int delayMs = 0;                               // wait before answering
    Mode mode = Mode::Normal;
    qint64 truncateAfter = 0;
    bool announceLength = true; // false: no Content-Length; closing the connection ends the body
    // Set: these bytes are the whole answer, status line and all, sent as they are; the
    // connection then closes. For framing that the fields above cannot describe.
    QByteArray raw;
    // Above 0: the body (or the raw answer after its head) goes out trickleBytes at a time, one
    // piece every trickleMs, then the connection closes.
    int trickleMs = 0;
    qint64 trickleBytes = 1;
    // Above 0: the body is body + repeatUnit x repeatCount + repeatTail, made as the socket drains,
    // so that the server never holds a large body (its length announced as usual).
    QByteArray repeatUnit;
    qint64 repeatCount = 0;
    QByteArray repeatTail;

    static Reply json(const QByteArray &body, int status = 200);
    static Reply text(const QByteArray &body, int status = 200);
};

struct ServerOptions {
    quint16 port = 0;                       // 0: one the system chooses
    std::optional<QSslConfiguration> tls;   // set: HTTPS with this certificate and key
};

// A real HTTP/1.1 server on 127.0.0.1 with a port of its own, running on a thread of its own so
// that it answers while the test's main thread waits. Tests script the replies per path and read
// back every request it received. A request is recorded as soon as it has been read, before it is
// answered. Malformed requests get 400 and are not recorded.
class TestHTTPServer
{
public:
    using Handler = std::function<Reply(const RecordedRequest &)>;

    TestHTTPServer();  // listens at once; QVERIFY(server.isListening())
    explicit TestHTTPServer(const ServerOptions &options);
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer &) = delete;
    TestHTTPServer &operator=(const TestHTTPServer &) = delete;

    bool isListening() const;
    QString listenError() const;        // why it is not listening
    quint16 port() const;
    bool isTLS() const;
    QString baseURL() const;            // "http://127.0.0.1:<port>", "https://..." with TLS
    QUrl url(const QString &pathAndQuery) const;

    // Replies for a path (no query). A path without a route gets 404 with an empty body.
    // A Handler runs on the server's thread, once per request; it must not block.
    void route(const QString &path, const Reply &reply);
    void route(const QString &path, Handler handler);
    void clearRoutes();
    // Answers every path that has no route of its own, in place of the empty 404.
    void setFallback(Handler handler);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    int requestCount() const;
    void clearRequests(); // and the count of answers

    // Spins the calling thread's event loop until n requests have arrived or the timeout passes.
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    // Replies whose every byte the server has handed to the network (Normal mode only).
    int answeredCount() const;

private:
    class Worker;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
    QString m_listenError;
};

} // namespace test
