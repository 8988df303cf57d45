/*
 * Runs requests and downloads as operations that stay in m_running from newOperation() until
 * deliver() removes them. startExchange() opens one exchange per hop, and its callbacks let the
 * operation follow redirects, collect or write the body, and call complete() once the transfer
 * ends or fails. That leads to finish(), which gathers the operation's flags, has them classified,
 * decodes JSON where asked and passes the result to deliver(). Everything happens on the main
 * thread except the decoding of large bodies, which goes to the thread pool and comes back through
 * a queued call.
 */
#include "HTTPClient.h"

#include "AppConfig.h"
#include "HTTPExchange.h"
#include "LogRedaction.h"
#include "MainThread.h"
#include "NetLogging.h"
#include "SharedInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QThreadPool>

#include <memory>
#include <numeric>
#include <utility>

namespace {

// A JSON body up to this size is decoded on the main thread; a larger one on a worker, so that no
// reply holds up the event loop.
constexpr qsizetype kDecodeOnMainThreadBytes = 256 * 1024;
// How many parts the throughput window is counted in.
constexpr int kThroughputTicks = 60;

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// 300 and 304 are left out, so a reply with either ends the transfer with that status.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How many tokens (objects, arrays, strings, numbers, literals) a JSON text holds, counted up to
// just past the limit; the text is not checked, only walked.
qsizetype countJSONTokens(const QByteArray &text, qsizetype limit)
{
    // The text {"a":[1,true]} counts as 5: the object, the key, the array, the number and the
    // literal. Counting stops at limit + 1, which is enough for the caller to tell that there are
    // too many.
    qsizetype values = 0;
    bool inString = false;
    bool inBareValue = false; // a number or a literal
    for (qsizetype i = 0; i < text.size() && values <= limit; ++i) {
        const char c = text.at(i);
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            inBareValue = false;
            ++values;
            break;
        case '{':
        case '[':
            inBareValue = false;
            ++values;
            break;
        case ' ': case '\t': case '\n': case '\r': case ',': case ':': case '}': case ']':
            inBareValue = false;
            break;
        default:
            // Only the first character of a run counts, so 12.5 is one token; a separator, bracket
            // or quote ends the run.
            if (!inBareValue) {
                inBareValue = true;
                ++values;
            }
        }
    }
    return values;
}

// Several TLS failures fold into one error, and a socket error without a case here becomes the
// unknown one.
QNetworkReply::NetworkError networkErrorFor(int socketError)
{
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The default port is written out and case is levelled, so an https host given with :443 and the
// same host without it compare equal.
QString origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + u"://" + url.host().toLower() + u':' + QString::number(url.port(scheme == u"https" ? 443 : 80));
}

} // namespace

// --- HTTPRequestOperation --------------------------------------------------------------------

HTTPRequestOperation::HTTPRequestOperation(HTTPClient *client, const QUrl &url)
    : m_client(client)
    , m_url(url)
    , m_currentURL(url)
{
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        // The flag is set before complete(), because finish() reads it there to tell a timeout
        // from other endings.
        m_timedOut = true;
        dropExchange();
        complete();
    });
    connect(&m_throughput, &QTimer::timeout, this, &HTTPRequestOperation::throughputTick);
}

HTTPRequestOperation::~HTTPRequestOperation()
{
    dropExchange();
}

void HTTPRequestOperation::dropExchange()
{
    if (!m_exchange)
        return;
    // m_exchange is still set during abort(), since exchangeEnded() reads the outcome through it;
    // an aborted outcome makes that method return without completing. The pointer is cleared
    // afterwards, so a second call does nothing.
    m_exchange->abort();
    // Not deleted at once: this may run inside one of the exchange's own calls.
    std::exchange(m_exchange, nullptr)->deleteLater();
}

// The path stays, so a log line still tells which request failed.
QString HTTPRequestOperation::redactedURL() const
{
    return m_url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void HTTPRequestOperation::cancel()
{
    if (m_finished || m_cancelled)
        return;
    m_cancelled = true;
    // The exchange has already ended by then. The operation stays in m_running, and deliver()
    // turns its result into a cancelled one.
    if (m_decoding)
        return; // the decoded result is dropped when it comes
    // The caller sees the completion only later, from the event loop, as with any other.
    dropExchange();
    // Closed at once, so that the caller may delete the partial file right after cancelling.
    if (m_file)
        m_file->close();
    m_inactivity.stop();
    m_throughput.stop();
    completeLater();
}

void HTTPRequestOperation::complete()
{
    // Runs from a local copy: completing releases the handlers, which may own this operation.
    const std::function<void()> fn = std::move(m_complete);
    // A moved-from function is not guaranteed to be empty, so it is cleared by hand. A second
    // complete() then finds nothing to run, which lets several endings meet without completing
    // twice.
    m_complete = nullptr;
    if (fn)
        fn();
}

// The call is queued on the operation itself, so Qt drops it if the operation is destroyed first.
void HTTPRequestOperation::completeLater()
{
    QMetaObject::invokeMethod(this, [this] { complete(); }, Qt::QueuedConnection);
}

void HTTPRequestOperation::headReceived()
{
    const HTTPResponseParser &response = m_exchange->response();
    const int status = response.statusCode();
    const QByteArray location = response.header("Location");
    // Once the redirects are used up, or when followsRedirect() says no, the redirect's own status
    // becomes the final one.
    if (isRedirect(status) && !location.isEmpty() && m_redirects < HTTPClient::kMaximumRedirects && m_client) {
        // A relative Location is resolved against the latest hop, not against the address first
        // asked for.
        const QUrl target = m_currentURL.resolved(QUrl::fromEncoded(location));
        if (m_client->followsRedirect(this, target)) {
            ++m_redirects;
            // As browsers do: a 303, or a 301 or 302 of a POST, goes on as a GET without the body.
            if (status == 303 || ((status == 301 || status == 302) && m_method == "POST")) {
                // 307 and 308 do not come here and repeat the method and body unchanged.
                m_method = "GET";
                m_body.clear();
            }
            // The old exchange goes first, because startExchange() overwrites m_exchange. The
            // response reference above belongs to it and is not used after this.
            dropExchange();
            m_currentURL = target;
            m_client->startExchange(this);
            return;
        }
    }
    m_statusCode = status;
    m_reasonPhrase = QString::fromLatin1(response.reasonPhrase());
    const bool success = status >= 200 && status <= 299;
    // Downloads go to a file and have no size limit. The length of an error page is not taken as
    // the expected size.
    if (m_isDownload) {
        if (success)
            m_bytesExpected = response.announcedLength();
        return;
    }
    // Ends an oversized reply before its body is read; one that announced no length, or too small
    // a one, is caught in bodyReceived().
    if (m_client && response.announcedLength() > m_client->replySizeLimit()) {
        m_tooLarge = true;
        dropExchange();
        complete();
    }
}

void HTTPRequestOperation::bodyReceived(QByteArray &chunk)
{
    if (m_isDownload) {
        writeDownloaded(chunk);
        return;
    }
    // One buffer for the whole body, whatever the size of the pieces it came in.
    if (m_responseData.isEmpty())
        m_responseData = std::move(chunk);
    else
        m_responseData.append(chunk);
    if (m_client && m_responseData.size() > m_client->replySizeLimit()) {
        m_tooLarge = true;
        // Frees the memory at once, and the result goes out with an empty body.
        m_responseData.clear();
        dropExchange();
        complete();
    }
}

void HTTPRequestOperation::writeDownloaded(QByteArray &chunk)
{
    if (!m_file || m_cancelled || m_writeFailed || m_finished)
        return;
    if (m_statusCode < 200 || m_statusCode > 299)
        return; // an error page is not the track
    // A short write counts as a failure too, for example on a full disk.
    if (m_file->write(chunk.constData(), chunk.size()) != chunk.size()) {
        failWriting();
        return;
    }
    m_bytesWritten += chunk.size();
    // This is the last step here, so a progress handler may call cancel(), which closes the file.
    if (m_progress)
        m_progress(chunk.size(), m_bytesWritten, m_bytesExpected);
}

void HTTPRequestOperation::failWriting()
{
    m_writeFailed = true;
    dropExchange();
    // Completion waits for the event loop, and a timer firing before it would complete the
    // operation first, with its own flag set as well.
    m_inactivity.stop();
    m_throughput.stop();
    completeLater();
}

void HTTPRequestOperation::bytesReceived(qint64 bytes)
{
    // Restarts the countdown with the interval set in startExchange(), so the timeout measures
    // silence and not the length of the whole transfer.
    m_inactivity.start();
    if (!m_bytesPerTick.isEmpty())
        m_bytesPerTick.last() += bytes;
}

void HTTPRequestOperation::throughputTick()
{
    if (!m_client)
        return;
    // The first check comes at the 60th tick, when a full window has been counted; with a window
    // of 60,000 ms that is after one minute. From then on the oldest tick is dropped each time, so
    // the window slides along.
    if (m_bytesPerTick.size() >= kThroughputTicks) {
        const qint64 received = std::accumulate(m_bytesPerTick.cbegin(), m_bytesPerTick.cend(), qint64(0));
        if (received < m_client->throughputFloorBytes()) {
            m_tooSlow = true;
            dropExchange();
            complete();
            return;
        }
        m_bytesPerTick.removeFirst();
    }
    m_bytesPerTick.append(0);
}

void HTTPRequestOperation::exchangeEnded()
{
    switch (m_exchange->outcome()) {
    case HTTPExchange::Outcome::Complete:
        break;
    case HTTPExchange::Outcome::Truncated:
        m_truncated = true;
        break;
    case HTTPExchange::Outcome::Malformed:
        m_malformed = m_exchange->response().error();
        break;
    case HTTPExchange::Outcome::SocketError:
        m_socketError = m_exchange->socketError();
        break;
    // An exchange dropped from this side is completed by whoever dropped it.
    case HTTPExchange::Outcome::Running:
    case HTTPExchange::Outcome::Aborted:
        return;
    }
    complete();
}

// --- HTTPClient ------------------------------------------------------------------------------

HTTPClient &HTTPClient::shared()
{
    return SharedInstance<HTTPClient>::require("HTTPClient::shared");
}

HTTPClient::HTTPClient(QNetworkCookieJar *cookieJar)
    : m_cookieJar(cookieJar)
{
}

HTTPClient::~HTTPClient()
{
    // Clearing the handlers first means that nothing can call back into finish() and change
    // m_running during the loop. The null m_client tells operations still held elsewhere, and
    // results still being decoded, that the client is gone.
    for (const auto &[raw, operation] : m_running) {
        raw->m_complete = nullptr; // the handlers' owners may be gone already
        raw->m_inactivity.stop();
        raw->m_throughput.stop();
        raw->dropExchange();
        raw->m_client = nullptr;
    }
    m_running.clear();
}

// The window is read when a transfer's timer starts, so transfers already running keep their tick
// length.
void HTTPClient::setThroughputFloor(qint64 floorBytes, int windowMs)
{
    m_floorBytes = floorBytes;
    m_floorWindowMs = windowMs;
}

// Fields keep their order and duplicates stay. The pairs a = "x y" and b = "1&2" become
// a=x%20y&b=1%262, with a space written as %20 and not as a plus sign.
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

std::optional<QJsonValue> HTTPClient::decodeJSON(const QByteArray &body, QString *reason)
{
    // Counted before parsing, because a body of modest size can still hold a great many tiny
    // values, each of which costs memory once parsed. This method uses no state of the client, as
    // finish() also runs it on a pool thread.
    if (countJSONTokens(body, kJSONTokenLimit) > kJSONTokenLimit) {
        if (reason)
            *reason = QStringLiteral("more than %1 tokens").arg(kJSONTokenLimit);
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        if (reason)
            *reason = parseError.errorString();
        return std::nullopt;
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QUrl HTTPClient::urlWithQuery(const QString &base, const FormFields &pairs)
{
    // The question mark is added in any case, so base must not have a query of its own. An address
    // that strict parsing rejects comes out invalid, and isFetchable() then turns it away.
    return QUrl::fromEncoded(base.toUtf8() + '?' + encodeForm(pairs), QUrl::StrictMode);
}

HTTPOperationPtr HTTPClient::newOperation(const QUrl &url, Body body, Completion done)
{
    Q_ASSERT(isMainThread());
    HTTPOperationPtr operation(new HTTPRequestOperation(this, url));
    HTTPRequestOperation *raw = operation.get();
    // The map's reference keeps the operation alive even if the caller ignores the returned
    // pointer.
    m_running.emplace(raw, operation);
    // Captures the raw pointer, because a shared one would make the operation own itself.
    raw->m_complete = [this, raw, body, done = std::move(done)] { finish(raw, body, done); };
    return operation;
}

HTTPOperationPtr HTTPClient::send(const Request &request, Completion done)
{
    HTTPOperationPtr operation = newOperation(request.url, request.body, std::move(done));
    HTTPRequestOperation *raw = operation.get();
    // Anything other than exactly "POST" goes out as a GET, and its form fields are not sent.
    raw->m_method = request.method == "POST" ? QByteArray("POST") : QByteArray("GET");
    raw->m_carriesCredentials = request.carriesCredentials;
    if (raw->m_method == "POST")
        raw->m_body = encodeForm(request.form);
    if (!isFetchable(request.url)) {
        // Reported from the event loop like every other completion, never before send() returns.
        raw->completeLater();
        return operation;
    }
    startExchange(raw);
    return operation;
}

HTTPOperationPtr HTTPClient::download(const Download &download, Completion done)
{
    HTTPOperationPtr operation = newOperation(download.url, Body::Raw, std::move(done));
    HTTPRequestOperation *raw = operation.get();
    raw->m_isDownload = true;
    raw->m_progress = download.progress;

    // An address that will not be fetched leaves the file untouched.
    if (isFetchable(download.url)) {
        // Opening empties an existing file, so its old content is gone even if the transfer fails
        // later.
        auto file = std::make_unique<QFile>(download.filePath);
        // Unbuffered: a failed write shows at once, not at some later flush.
        if (file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            raw->m_file = std::move(file);
        else
            raw->m_openFailed = true;
    }
    // Covers both an address that is not fetched and a file that did not open; finish() tells them
    // apart by the address and m_openFailed.
    if (!raw->m_file) {
        raw->completeLater();
        return operation;
    }
    startExchange(raw);
    return operation;
}

void HTTPClient::startExchange(HTTPRequestOperation *raw)
{
    // Also runs for each redirect that is followed, so nothing of an earlier response may carry
    // over into the next hop.
    raw->m_statusCode = 0;
    raw->m_reasonPhrase.clear();
    raw->m_responseData.clear();

    HTTPExchange::Request request;
    request.url = raw->m_currentURL;
    request.method = raw->m_method;
    request.body = raw->m_body;
    request.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
    request.userAgent = QString(AppConfig::applicationName() + u'/' + AppConfig::shortVersionString()).toUtf8();
    HTTPExchange::Handlers handlers;
    // The handlers hold a plain pointer to the operation, which is why its destructor drops the
    // exchange.
    handlers.headReceived = [raw] { raw->headReceived(); };
    handlers.bodyReceived = [raw](QByteArray &chunk) { raw->bodyReceived(chunk); };
    handlers.bytesReceived = [raw](qint64 bytes) { raw->bytesReceived(bytes); };
    handlers.finished = [raw] { raw->exchangeEnded(); };
    // No parent: an operation may end, and go, inside one of its exchange's calls, so the exchange
    // is only ever deleted later.
    raw->m_exchange = new HTTPExchange(request, m_cookieJar, std::move(handlers));
    // A download's body waits in the socket, not in memory, while the file is written.
    if (raw->m_isDownload)
        raw->m_exchange->setReadBufferSize(kDownloadReadBufferSize);

    // The timers run across redirects: one transfer, one budget.
    if (!raw->m_inactivity.isActive())
        raw->m_inactivity.start(m_inactivityTimeoutMs);
    // A window of 30,000 ms gives a tick of 500 ms. One shorter than 60 ms would divide to zero,
    // so the tick is held at 1 ms or more.
    if (!raw->m_throughput.isActive()) {
        raw->m_bytesPerTick = {0};
        raw->m_throughput.start(std::max(1, m_floorWindowMs / kThroughputTicks));
    }
    // Started last, when the handlers, the buffer limit and the timers are in place for its first
    // callback.
    raw->m_exchange->start();
}

// Compares with the hop before, not with the first address. Under credentials no hop may change
// origin, so the whole chain stays at the first one; even a step from http up to https is refused
// there, as scheme and port differ.
bool HTTPClient::followsRedirect(const HTTPRequestOperation *raw, const QUrl &target) const
{
    if (!isFetchable(target))
        return false;
    // Never from https down to http.
    if (raw->m_currentURL.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && target.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        return false;
    // Credentials stay with the origin they were meant for.
    if (raw->m_carriesCredentials && origin(target) != origin(raw->m_currentURL))
        return false;
    return true;
}

void HTTPClient::finish(HTTPRequestOperation *raw, Body body, const Completion &done)
{
    const auto it = m_running.find(raw);
    if (it == m_running.end())
        return; // already completed
    const HTTPOperationPtr operation = it->second; // keeps it alive through the handler
    raw->m_inactivity.stop();
    raw->m_throughput.stop();

    HTTPTransfer transfer;
    transfer.fetchable = isFetchable(raw->m_url);
    transfer.cancelled = raw->m_cancelled;
    // A transfer below the throughput floor is reported as a timeout.
    transfer.timedOut = raw->m_timedOut || raw->m_tooSlow;
    transfer.tooLarge = raw->m_tooLarge;
    transfer.fileOpenFailed = raw->m_openFailed;
    transfer.fileWriteFailed = raw->m_writeFailed;
    transfer.isDownload = raw->m_isDownload;
    transfer.statusCode = raw->m_statusCode;
    transfer.reasonPhrase = raw->m_reasonPhrase;
    transfer.malformed = raw->m_malformed;
    // A cut-off body takes precedence over a socket error. A negative m_socketError means that
    // there was none.
    if (raw->m_truncated)
        transfer.networkError = QNetworkReply::RemoteHostClosedError;
    else if (raw->m_socketError >= 0)
        transfer.networkError = networkErrorFor(raw->m_socketError);
    // Closing can itself bring up a write error, so it is checked after the close. A file that
    // cancel() has closed is passed over.
    if (raw->m_file && raw->m_file->isOpen()) {
        raw->m_file->close();
        transfer.fileCloseFailed = raw->m_file->error() != QFileDevice::NoError;
    }
    if (raw->m_file)
        transfer.fileError = raw->m_file->errorString();
    transfer.bytesWritten = raw->m_bytesWritten;
    transfer.bytesExpected = raw->m_bytesExpected;
    raw->dropExchange();

    HTTPResult result;
    result.error = classifyTransfer(transfer);
    result.statusCode = raw->m_statusCode;
    result.body = std::move(raw->m_responseData);
    // A failed transfer keeps its body undecoded, so the caller sees the transfer's error and not
    // a complaint about JSON.
    if (!result.ok() || body != Body::JSON) {
        deliver(operation, result, done);
        return;
    }
    // A body of exactly 262,144 bytes is still decoded here; one byte more goes to the pool.
    if (result.body.size() <= kDecodeOnMainThreadBytes) {
        QString reason;
        if (const std::optional<QJsonValue> value = decodeJSON(result.body, &reason))
            result.json = *value;
        else
            result.error = {HTTPError::CannotDecodeContent, result.statusCode,
                            QStringLiteral("The reply is not JSON (%1)").arg(reason)};
        deliver(operation, result, done);
        return;
    }
    // Decoded off the main thread; the operation stays running until its result is delivered.
    raw->m_decoding = true;
    // The task holds the operation by shared pointer, so it survives until the result is back even
    // if the client is destroyed meanwhile.
    QThreadPool::globalInstance()->start([this, operation, result, done]() mutable {
        QString reason;
        if (const std::optional<QJsonValue> value = decodeJSON(result.body, &reason))
            result.json = *value;
        else
            result.error = {HTTPError::CannotDecodeContent, result.statusCode,
                            QStringLiteral("The reply is not JSON (%1)").arg(reason)};
        // Taken before the move below empties operation. The reference moves into the queued call,
        // so that the worker does not keep one that it might be the last to release.
        HTTPRequestOperation *target = operation.get();
        QMetaObject::invokeMethod(target, [this, operation = std::move(operation), result = std::move(result),
                                           done = std::move(done)] {
            // Checked before anything uses the captured client pointer, which would no longer be
            // valid.
            if (!operation->m_client)
                return; // the client has gone meanwhile
            deliver(operation, result, done);
        }, Qt::QueuedConnection);
    });
}

void HTTPClient::deliver(const HTTPOperationPtr &operation, const HTTPResult &delivered, const Completion &done)
{
    HTTPRequestOperation *raw = operation.get();
    // Removed before the handler runs, so a repeated finish() finds nothing and returns. The
    // operation itself lives on through the caller's reference.
    m_running.erase(raw);
    raw->m_decoding = false;
    raw->m_finished = true;
    HTTPResult result = delivered;
    // The decoded value and the body are dropped, even if decoding succeeded; the status code is
    // kept.
    if (raw->m_cancelled && !result.isCancelled()) // cancelled while its body was decoded
        result = HTTPResult{{HTTPError::Cancelled, 0, QStringLiteral("cancelled")}, result.statusCode, {}, {}};
    // A cancellation was asked for, so it is neither logged nor given an address. Other failures
    // carry the redacted address in the description the caller receives.
    if (!result.ok() && !result.isCancelled()) {
        result.error.description += QStringLiteral(" (%1)").arg(raw->redactedURL());
        qCDebug(lcNetwork).noquote() << "request failed:" << result.error.code << redactedForLog(result.error.description);
    }
    if (done)
        done(operation, result);
}
