#include "HTTPClient.h"

#include "AppConfig.h"
#include "MainThread.h"
#include "NetLogging.h"
#include "SharedInstance.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

#include <memory>
#include <utility>

namespace {

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace

HTTPRequestOperation::HTTPRequestOperation(HTTPClient *client, const QUrl &url)
    : m_client(client)
    , m_url(url)
{
    m_inactivity.setSingleShot(true);
}

HTTPRequestOperation::~HTTPRequestOperation()
{
    dropReply();
}

void HTTPRequestOperation::dropReply()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    QNetworkReply *reply = std::exchange(m_reply, nullptr);
    if (m_client) {
        m_client->endReply(reply);
    } else {
        reply->abort();
        reply->deleteLater();
    }
}

void HTTPRequestOperation::writeDownloadedData()
{
    if (!m_reply || !m_file || m_cancelled || m_writeFailed || m_finished)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        m_reply->skip(m_reply->bytesAvailable()); // an error page is not the track
        return;
    }
    if (m_bytesWritten == 0)
        readAnnouncedLength();
    qint64 chunk = 0;
    for (qint64 available = m_reply->bytesAvailable(); available > 0; available = m_reply->bytesAvailable()) {
        if (m_readBuffer.isEmpty())
            m_readBuffer.resize(qsizetype(HTTPClient::kDownloadReadBufferSize));
        const qint64 read = m_reply->read(m_readBuffer.data(), qMin<qint64>(available, m_readBuffer.size()));
        if (read <= 0)
            break;
        if (m_file->write(m_readBuffer.constData(), read) != read) {
            failWriting();
            return;
        }
        chunk += read;
    }
    if (chunk == 0)
        return;
    m_bytesWritten += chunk;
    if (m_progress)
        m_progress(chunk, m_bytesWritten, m_bytesExpected);
}

void HTTPRequestOperation::readAnnouncedLength()
{
    // A length announced for an encoded body counts encoded bytes, not the ones written.
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    m_bytesExpected = known && (encoding.isEmpty() || encoding == "identity") ? length : -1;
}

void HTTPRequestOperation::failWriting()
{
    m_writeFailed = true;
    dropReply();
    m_inactivity.stop();
    QMetaObject::invokeMethod(this, [this] { complete(); }, Qt::QueuedConnection);
}

QString HTTPRequestOperation::redactedURL() const
{
    return m_url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void HTTPRequestOperation::cancel()
{
    if (m_finished || m_cancelled)
        return;
    m_cancelled = true;
    // The caller sees the completion only later, from the event loop, as with any other.
    dropReply();
    // Closed at once, so that the caller may delete the partial file right after cancelling.
    if (m_file)
        m_file->close();
    m_inactivity.stop();
    QMetaObject::invokeMethod(this, [this] { complete(); }, Qt::QueuedConnection);
}

void HTTPRequestOperation::complete()
{
    // Runs from a local copy: completing releases the handlers, which may own this operation.
    const std::function<void()> fn = std::move(m_complete);
    m_complete = nullptr;
    if (fn)
        fn();
}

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
    for (const auto &[raw, operation] : m_running) {
        raw->m_complete = nullptr; // the handlers' owners may be gone already
        raw->m_inactivity.stop();
        if (raw->m_reply) {
            raw->m_reply->disconnect(raw);
            raw->m_reply->abort();
        }
        raw->m_client = nullptr;
    }
    m_running.clear();
    // Deleting a manager deletes its replies.
    delete m_manager;
    for (const QPointer<QNetworkAccessManager> &retired : std::as_const(m_retired))
        delete retired.data();
}

QNetworkAccessManager &HTTPClient::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager;
        m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        applyCookieJar();
    }
    return *m_manager;
}

void HTTPClient::applyCookieJar()
{
    if (!m_cookieJar)
        return;
    m_manager->setCookieJar(m_cookieJar);
    m_cookieJar->setParent(nullptr); // the manager took it; it stays the caller's
}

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
    return QUrl::fromEncoded(base.toUtf8() + '?' + encodeForm(pairs), QUrl::StrictMode);
}

HTTPOperationPtr HTTPClient::newOperation(const QUrl &url, Body body, Completion done)
{
    Q_ASSERT(isMainThread());
    HTTPOperationPtr operation(new HTTPRequestOperation(this, url));
    HTTPRequestOperation *raw = operation.get();
    m_running.emplace(raw, operation);
    raw->m_complete = [this, raw, body, done = std::move(done)] { finish(raw, body, done); };
    return operation;
}

QNetworkRequest HTTPClient::requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(AppConfig::applicationName() + u'/' + AppConfig::shortVersionString()));
    return request;
}

void HTTPClient::watch(HTTPRequestOperation *raw)
{
    QNetworkReply *reply = raw->m_reply;
    QObject::connect(reply, &QNetworkReply::finished, raw, [raw] {
        if (raw->m_isDownload) {
            raw->writeDownloadedData(); // what arrived with the end of the body
            if (raw->m_cancelled || raw->m_writeFailed)
                return; // completes from the event loop
        }
        raw->complete();
    });
    QObject::connect(&raw->m_inactivity, &QTimer::timeout, raw, [raw] {
        raw->m_timedOut = true;
        raw->dropReply();
        raw->complete();
    });
    const auto progressed = [raw] { raw->m_inactivity.start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, raw, progressed);
    if (!raw->m_isDownload) {
        const qint64 limit = m_replySizeLimit;
        const auto failTooLarge = [raw] {
            raw->m_tooLarge = true;
            raw->dropReply();
            raw->complete();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, raw, [raw, limit, failTooLarge] {
            bool known = false;
            const qint64 announced = raw->m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && announced > limit)
                failTooLarge();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, raw, [limit, failTooLarge](qint64 received, qint64) {
            if (received > limit)
                failTooLarge();
        });
    }
    QObject::connect(reply, &QNetworkReply::uploadProgress, raw, progressed);
    raw->m_inactivity.start(m_inactivityTimeoutMs);
}

HTTPOperationPtr HTTPClient::send(const Request &request, Completion done)
{
    HTTPOperationPtr operation = newOperation(request.url, request.body, std::move(done));
    HTTPRequestOperation *raw = operation.get();

    if (!isFetchable(request.url)) {
        // Reported from the event loop like every other completion, never before send() returns.
        QMetaObject::invokeMethod(raw, [raw] { raw->complete(); }, Qt::QueuedConnection);
        return operation;
    }

    QNetworkRequest networkRequest = requestFor(request.url);
    if (request.method == "POST") {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        raw->m_reply = manager().post(networkRequest, encodeForm(request.form));
    } else {
        raw->m_reply = manager().get(networkRequest);
    }
    watch(raw);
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
        auto file = std::make_unique<QFile>(download.filePath);
        // Unbuffered: a failed write shows at once, not at some later flush.
        if (file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            raw->m_file = std::move(file);
        else
            raw->m_openFailed = true;
    }
    if (!raw->m_file) {
        QMetaObject::invokeMethod(raw, [raw] { raw->complete(); }, Qt::QueuedConnection);
        return operation;
    }

    QNetworkRequest request = requestFor(download.url);
    // HTTP/1.1 only: the bounded read buffer below is what keeps a large body out of memory.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    raw->m_reply = manager().get(request);
    raw->m_reply->setReadBufferSize(kDownloadReadBufferSize);
    QObject::connect(raw->m_reply, &QNetworkReply::readyRead, raw, [raw] { raw->writeDownloadedData(); });
    watch(raw);
    return operation;
}

void HTTPClient::endReply(QNetworkReply *reply)
{
    // Qt re-sends a request whose connection closed before any answer, over a new connection;
    // aborting the reply while that connection is being opened leaves its channel busy for good,
    // and once every channel of a host is lost so, requests to it wait for ever. Whether a reply
    // is at that point cannot be seen from here. An abort before the answer began closes the
    // reply's connection anyway, so new requests go to a fresh manager, and this one is deleted
    // once its last reply is.
    const bool answerBegun = reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    QNetworkAccessManager *owner = reply->manager();
    reply->abort(); // nothing for a reply that has finished
    reply->deleteLater();
    if (answerBegun || owner != m_manager)
        return;
    m_manager = nullptr;
    m_retired.removeIf([](const QPointer<QNetworkAccessManager> &retired) { return retired.isNull(); });
    m_retired.append(owner);
    const auto deleteWhenUnused = [owner] {
        if (owner->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly).isEmpty())
            owner->deleteLater();
    };
    for (QNetworkReply *child : owner->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        // Queued: a reply being destroyed is still among the children.
        QObject::connect(child, &QObject::destroyed, owner, deleteWhenUnused, Qt::QueuedConnection);
    }
}

void HTTPClient::finish(HTTPRequestOperation *raw, Body body, const Completion &done)
{
    const auto it = m_running.find(raw);
    if (it == m_running.end())
        return; // already completed
    const HTTPOperationPtr operation = it->second; // keeps it alive through the handler
    m_running.erase(it);
    raw->m_finished = true;
    raw->m_inactivity.stop();

    HTTPTransfer transfer;
    transfer.fetchable = isFetchable(raw->m_url);
    transfer.cancelled = raw->m_cancelled;
    transfer.timedOut = raw->m_timedOut;
    transfer.tooLarge = raw->m_tooLarge;
    transfer.fileOpenFailed = raw->m_openFailed;
    transfer.fileWriteFailed = raw->m_writeFailed;
    transfer.isDownload = raw->m_isDownload;
    if (QNetworkReply *reply = raw->m_reply; reply && !raw->m_cancelled && !raw->m_timedOut && !raw->m_writeFailed
                                              && !raw->m_tooLarge) {
        raw->m_statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        transfer.statusCode = raw->m_statusCode;
        transfer.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        transfer.networkError = reply->error();
        if (!raw->m_isDownload)
            raw->m_responseData = reply->readAll();
        else if (raw->m_bytesWritten == 0)
            raw->readAnnouncedLength(); // no body arrived at all
    }
    if (raw->m_file && raw->m_file->isOpen()) {
        raw->m_file->close();
        transfer.fileCloseFailed = raw->m_file->error() != QFileDevice::NoError;
    }
    if (raw->m_file)
        transfer.fileError = raw->m_file->errorString();
    transfer.bytesWritten = raw->m_bytesWritten;
    transfer.bytesExpected = raw->m_bytesExpected;
    raw->dropReply();

    HTTPResult result;
    result.error = classifyTransfer(transfer);
    result.statusCode = raw->m_statusCode;
    result.body = raw->m_responseData;
    if (result.ok() && body == Body::JSON) {
        QString reason;
        if (const std::optional<QJsonValue> value = decodeJSON(result.body, &reason))
            result.json = *value;
        else
            result.error = {HTTPError::CannotDecodeContent, result.statusCode,
                            QStringLiteral("The reply is not JSON (%1)").arg(reason)};
    }
    if (!result.ok() && !result.isCancelled()) {
        result.error.description += QStringLiteral(" (%1)").arg(raw->redactedURL());
        qCDebug(lcNetwork).noquote() << "request failed:" << result.error.code << result.error.description;
    }
    if (done)
        done(operation, result);
}
