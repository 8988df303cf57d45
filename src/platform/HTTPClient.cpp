/*
 * Runs HTTP requests from the main thread and reports each outcome from the event loop. start()
 * creates an operation, stores it in m_running and connects its signals; whichever end comes first
 * (reply, timeout, cancel or an address that cannot be fetched) leads through complete() to
 * finish(), which removes the entry, sorts the outcome and calls success or failure. The entry in
 * m_running keeps an operation alive even if the caller drops its pointer.
 */
#include "HTTPClient.h"

#include "AppConfig.h"
#include "Logging.h"
#include "MainThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// The zero is a placeholder for the status code, which finish() fills in afterwards. Cancelling
// and the inactivity timeout do not come through here, since finish() recognises them by their
// flags first.
HTTPError errorFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return {HTTPError::CannotConnectToHost, 0, QStringLiteral("Could not connect to the server")};
    case QNetworkReply::HostNotFoundError:
        return {HTTPError::CannotFindHost, 0, QStringLiteral("A server with the specified hostname could not be found")};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return {HTTPError::NetworkConnectionLost, 0, QStringLiteral("The network connection was lost")};
    case QNetworkReply::TimeoutError:
        return {HTTPError::TimedOut, 0, QStringLiteral("The request timed out")};
    case QNetworkReply::SslHandshakeFailedError:
        return {HTTPError::SecureConnectionFailed, 0, QStringLiteral("A secure connection could not be made")};
    case QNetworkReply::ProtocolUnknownError:
        return {HTTPError::UnsupportedURL, 0, QStringLiteral("Unsupported URL")};
    default:
        return {HTTPError::Unknown, 0, QStringLiteral("The request failed")};
    }
}

// A QUrl can be valid while relative or of another scheme, so host and scheme are checked too; a
// file address is refused.
bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace

HTTPRequestOperation::HTTPRequestOperation(const QUrl &url)
    : m_url(url)
{
    m_inactivity.setSingleShot(true);
}

// finish() clears m_reply, so a reply is still here only if the operation goes away unfinished.
// abort() emits finished() at once, hence the disconnect first: the signal must not reach an
// object under destruction.
HTTPRequestOperation::~HTTPRequestOperation()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

// An address ending in /a?key=1#x comes out ending in /a, without user name and password, since
// these parts can carry credentials and the text goes into logs and error messages.
QString HTTPRequestOperation::redactedURL() const
{
    return m_url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void HTTPRequestOperation::cancel()
{
    if (m_finished || m_cancelled)
        return;
    // Set before complete() is queued, because finish() tests this flag first and then ignores
    // what the reply says.
    m_cancelled = true;
    // Aborting a reply emits finished() at once; the caller must see the completion only later,
    // from the event loop, as with any other completion.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_inactivity.stop();
    QMetaObject::invokeMethod(this, [this] { complete(); }, Qt::QueuedConnection);
}

void HTTPRequestOperation::complete()
{
    // Runs from a local copy: completing releases the handlers, which may own this operation.
    const std::function<void()> fn = std::move(m_complete);
    // A moved-from std::function has no specified content, so it is emptied explicitly. A second
    // complete(), as when cancel() queues one next to that of an unfetchable address, then does
    // nothing.
    m_complete = nullptr;
    if (fn)
        fn();
}

HTTPClient &HTTPClient::shared()
{
    static HTTPClient *client = new HTTPClient; // never destroyed
    return *client;
}

HTTPClient::HTTPClient()
    : m_manager(new QNetworkAccessManager)
{
    // Follows redirects, except from https to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QNetworkAccessManager &HTTPClient::networkAccessManager()
{
    return *m_manager;
}

// Escapes keys and values separately, so only the separators stay bare: the pairs q, "a b" and n,
// "1&2" give q=a%20b&n=1%262.
QByteArray HTTPClient::encodeForm(const FormFields &fields)
{
    QByteArray body;
    for (const auto &[key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The '?' is added unconditionally, so base must not hold a query yet. In strict mode a malformed
// address yields an invalid QUrl, which start() then reports as an unsupported URL.
QUrl HTTPClient::urlWithQuery(const QString &base, const FormFields &pairs)
{
    return QUrl::fromEncoded(base.toUtf8() + '?' + encodeForm(pairs), QUrl::StrictMode);
}

HTTPOperationPtr HTTPClient::getJSON(const QUrl &url, JSONSuccess success, Failure failure)
{
    return start(url, "GET", {}, [success, failure](const HTTPOperationPtr &operation, const QByteArray &body) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // Only a 2xx reply gets this far; one that does not parse goes to the same failure
        // callback as a network error, with its status code kept.
        if (parseError.error != QJsonParseError::NoError || document.isNull()) {
            if (failure)
                failure(operation, {HTTPError::CannotDecodeContent, operation->statusCode(),
                                    QStringLiteral("The reply is not JSON (%1) (%2)")
                                        .arg(parseError.errorString(), operation->redactedURL())});
            return;
        }
        if (success)
            success(operation, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    }, failure);
}

HTTPOperationPtr HTTPClient::getText(const QUrl &url, TextSuccess success, Failure failure)
{
    return start(url, "GET", {}, [success](const HTTPOperationPtr &operation, const QByteArray &body) {
        if (success)
            success(operation, QString::fromUtf8(body));
    }, failure);
}

HTTPOperationPtr HTTPClient::postForm(const QUrl &url, const FormFields &fields, DataSuccess success, Failure failure)
{
    return start(url, "POST", encodeForm(fields), std::move(success), failure);
}

HTTPOperationPtr HTTPClient::start(const QUrl &url, const QByteArray &method, const QByteArray &body,
                                   DataSuccess success, Failure failure)
{
    Q_ASSERT(isMainThread());
    HTTPOperationPtr operation(new HTTPRequestOperation(url));
    HTTPRequestOperation *raw = operation.get();
    m_running.emplace(raw, operation);
    // Captures the raw pointer: a shared one held in the operation's own member would keep the
    // operation alive through itself.
    raw->m_complete = [this, raw, success, failure] { finish(raw, success, failure); };

    if (!isFetchable(url)) {
        // Reported from the event loop like every other completion, never before start() returns.
        QMetaObject::invokeMethod(raw, [raw] { raw->complete(); }, Qt::QueuedConnection);
        return operation;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(AppConfig::applicationName() + u'/' + AppConfig::shortVersionString()));
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        raw->m_reply = m_manager->post(request, body);
    } else {
        raw->m_reply = m_manager->get(request);
    }

    QNetworkReply *reply = raw->m_reply;
    QObject::connect(reply, &QNetworkReply::finished, raw, [raw] { raw->complete(); });
    // The reply is disconnected before abort(), whose immediate finished() would otherwise run
    // complete() from inside it.
    QObject::connect(&raw->m_inactivity, &QTimer::timeout, raw, [raw] {
        raw->m_timedOut = true;
        raw->m_reply->disconnect(raw);
        raw->m_reply->abort();
        raw->complete();
    });
    // start() without an argument reuses the last interval, so the limit applies to the silence
    // between progress signals and not to the length of the whole transfer.
    const auto progressed = [raw] { raw->m_inactivity.start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, raw, progressed);
    QObject::connect(reply, &QNetworkReply::uploadProgress, raw, progressed);
    raw->m_inactivity.start(m_inactivityTimeoutMs);
    return operation;
}

void HTTPClient::finish(HTTPRequestOperation *raw, const DataSuccess &success, const Failure &failure)
{
    const auto it = m_running.find(raw);
    if (it == m_running.end())
        return; // already completed
    const HTTPOperationPtr operation = it->second; // keeps it alive through the callbacks
    m_running.erase(it);
    // Set before the callbacks, so that cancel() called from one of them has no effect.
    raw->m_finished = true;
    raw->m_inactivity.stop();

    HTTPError error{HTTPError::Unknown, 0, {}};
    bool failed = true;
    const QString where = raw->redactedURL();
    if (raw->m_cancelled) {
        error = {HTTPError::Cancelled, 0, QStringLiteral("cancelled")};
    } else if (raw->m_timedOut) {
        error = {HTTPError::TimedOut, 0, QStringLiteral("The request timed out")};
    } else if (!raw->m_reply) {
        error = {HTTPError::UnsupportedURL, 0, QStringLiteral("Unsupported URL")};
    } else {
        QNetworkReply *reply = raw->m_reply;
        raw->m_statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        raw->m_responseData = reply->readAll();
        // The status is tested before the reply's error because Qt reports a 404 as an error too.
        // With the reason "Not Found" it gives "Request failed: Not Found (404)"; a connection
        // lost after a 200 header falls to the next branch and keeps 200 in statusCode.
        if (raw->m_statusCode != 0 && (raw->m_statusCode < 200 || raw->m_statusCode > 299)) {
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            error = {HTTPError::BadServerResponse, raw->m_statusCode,
                     QStringLiteral("Request failed: %1 (%2)").arg(reason.isEmpty() ? QStringLiteral("error") : reason)
                         .arg(raw->m_statusCode)};
        } else if (reply->error() != QNetworkReply::NoError) {
            error = errorFor(reply->error());
            error.statusCode = raw->m_statusCode;
        } else if (raw->m_statusCode == 0) {
            error = {HTTPError::BadServerResponse, 0, QStringLiteral("No HTTP response")};
        } else {
            failed = false;
        }
    }
    // A signal of the reply may still be on the call stack, so the reply is deleted later.
    // Clearing m_reply leaves the destructor nothing to abort.
    if (raw->m_reply) {
        raw->m_reply->disconnect(raw);
        raw->m_reply->deleteLater();
        raw->m_reply = nullptr;
    }

    if (!failed) {
        if (success)
            success(operation, raw->m_responseData);
        return;
    }
    if (!error.isCancelled() && error.description.isEmpty())
        error.description = QStringLiteral("The request failed");
    error.description += QStringLiteral(" (%1)").arg(where);
    if (!error.isCancelled())
        qCDebug(lcNetwork).noquote() << "request failed:" << error.code << error.description;
    if (failure)
        failure(operation, error);
}
