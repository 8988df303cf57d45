/*
 * Sends one request over a fresh TCP or TLS socket and passes what comes back through the response
 * parser to the handlers, until one outcome ends it. start() wires the socket's signals,
 * connected() writes the request once the line is up, and readAvailable() reads in a loop, also
 * for disconnected(), which drains the last bytes. m_outcome guards all of this: it leaves Running
 * once, in end() or abort(). A handler may call abort() while the loop runs, so the loop checks
 * m_outcome again after each one.
 */
#include "HTTPExchange.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

// The parser is built from m_request, not from the parameter, which has been moved from by then;
// this relies on m_request being declared before m_parser.
HTTPExchange::HTTPExchange(Request request, QNetworkCookieJar *cookieJar, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_cookieJar(cookieJar)
    , m_handlers(std::move(handlers))
    , m_parser(m_request.method == "HEAD")
{
}

HTTPExchange::~HTTPExchange()
{
    // Destroying a running exchange is silent: abort() empties the handlers first, so finished
    // does not run.
    abort();
}

bool HTTPExchange::isSecure() const
{
    return m_request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

QByteArray HTTPExchange::requestHead(const Request &request, const QByteArray &cookies)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // An address without a path still needs one on the request line: an encoded "?q=1" becomes
    // "/?q=1".
    if (!target.startsWith('/'))
        target.prepend('/');
    const QByteArray host = request.url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!request.userAgent.isEmpty())
        head += "User-Agent: " + request.userAgent + "\r\n";
    // Closing after the response lets a body with no announced length end with the connection.
    head += "Accept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    if (!cookies.isEmpty())
        head += "Cookie: " + cookies + "\r\n";
    if (request.method == "POST") {
        if (!request.contentType.isEmpty())
            head += "Content-Type: " + request.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    }
    head += "\r\n";
    return head;
}

void HTTPExchange::start()
{
    const QString host = m_request.url.host(QUrl::FullyEncoded);
    if (isSecure()) {
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        socket->setPeerVerifyName(host);
        // For https the request waits for encrypted, since connected already fires when TCP is up,
        // before the handshake.
        connect(socket, &QSslSocket::encrypted, this, &HTTPExchange::connected);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HTTPExchange::connected);
    }
    m_socket->setReadBufferSize(m_readBufferSize);
    connect(m_socket, &QTcpSocket::readyRead, this, &HTTPExchange::readAvailable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HTTPExchange::socketFailed);
    connect(m_socket, &QTcpSocket::disconnected, this, &HTTPExchange::disconnected);
    const quint16 port = quint16(m_request.url.port(isSecure() ? 443 : 80));
    if (auto *secure = qobject_cast<QSslSocket *>(m_socket))
        secure->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void HTTPExchange::setReadBufferSize(qint64 bytes)
{
    // Kept as well as applied, because the socket does not exist before start(), which then uses
    // this value.
    m_readBufferSize = bytes;
    if (m_socket)
        m_socket->setReadBufferSize(bytes);
}

void HTTPExchange::connected()
{
    QByteArray cookies;
    if (m_cookieJar) {
        for (const QNetworkCookie &cookie : m_cookieJar->cookiesForUrl(m_request.url)) {
            if (!cookies.isEmpty())
                cookies += "; ";
            cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
    }
    m_socket->write(requestHead(m_request, cookies));
    if (m_request.method == "POST")
        m_socket->write(m_request.body);
}

void HTTPExchange::readAvailable()
{
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    while (m_outcome == Outcome::Running && m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(chunk.data(), chunk.size());
        if (read <= 0)
            break;
        if (m_handlers.bytesReceived)
            m_handlers.bytesReceived(read);
        if (m_outcome != Outcome::Running)
            return;
        // The verdict is held in ok until the head and body from this piece have been reported, so
        // body bytes ahead of a framing error still reach the handler before the exchange ends as
        // Malformed.
        const bool ok = m_parser.feed(chunk.constData(), read, &m_body);
        if (!m_headReported && m_parser.hasHead()) {
            m_headReported = true;
            // Cookies go into the jar before headReceived runs, so a request which that handler
            // starts can already carry them. Set-Cookie values are taken one by one, as a joined
            // list would be ambiguous with the commas in their dates.
            if (m_cookieJar) {
                QList<QNetworkCookie> received;
                for (const QByteArray &value : m_parser.headerValues("Set-Cookie"))
                    received += QNetworkCookie::parseCookies(value);
                if (!received.isEmpty())
                    m_cookieJar->setCookiesFromUrl(received, m_request.url);
            }
            if (m_handlers.headReceived)
                m_handlers.headReceived();
            if (m_outcome != Outcome::Running)
                return;
        }
        if (!m_body.isEmpty()) {
            if (m_handlers.bodyReceived)
                m_handlers.bodyReceived(m_body);
            m_body.clear();
            if (m_outcome != Outcome::Running)
                return;
        }
        if (!ok) {
            end(Outcome::Malformed);
            return;
        }
        // The framing decides the end, not the peer: a complete response finishes here without
        // waiting for the connection to close.
        if (m_parser.isComplete()) {
            end(Outcome::Complete);
            return;
        }
    }
}

void HTTPExchange::socketFailed(QAbstractSocket::SocketError error)
{
    if (m_outcome != Outcome::Running)
        return;
    // A close by the peer is no failure in itself; whether the response was whole is for the
    // parser to say.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        disconnected();
        return;
    }
    m_socketError = error;
    end(Outcome::SocketError);
}

void HTTPExchange::disconnected()
{
    if (m_outcome != Outcome::Running)
        return;
    readAvailable(); // what came with the end of the connection
    if (m_outcome != Outcome::Running)
        return;
    // With 100 bytes announced and 60 received this is Truncated; a body that runs to the end of
    // the connection is Complete.
    end(m_parser.finishAtEndOfStream() ? Outcome::Complete : Outcome::Truncated);
}

void HTTPExchange::end(Outcome outcome)
{
    m_outcome = outcome;
    // The handler is moved out before the others are cleared, and called last, when the outcome is
    // set and the socket is gone.
    const std::function<void()> finished = std::move(m_handlers.finished);
    m_handlers = {};
    if (m_socket) {
        // Disconnected from this object first, as aborting the socket emits signals that would
        // lead back in here. Deletion is deferred because the call may come from one of the
        // socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (finished)
        finished();
}

void HTTPExchange::abort()
{
    m_handlers = {};
    // An outcome already reached is kept; only a running exchange becomes Aborted.
    if (m_outcome == Outcome::Running)
        m_outcome = Outcome::Aborted;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}
