#pragma once

#include "HTTPResult.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class HTTPClient;
class HTTPExchange;
class QFile;
class QNetworkCookieJar;

// One request in flight. The client keeps it alive until it completes; callers may keep it too,
// to cancel it or to tell their requests apart.
class HTTPRequestOperation : public QObject
{
    Q_OBJECT
public:
    ~HTTPRequestOperation() override;

    QUrl url() const { return m_url; }
    // The address for logs and error texts: no query, no fragment, no user info.
    QString redactedURL() const;

    // Stops the request; its handler then runs later on the main thread with -999.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

private:
    friend class HTTPClient;
    HTTPRequestOperation(HTTPClient *client, const QUrl &url);
    void complete();
    void completeLater();
    // Ends the exchange under way, if any; nothing more comes from it.
    void dropExchange();
    // What the head of a response means: a redirect to follow, a reply too large, or the body
    // that follows.
    void headReceived();
    void exchangeEnded();
    void bodyReceived(QByteArray &chunk);
    void bytesReceived(qint64 bytes);
    void throughputTick();
    void writeDownloaded(QByteArray &chunk);
    void failWriting();

    using Progress = std::function<void(qint64, qint64, qint64)>;

    HTTPClient *m_client; // null once the client has gone
    QUrl m_url;           // as asked for; redirects do not change it
    QUrl m_currentURL;    // where the exchange under way goes
    QByteArray m_method = "GET";
    QByteArray m_body;
    bool m_carriesCredentials = false;
    int m_redirects = 0;
    HTTPExchange *m_exchange = nullptr;
    QTimer m_inactivity;
    QTimer m_throughput;
    QList<qint64> m_bytesPerTick; // the last window's bytes, one entry a tick
    std::function<void()> m_complete;
    QByteArray m_responseData;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    QString m_malformed;  // why the response's framing was refused
    bool m_truncated = false;
    int m_socketError = -1;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_tooSlow = false;
    bool m_tooLarge = false;
    bool m_decoding = false; // the body is being decoded off the main thread
    bool m_finished = false;

    // Download operations only.
    bool m_isDownload = false;
    std::unique_ptr<QFile> m_file;
    Progress m_progress;
    qint64 m_bytesWritten = 0;
    qint64 m_bytesExpected = -1;
    bool m_openFailed = false;
    bool m_writeFailed = false;
};

using HTTPOperationPtr = std::shared_ptr<HTTPRequestOperation>;

// The application's HTTP client. Each request runs over a connection of its own (HTTPExchange),
// read without blocking on the main thread; a large JSON body is decoded on a worker. Qt's own
// HTTP stack is not used: it takes a malformed chunk size for the end of a body and reports a
// truncated reply as complete. Every request completes on the main thread, exactly once, with one
// result (HTTPResult) that folds the transport error, the status and the decoded body. Only http
// and https addresses are fetched, redirects never go from https to http, and a request that
// carries credentials follows them only within its origin. A status outside 200..299 is a
// failure; the body stays readable in the result.
class HTTPClient
{
public:
    using FormFields = QList<QPair<QString, QString>>;
    // Every request ends here once, on the main thread, with its result.
    using Completion = std::function<void(const HTTPOperationPtr &, const HTTPResult &)>;
    // Bytes of this chunk, bytes written so far, bytes the server announced (-1 when it announced
    // none).
    using DownloadProgress = std::function<void(qint64 bytesRead, qint64 totalBytesRead, qint64 totalBytesExpected)>;

    // How a reply body is read: handed over raw, as UTF-8 text, or decoded as JSON (an object or
    // an array; anything else fails with CannotDecodeContent).
    enum class Body { Raw, Text, JSON };

    struct Request {
        QUrl url;
        QByteArray method = "GET"; // "GET" or "POST"
        FormFields form;           // a POST's application/x-www-form-urlencoded body
        Body body = Body::Raw;
        // A password or a session key travels in the body: a redirect is followed only within
        // the same origin.
        bool carriesCredentials = false;
    };

    // A GET whose body is written into the file at filePath as it arrives; the file is truncated
    // when the request starts, never appended to. Progress runs on the main thread after each
    // chunk has been written. Besides the usual failures, a file that cannot be opened or written
    // and a body shorter than announced are failures; the file then keeps what was written (a
    // cancel closes it at once). An error status's body is not written. At most
    // kDownloadReadBufferSize bytes of the body wait in memory, whatever its size.
    struct Download {
        QUrl url;
        QString filePath;
        DownloadProgress progress;
    };

    static HTTPClient &shared();

    // Cookies go to and come from the jar, which stays the caller's; none without one.
    explicit HTTPClient(QNetworkCookieJar *cookieJar = nullptr);
    // Requests still running are aborted and never complete.
    ~HTTPClient();
    HTTPClient(const HTTPClient &) = delete;
    HTTPClient &operator=(const HTTPClient &) = delete;

    HTTPOperationPtr send(const Request &request, Completion done);
    HTTPOperationPtr download(const Download &download, Completion done);
    static constexpr qint64 kDownloadReadBufferSize = 256 * 1024;

    // Shorthands of send().
    HTTPOperationPtr getJSON(const QUrl &url, Completion done) { return send({url, "GET", {}, Body::JSON, false}, std::move(done)); }
    HTTPOperationPtr getText(const QUrl &url, Completion done) { return send({url, "GET", {}, Body::Text, false}, std::move(done)); }
    HTTPOperationPtr postForm(const QUrl &url, const FormFields &form, Completion done)
    {
        return send({url, "POST", form, Body::Raw, false}, std::move(done));
    }

    // key=value pairs joined by "&", every key and value percent-encoded as a URL query component
    // (only unreserved characters stay as they are): a query or a form body.
    static QByteArray encodeForm(const FormFields &fields);
    // A body decoded as the JSON client decodes it: an object or an array, otherwise none (with
    // the parser's reason in *reason when asked). A body of more than kJSONTokenLimit tokens
    // (objects, arrays, strings (keys among them), numbers and literals) is not decoded: in memory
    // each costs some sixty bytes, many times its text. A track of an audio list is about twenty.
    static std::optional<QJsonValue> decodeJSON(const QByteArray &body, QString *reason = nullptr);
    static constexpr qsizetype kJSONTokenLimit = 200000;
    // base + "?" + the encoded pairs, sent exactly as encoded.
    static QUrl urlWithQuery(const QString &base, const FormFields &pairs);

    QNetworkCookieJar *cookieJar() const { return m_cookieJar; }

    // A transfer that makes no progress for this long fails with TimedOut (30 s by default).
    void setInactivityTimeout(int milliseconds) { m_inactivityTimeoutMs = milliseconds; }
    int inactivityTimeout() const { return m_inactivityTimeoutMs; }
    // A transfer that receives fewer than floorBytes in any window of windowMs fails with
    // TimedOut, so that a trickle cannot hold a download queue for ever (1 KiB in 60 s by
    // default).
    void setThroughputFloor(qint64 floorBytes, int windowMs);
    qint64 throughputFloorBytes() const { return m_floorBytes; }
    int throughputWindowMs() const { return m_floorWindowMs; }
    static constexpr int kMaximumRedirects = 10;

    // A reply other than a download that is longer than this fails with DataLengthExceedsMaximum
    // (8 MiB by default: several times the largest audio list), as soon as its length is
    // announced or received, so that no server can make the client hold more.
    static constexpr qint64 kReplySizeLimit = 8 * 1024 * 1024;
    void setReplySizeLimit(qint64 bytes) { m_replySizeLimit = bytes; }
    qint64 replySizeLimit() const { return m_replySizeLimit; }

    int runningOperationCount() const { return int(m_running.size()); }

private:
    friend class HTTPRequestOperation;
    HTTPOperationPtr newOperation(const QUrl &url, Body body, Completion done);
    // Starts the next exchange of an operation: the first one, or one after a redirect.
    void startExchange(HTTPRequestOperation *operation);
    // Whether a redirect of the operation to the target is followed.
    bool followsRedirect(const HTTPRequestOperation *operation, const QUrl &target) const;
    void finish(HTTPRequestOperation *operation, Body body, const Completion &done);
    void deliver(const HTTPOperationPtr &operation, const HTTPResult &result, const Completion &done);

    QNetworkCookieJar *m_cookieJar = nullptr;
    std::unordered_map<HTTPRequestOperation *, HTTPOperationPtr> m_running;
    int m_inactivityTimeoutMs = 30000;
    qint64 m_replySizeLimit = kReplySizeLimit;
    qint64 m_floorBytes = 1024;
    int m_floorWindowMs = 60000;
};
