#pragma once

#include "HTTPResult.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkRequest>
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

class QFile;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;
class HTTPClient;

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
    // Download operations: moves what the reply holds into the file, then reports progress.
    void writeDownloadedData();
    void readAnnouncedLength();
    void failWriting();
    void dropReply(); // hands the reply over to the client to end it safely

    using Progress = std::function<void(qint64, qint64, qint64)>;

    HTTPClient *m_client; // null once the client has gone
    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    QTimer m_inactivity;
    std::function<void()> m_complete;
    QByteArray m_responseData;
    int m_statusCode = 0;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    bool m_finished = false;

    // Download operations only.
    bool m_isDownload = false;
    std::unique_ptr<QFile> m_file;
    QByteArray m_readBuffer; // reused for every chunk
    Progress m_progress;
    qint64 m_bytesWritten = 0;
    qint64 m_bytesExpected = -1;
    bool m_openFailed = false;
    bool m_writeFailed = false;
};

using HTTPOperationPtr = std::shared_ptr<HTTPRequestOperation>;

// The application's HTTP client. Networking runs on Qt's own threads; every request completes on
// the main thread, exactly once, with one result (HTTPResult) that folds the transport error, the
// status and the decoded body. Only http and https addresses are fetched. A status outside
// 200..299 is a failure; the body stays readable in the result.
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
    HTTPOperationPtr getJSON(const QUrl &url, Completion done) { return send({url, "GET", {}, Body::JSON}, std::move(done)); }
    HTTPOperationPtr getText(const QUrl &url, Completion done) { return send({url, "GET", {}, Body::Text}, std::move(done)); }
    HTTPOperationPtr postForm(const QUrl &url, const FormFields &form, Completion done)
    {
        return send({url, "POST", form, Body::Raw}, std::move(done));
    }

    // key=value pairs joined by "&", every key and value percent-encoded as a URL query component
    // (only unreserved characters stay as they are): a query or a form body.
    static QByteArray encodeForm(const FormFields &fields);
    // A body decoded as the JSON client decodes it: an object or an array, otherwise none (with
    // the parser's reason in *reason when asked).
    static std::optional<QJsonValue> decodeJSON(const QByteArray &body, QString *reason = nullptr);
    // base + "?" + the encoded pairs, sent exactly as encoded.
    static QUrl urlWithQuery(const QString &base, const FormFields &pairs);

    QNetworkCookieJar *cookieJar() const { return m_cookieJar; }

    // A transfer that makes no progress for this long fails with TimedOut (30 s by default).
    void setInactivityTimeout(int milliseconds) { m_inactivityTimeoutMs = milliseconds; }
    int inactivityTimeout() const { return m_inactivityTimeoutMs; }

    // A reply other than a download that is longer than this fails with DataLengthExceedsMaximum
    // (16 MiB by default), as soon as its length is announced or received, so that no server can
    // make the client hold more.
    static constexpr qint64 kReplySizeLimit = 16 * 1024 * 1024;
    void setReplySizeLimit(qint64 bytes) { m_replySizeLimit = bytes; }
    qint64 replySizeLimit() const { return m_replySizeLimit; }

    int runningOperationCount() const { return int(m_running.size()); }

private:
    HTTPOperationPtr newOperation(const QUrl &url, Body body, Completion done);
    static QNetworkRequest requestFor(const QUrl &url);
    void watch(HTTPRequestOperation *operation);
    friend class HTTPRequestOperation;
    void endReply(QNetworkReply *reply);
    QNetworkAccessManager &manager();
    void applyCookieJar();
    void finish(HTTPRequestOperation *operation, Body body, const Completion &done);

    QNetworkAccessManager *m_manager = nullptr; // where new requests go; made when needed
    QList<QPointer<QNetworkAccessManager>> m_retired; // left once their last reply has gone
    QNetworkCookieJar *m_cookieJar = nullptr;
    std::unordered_map<HTTPRequestOperation *, HTTPOperationPtr> m_running;
    int m_inactivityTimeoutMs = 30000;
    qint64 m_replySizeLimit = kReplySizeLimit;
};
