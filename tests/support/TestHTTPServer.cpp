/*
 * Runs a small HTTP/1.x server on the loopback interface in its own thread, so that a test can
 * script replies, broken ones included, and inspect what a client sent. TestHTTPServer is the test
 * thread's side: it starts and stops the Worker by blocking calls and shares routes and recorded
 * requests with it under a mutex. On the server thread, bytes gather in a buffer per connection,
 * parseRequest cuts requests from it, replyFor records each and picks a reply, and answer sends it
 * or hands it to stream or trickle.
 */
#include "TestHTTPServer.h"

#include <QHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace test {

namespace {

// Bounds that only a broken or hostile client reaches; beyond them the request is refused.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

// Present keys with no value read as "", so that null keeps meaning "absent".
QString nonNull(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// The characters HTTP allows in a method or a header name. Bytes above 127 fall outside the ranges
// and are refused.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Checked before toLongLong, which would also take a sign; the empty string is refused too.
bool isHex(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool isDigits(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the number matters to most clients, so a status without an entry still gets a valid status
// line with a placeholder phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Reads one line ending in LF (a CR before it is dropped). False when the line is not complete.
bool readLine(const QByteArray &buffer, qsizetype &pos, QByteArray &line)
{
    // When no LF has arrived yet, pos and line stay untouched. For "ab\r\n" read from 0, the LF is
    // at 3, the length drops from 3 to 2 for the CR, and pos becomes 4.
    const qsizetype end = buffer.indexOf('\n', pos);
    if (end < 0)
        return false;
    qsizetype length = end - pos;
    if (length > 0 && buffer.at(end - 1) == '\r')
        --length;
    line = buffer.mid(pos, length);
    pos = end + 1;
    return true;
}

// The value of a header that may appear once, or several times with one value; conflicting
// values make it ambiguous.
QByteArray singleHeader(const RecordedRequest &request, QByteArrayView name, bool &present, bool &ambiguous)
{
    // Every occurrence is compared with the one before it, so "5" twice is accepted while "5" and
    // "6" set ambiguous, which is never cleared again. The value returned is the last one, and
    // present tells an absent header from an empty one.
    QByteArray value;
    present = false;
    ambiguous = false;
    for (const auto &header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (present && header.second != value)
            ambiguous = true;
        value = header.second;
        present = true;
    }
    return value;
}

// Connection headers hold comma-separated lists and may be repeated, so "keep-alive, Upgrade"
// matches either option, whatever its case.
bool hasConnectionOption(const RecordedRequest &request, QByteArrayView option)
{
    for (const auto &header : request.headers) {
        if (header.first.compare("connection", Qt::CaseInsensitive) != 0)
            continue;
        const QList<QByteArray> options = header.second.split(',');
        for (const QByteArray &o : options) {
            if (o.trimmed().compare(option, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Keeps order and duplicates: "a=1&a=2&b" gives (a, 1), (a, 2) and (b, ""). Unlike in decodeForm,
// a "+" stays a plus sign here.
QList<QPair<QString, QString>> decodeQuery(const QByteArray &rawQuery)
{
    QList<QPair<QString, QString>> pairs;
    if (rawQuery.isEmpty())
        return pairs;
    const QUrlQuery query(QString::fromUtf8(rawQuery));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        pairs.append({nonNull(item.first), nonNull(item.second)});
    return pairs;
}

// HTML forms encode a space as "+", so it is undone before the percent-decoding.
QList<QPair<QString, QString>> decodeForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    const QList<QByteArray> fields = body.split('&');
    for (QByteArray field : fields) {
        if (field.isEmpty())
            continue;
        field.replace('+', ' ');
        // The split comes before the percent-decoding, so an encoded "=" or "&" stays part of its
        // key or value. For example "a=1+2%2B3" gives the key "a" and the value "1 2+3".
        const qsizetype eq = field.indexOf('=');
        const QByteArray key = eq < 0 ? field : field.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : field.mid(eq + 1);
        pairs.append({nonNull(QUrl::fromPercentEncoding(key)), nonNull(QUrl::fromPercentEncoding(value))});
    }
    return pairs;
}

// Parameters after the semicolon, such as a charset, do not count.
bool isFormContentType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
    return type.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) == 0;
}

// Incomplete means wait for more bytes and parse again from the start; Bad means the request can
// never become valid and the connection is to be closed.
enum class Parse { Incomplete, Bad, Done };

// Reads the chunked body that starts at pos; trailer fields are read and dropped.
Parse parseChunkedBody(const QByteArray &buffer, qsizetype &pos, QByteArray &body)
{
    QByteArray line;
    for (;;) {
        // An unfinished line is waited for only up to the header limit; otherwise a client that
        // never sends a LF could grow the buffer without end.
        if (!readLine(buffer, pos, line))
            return buffer.size() - pos > kMaxHeaderBytes ? Parse::Bad : Parse::Incomplete;
        const qsizetype semicolon = line.indexOf(';');
        const QByteArray sizeText = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
        // Fifteen hex digits stay below 2^60, so neither the conversion nor the sum with
        // body.size() can overflow a qint64. Chunk extensions after the semicolon have been cut
        // off already.
        if (!isHex(sizeText) || sizeText.size() > 15)
            return Parse::Bad;
        const qint64 size = sizeText.toLongLong(nullptr, 16);
        if (body.size() + size > kMaxBodyBytes)
            return Parse::Bad;
        // The chunk of size zero ends the data. Trailer lines may follow it, and only the empty
        // line after them completes the body, leaving pos at the next request.
        if (size == 0) {
            for (;;) {
                if (!readLine(buffer, pos, line))
                    return buffer.size() - pos > kMaxHeaderBytes ? Parse::Bad : Parse::Incomplete;
                if (line.isEmpty())
                    return Parse::Done;
            }
        }
        if (buffer.size() - pos < size)
            return Parse::Incomplete;
        body += buffer.mid(pos, size);
        pos += size;
        // The data of a chunk must be followed by an empty line. That takes two bytes at most, CR
        // and LF, so more than two without a LF cannot turn out right.
        if (!readLine(buffer, pos, line))
            return buffer.size() - pos > 2 ? Parse::Bad : Parse::Incomplete;
        if (!line.isEmpty())
            return Parse::Bad;
    }
}

// Parses one request from the start of buffer. On Done, consumed is its length in bytes.
Parse parseRequest(const QByteArray &buffer, RecordedRequest &request, qsizetype &consumed,
                   bool &keepAlive)
{
    // Nothing is remembered between attempts: the caller keeps the whole buffer and passes a new
    // request each time. The request may be half filled unless the result is Done, and consumed is
    // set only then.
    qsizetype pos = 0;
    QByteArray line;
    do { // blank lines before a request are allowed
        if (!readLine(buffer, pos, line))
            return buffer.size() > kMaxHeaderBytes ? Parse::Bad : Parse::Incomplete;
    } while (line.isEmpty());

    // Splitting at single spaces makes the form strict: "GET /a HTTP/1.1" gives three parts, while
    // a doubled space gives four and is refused.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)))
        return Parse::Bad;
    const QByteArray &target = parts.at(1);
    const QByteArray &version = parts.at(2);
    // Only targets that are a path are taken, not a full address as sent to a proxy, nor the "*"
    // of OPTIONS.
    if (!target.startsWith('/') || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return Parse::Bad;
    if (std::any_of(target.begin(), target.end(), [](char c) { return uchar(c) < 0x21 || c == 0x7f; }))
        return Parse::Bad;

    for (;;) {
        if (!readLine(buffer, pos, line))
            return buffer.size() > kMaxHeaderBytes ? Parse::Bad : Parse::Incomplete;
        // The check above covers a header block that is still incomplete; this one covers a block
        // that came in whole but is too long.
        if (pos > kMaxHeaderBytes)
            return Parse::Bad;
        if (line.isEmpty())
            break;
        if (line.startsWith(' ') || line.startsWith('\t')) // obsolete line folding
            return Parse::Bad;
        // A missing colon gives -1 and an empty name gives 0, both refused. A space before the
        // colon fails as well, since it is no token character.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return Parse::Bad;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    bool present = false;
    bool ambiguous = false;
    const QByteArray transferEncoding =
            singleHeader(request, "transfer-encoding", present, ambiguous).trimmed().toLower();
    const bool chunked = present;
    // The end of the body can be found only when chunked is the last coding. Codings before it,
    // such as gzip in "gzip, chunked", are accepted, but the recorded body is then still encoded
    // that way.
    if (chunked && (ambiguous || !transferEncoding.endsWith("chunked")))
        return Parse::Bad;
    const QByteArray contentLength = singleHeader(request, "content-length", present, ambiguous);
    if (chunked) { // wins over any Content-Length
        const Parse body = parseChunkedBody(buffer, pos, request.body);
        if (body != Parse::Done)
            return body;
    } else if (present) {
        // Fifteen decimal digits always fit a qint64, so the conversion needs no overflow check. A
        // request with neither header has an empty body.
        if (ambiguous || !isDigits(contentLength) || contentLength.size() > 15)
            return Parse::Bad;
        const qint64 length = contentLength.toLongLong();
        if (length > kMaxBodyBytes)
            return Parse::Bad;
        if (buffer.size() - pos < length)
            return Parse::Incomplete;
        request.body = buffer.mid(pos, length);
        pos += length;
    }

    request.method = parts.at(0);
    const qsizetype fragment = target.indexOf('#');
    const QByteArray withoutFragment = fragment < 0 ? target : target.left(fragment);
    const qsizetype question = withoutFragment.indexOf('?');
    // The path is decoded only after the query has been split off, so an encoded question mark
    // does not start a query: "/a%3Fb?x=1" gives the path "/a?b" and the raw query "x=1". Routes
    // are looked up by this decoded path.
    request.path = QUrl::fromPercentEncoding(question < 0 ? withoutFragment : withoutFragment.left(question));
    request.rawQuery = question < 0 ? QByteArray() : withoutFragment.mid(question + 1);
    request.query = decodeQuery(request.rawQuery);
    if (isFormContentType(request.header("Content-Type")))
        request.form = decodeForm(request.body);

    // HTTP/1.1 connections persist unless the client says close; HTTP/1.0 connections end unless
    // it asks for keep-alive.
    keepAlive = version == "HTTP/1.1" ? !hasConnectionOption(request, "close")
                                      : hasConnectionOption(request, "keep-alive");
    consumed = pos;
    return Parse::Done;
}

// What to do for a path. A handler, when set, takes precedence over the fixed reply.
struct Route {
    Reply reply;
    TestHTTPServer::Handler handler;
};

} // namespace

// Lives on the server thread. Everything under `mutex` is also read and written by the test
// thread; the rest is touched only on the server thread.
class TestHTTPServer::Worker : public QObject
{
public:
    // Usually finds nothing to do, because ~TestHTTPServer has shut the worker down before its
    // thread ends.
    ~Worker() override { shutdown(); }

    mutable QMutex mutex;
    QList<RecordedRequest> requests;
    // Atomic so that answeredCount can read it without the mutex. It counts replies handed over in
    // full, not those that were cut off or stalled.
    std::atomic<int> answered{0};
    std::map<QString, Route> routes;
    Handler fallback;

    // Must run on the server thread, since the listener and its sockets belong to the thread that
    // creates them. Returns the port in use, which the system picks when options.port is 0, or 0
    // with the error set on failure.
    quint16 listen(const ServerOptions &options, QString &error)
    {
        if (options.tls) {
            // A TLS connection becomes pending only once its handshake has succeeded.
            auto *server = new QSslServer(this);
            server->setSslConfiguration(*options.tls);
            connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        if (!m_server->listen(QHostAddress::LocalHost, options.port)) {
            error = m_server->errorString();
            qWarning("TestHTTPServer: cannot listen: %s", qPrintable(error));
            return 0;
        }
        return m_server->serverPort();
    }

    // Closes the listener and every connection. Afterwards no socket is left that could call back.
    void shutdown()
    {
        if (!m_server)
            return;
        m_server->close();
        m_connections.clear();
        const QList<QTcpSocket *> sockets = m_server->findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets) {
            // Disconnected before the abort, which would otherwise emit disconnected and run drop
            // on a socket that is deleted just below.
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
        }
        delete m_server; // and the sockets it parents
        m_server = nullptr;
    }

private:
    struct Connection {
        // Counts from 1 and is copied into each request, so a test can tell whether a client
        // reused a connection.
        int number = 0;
        QHostAddress peerAddress;
        quint16 peerPort = 0;
        // Bytes received but not yet consumed: part of a request, or several requests sent without
        // waiting for the replies.
        QByteArray buffer;
        bool busy = false;    // an answer is pending (delay or stall): later requests wait
        bool closing = false; // nothing more is read or answered
    };

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            Connection connection;
            connection.number = ++m_connectionCount;
            connection.peerAddress = socket->peerAddress();
            connection.peerPort = socket->peerPort();
            m_connections.insert(socket, connection);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const auto it = m_connections.find(socket);
                // Input on a closing connection is read and thrown away, so it does not pile up in
                // the socket. On a busy connection it is still buffered, and process leaves it for
                // later.
                if (it == m_connections.end() || it->closing) {
                    socket->readAll();
                    return;
                }
                it->buffer += socket->readAll();
                process(socket);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
            connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
                // An error that leaves the socket connected does not end the connection.
                if (socket->state() == QAbstractSocket::UnconnectedState)
                    drop(socket);
            });
        }
    }

    // May run inside a call that closes the socket, hence deleteLater.
    void drop(QTcpSocket *socket)
    {
        // Both the error and the disconnected signal can lead here for one socket. Only the first
        // call finds the entry, so the socket is scheduled for deletion once.
        if (m_connections.remove(socket))
            socket->deleteLater();
    }

    // Answers every complete request in the buffer, one after the other.
    void process(QTcpSocket *socket)
    {
        for (;;) {
            // Looked up anew on each round, because answering the previous request may have closed
            // the socket and removed its entry.
            auto it = m_connections.find(socket);
            if (it == m_connections.end() || it->busy || it->closing)
                return;
            RecordedRequest request;
            qsizetype consumed = 0;
            bool keepAlive = true;
            const Parse result = parseRequest(it->buffer, request, consumed, keepAlive);
            if (result == Parse::Incomplete)
                return;
            if (result == Parse::Bad) {
                // A request that cannot be parsed is neither recorded nor counted as answered.
                // Where the next request would start is unknown, so the rest of the buffer goes
                // and the connection ends.
                it->closing = true;
                it->buffer.clear();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            // Taken out before the reply is made, so whatever remains starts with the next
            // request.
            it->buffer.remove(0, consumed);
            request.connectionNumber = it->number;
            request.peerAddress = it->peerAddress;
            request.peerPort = it->peerPort;

            const Reply reply = replyFor(request);
            // A handler may have run in between, so the old iterator is not used again.
            it = m_connections.find(socket);
            if (it == m_connections.end())
                return;
            if (reply.delayMs > 0) {
                // Marks the connection busy so that later requests stay in the buffer and replies
                // keep the order of the requests. The timer captures copies, since the locals here
                // are gone when it fires.
                it->busy = true;
                const QPointer<QTcpSocket> guard(socket);
                const QByteArray method = request.method;
                QTimer::singleShot(reply.delayMs, this, [this, guard, reply, method, keepAlive] {
                    // The client may have gone meanwhile.
                    if (!guard)
                        return;
                    const auto it = m_connections.find(guard.data());
                    if (it == m_connections.end())
                        return;
                    // Cleared before answer, which may set it again for a stall or a trickle;
                    // process then goes on with buffered requests only if the connection is still
                    // free.
                    it->busy = false;
                    answer(guard.data(), method, reply, keepAlive);
                    process(guard.data());
                });
                return;
            }
            answer(socket, request.method, reply, keepAlive);
        }
    }

    Reply replyFor(const RecordedRequest &request)
    {
        Route route;
        bool routed = false;
        {
            QMutexLocker lock(&mutex);
            // Recorded before the reply is chosen, so a handler that asks for the requests already
            // finds its own among them, and a request whose reply stalls is listed too.
            requests.append(request);
            const auto it = routes.find(request.path);
            if (it != routes.end()) {
                // Copied under the lock, so the test thread may replace or clear the route while
                // the handler runs.
                route = it->second;
                routed = true;
            } else if (fallback) {
                route.handler = fallback;
                routed = true;
            }
        }
        if (!routed) {
            Reply notFound;
            notFound.status = 404;
            // Without a content type the 404 goes out with no Content-Type header.
            notFound.contentType.clear();
            return notFound;
        }
        // Outside the lock: a handler may well ask the server about its requests.
        return route.handler ? route.handler(request) : route.reply;
    }

    // Tries the forms of a reply in a fixed order: stall or close, then raw bytes, then a repeated
    // body, then an ordinary one. The first that applies wins, so raw bytes hide the status,
    // headers and body of the same reply.
    void answer(QTcpSocket *socket, const QByteArray &method, const Reply &reply, bool keepAlive)
    {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || socket->state() != QAbstractSocket::ConnectedState)
            return;
        switch (reply.mode) {
        case Reply::Mode::Stall:
            // Nothing is sent and busy is never cleared, so the client waits until it gives up or
            // the server shuts down.
            it->busy = true;
            return;
        case Reply::Mode::Close:
            // Set before disconnectFromHost, which may emit disconnected at once; drop then
            // removes the entry, and the iterator is no longer valid.
            it->closing = true;
            socket->disconnectFromHost();
            return;
        case Reply::Mode::Normal:
        case Reply::Mode::Truncate:
        case Reply::Mode::StallMidBody:
            break;
        }

        if (!reply.raw.isEmpty()) {
            if (reply.trickleMs > 0) {
                trickle(socket, reply.raw, reply.trickleMs, reply.trickleBytes);
                return;
            }
            // Raw bytes are sent as they are, status line included. The server does not know
            // whether they mark their own end, so the connection closes after them.
            socket->write(reply.raw);
            socket->flush();
            ++answered;
            it->closing = true;
            socket->disconnectFromHost();
            return;
        }
        if (reply.repeatCount > 0) {
            stream(socket, method, reply);
            return;
        }
        const bool truncate = reply.mode == Reply::Mode::Truncate;
        const bool stallMidBody = reply.mode == Reply::Mode::StallMidBody;
        // Without an announced length only the end of the connection tells the client that the
        // body is over, so such a reply cannot keep it open.
        const bool close = truncate || !keepAlive || !reply.announceLength;
        // These statuses never carry a body; HEAD announces one but does not send it.
        const bool noBodyStatus = (reply.status >= 100 && reply.status < 200) || reply.status == 204
                || reply.status == 304;
        const bool sendBody = !noBodyStatus && method != "HEAD";
        // A Content-Type among the reply's own headers replaces the default one, so that the
        // header is not sent twice.
        const bool hasOwnContentType = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto &h) {
            return h.first.compare("content-type", Qt::CaseInsensitive) == 0;
        });

        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                + "\r\n";
        if (!reply.contentType.isEmpty() && !hasOwnContentType && !noBodyStatus)
            head += "Content-Type: " + reply.contentType + "\r\n";
        if (!noBodyStatus && reply.announceLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        for (const auto &header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "\r\n";

        socket->write(head);
        if (sendBody && reply.trickleMs > 0) {
            trickle(socket, reply.body, reply.trickleMs, reply.trickleBytes);
            return;
        }
        // The announced length is still that of the whole body. With 10 bytes and truncateAfter 4,
        // the client is told 10 and gets 4, then sees the connection close or go silent. The bound
        // keeps a negative or too large truncateAfter within the body.
        if (sendBody)
            socket->write(truncate || stallMidBody
                                  ? reply.body.left(qBound<qint64>(0, reply.truncateAfter, reply.body.size()))
                                  : reply.body);
        if (stallMidBody) {
            it->busy = true; // the rest never comes; later requests on this connection wait
            return;
        }
        if (!truncate) {
            socket->flush();
            ++answered;
        }
        if (close) {
            it->closing = true;
            socket->disconnectFromHost(); // after the bytes written so far have gone
        }
    }

    // A long body made piece by piece while the socket drains, then the connection closes.
    void stream(QTcpSocket *socket, const QByteArray &method, const Reply &reply)
    {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        // Both flags stay set: no later request on this connection is read or answered.
        it->busy = true;
        it->closing = true;
        // The length is computed without building the body. One byte of body, a unit of 2 bytes
        // repeated 3 times and a tail of 1 byte give 1 + 6 + 1 = 8.
        const qint64 length = reply.body.size() + reply.repeatUnit.size() * reply.repeatCount + reply.repeatTail.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        if (reply.announceLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto &header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        socket->write(head + "\r\n" + (method == "HEAD" ? QByteArray() : reply.body));
        if (method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        // Units still to be queued. At 0 only the tail is missing, and -1 means that all has been
        // queued. It is shared because refill runs again each time the socket reports written
        // bytes.
        auto left = std::make_shared<qint64>(reply.repeatCount);
        const QPointer<QTcpSocket> guard(socket);
        const auto refill = [this, guard, left, unit = reply.repeatUnit, tail = reply.repeatTail] {
            if (!guard || *left < 0)
                return;
            // Keep about a megabyte queued, never the whole body.
            while (*left > 0 && guard->bytesToWrite() < 1024 * 1024) {
                // Writes about 64 KB at a time: a unit of 100 bytes goes out 655 at once, a unit
                // above 65536 bytes one at a time. The inner maximum avoids a division by zero for
                // an empty unit.
                const qint64 units = std::min<qint64>(*left, std::max<qint64>(1, 65536 / std::max<qsizetype>(unit.size(), 1)));
                guard->write(unit.repeated(qsizetype(units)));
                *left -= units;
            }
            // The counter becomes -1 before the last write and the disconnect, so a further
            // bytesWritten signal cannot send the tail or count the reply twice.
            if (*left == 0) {
                *left = -1;
                guard->write(tail);
                ++answered;
                guard->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, refill);
        refill();
    }

    // Sends the bytes a piece at a time, then closes the connection; the connection stays busy.
    void trickle(QTcpSocket *socket, const QByteArray &bytes, int intervalMs, qint64 pieceBytes)
    {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        it->busy = true;
        it->closing = true;
        // A child of the socket, so the timer ends with the connection.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        const QPointer<QTcpSocket> guard(socket);
        const auto sendPiece = [this, guard, timer, bytes, sent, pieceBytes] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // The first piece goes out after one interval, not at once. Ten bytes in pieces of 4
            // take three ticks, with 4, 4 and 2 bytes; an empty reply ends at the first tick.
            const QByteArray piece = bytes.mid(*sent, pieceBytes);
            *sent += piece.size();
            guard->write(piece);
            // Pushes each piece out on its own instead of letting it wait for the next.
            guard->flush();
            if (*sent >= bytes.size()) {
                timer->stop();
                ++answered;
                guard->disconnectFromHost();
            }
        };
        connect(timer, &QTimer::timeout, this, sendPiece);
        timer->start(intervalMs);
    }

    QTcpServer *m_server = nullptr;
    // An entry exists as long as the connection counts as alive. Callbacks that run later look
    // their socket up here first and do nothing when it is gone.
    QHash<QTcpSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};

// The first of several equal keys wins. A null string means the key is absent, an empty one that
// it came without a value.
QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &pair : query) {
        if (pair.first == key)
            return nonNull(pair.second);
    }
    return QString();
}

bool RecordedRequest::hasQueryKey(const QString &key) const
{
    return std::any_of(query.begin(), query.end(), [&](const auto &pair) { return pair.first == key; });
}

QString RecordedRequest::formValue(const QString &key) const
{
    for (const auto &pair : form) {
        if (pair.first == key)
            return nonNull(pair.second);
    }
    return QString();
}

// Ignores case and returns the first match, or a null array when there is none.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

Reply Reply::json(const QByteArray &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "application/json; charset=utf-8";
    return reply;
}

Reply Reply::text(const QByteArray &body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

TestHTTPServer::TestHTTPServer()
    : TestHTTPServer(ServerOptions())
{
}

TestHTTPServer::TestHTTPServer(const ServerOptions &options)
    : m_tls(options.tls.has_value())
{
    // The worker is moved before the thread starts, and the listener is created by the queued call
    // below, so that it belongs to the server thread.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("TestHTTPServer"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread);
    // Deferred deletes still run once the thread's loop has ended.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    quint16 port = 0;
    QString error;
    Worker *worker = m_worker;
    // Blocks until listen has returned, which is why the lambda may refer to locals of this
    // constructor and why the port is known once the object exists.
    QMetaObject::invokeMethod(m_worker, [worker, &options, &port, &error] { port = worker->listen(options, error); },
                              Qt::BlockingQueuedConnection);
    m_port = port;
    m_listenError = error;
}

TestHTTPServer::~TestHTTPServer()
{
    Worker *worker = m_worker;
    // The sockets must be closed on the thread they belong to, while its event loop still runs.
    // Blocking here also means that the last test object must not be destroyed from a handler,
    // which would wait for its own thread.
    QMetaObject::invokeMethod(m_worker, [worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool TestHTTPServer::isListening() const
{
    // A failed listen leaves the port at 0; a running server never has that port.
    return m_port != 0;
}

QString TestHTTPServer::listenError() const
{
    return m_listenError;
}

quint16 TestHTTPServer::port() const
{
    return m_port;
}

bool TestHTTPServer::isTLS() const
{
    return m_tls;
}

QString TestHTTPServer::baseURL() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(m_port);
}

QUrl TestHTTPServer::url(const QString &pathAndQuery) const
{
    // The text is appended right after the port, so it has to start with a slash.
    return QUrl(baseURL() + pathAndQuery);
}

void TestHTTPServer::route(const QString &path, const Reply &reply)
{
    QMutexLocker lock(&m_worker->mutex);
    // Replaces an earlier route for the path, whether that was a reply or a handler. The path is
    // the decoded one without a query, so "/a b" serves a request for "/a%20b".
    m_worker->routes[path] = Route{reply, {}};
}

void TestHTTPServer::route(const QString &path, Handler handler)
{
    QMutexLocker lock(&m_worker->mutex);
    // The handler will run on the server thread, so data it shares with the test needs its own
    // protection.
    m_worker->routes[path] = Route{Reply(), std::move(handler)};
}

void TestHTTPServer::clearRoutes()
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->routes.clear();
}

void TestHTTPServer::setFallback(Handler handler)
{
    QMutexLocker lock(&m_worker->mutex);
    // Serves paths without a route; an empty handler brings the 404 back.
    m_worker->fallback = std::move(handler);
}

QList<RecordedRequest> TestHTTPServer::requests() const
{
    QMutexLocker lock(&m_worker->mutex);
    // Returns a copy made under the lock, which the caller can read while the server goes on
    // recording.
    return m_worker->requests;
}

QList<RecordedRequest> TestHTTPServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    QMutexLocker lock(&m_worker->mutex);
    for (const RecordedRequest &request : std::as_const(m_worker->requests)) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int TestHTTPServer::requestCount() const
{
    QMutexLocker lock(&m_worker->mutex);
    return int(m_worker->requests.size());
}

void TestHTTPServer::clearRequests()
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->requests.clear();
    // A reply still under way adds to the new count when it finishes.
    m_worker->answered = 0;
}

bool TestHTTPServer::waitForRequests(int n, int timeoutMs) const
{
    // Handles events while waiting, so a client living on the test thread can make progress. The
    // count runs from the last clearRequests, and a request counts once it is recorded, possibly
    // before its reply is sent.
    return QTest::qWaitFor([this, n] { return requestCount() >= n; }, timeoutMs);
}

int TestHTTPServer::answeredCount() const
{
    return m_worker->answered.load();
}

} // namespace test
