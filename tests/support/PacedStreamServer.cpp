/*
 * Serves registered byte arrays over loopback HTTP from a worker thread. A request is collected up
 * to its blank line, matched to a route and turned into a Transfer, whose next chunk a repeating
 * timer then hands to the socket until its end is reached. Routes cross between the threads under
 * a mutex, the hold flag and the counters as atomics. The owner's constructor and destructor block
 * on the worker, so the port is known once construction is over and the sockets are gone before
 * the thread quits.
 */
#include "PacedStreamServer.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace test {

namespace {

constexpr int kTickMs = 10;
constexpr qint64 kMaxQueued = 64 * 1024; // what the socket may hold unsent

struct Transfer {
    QByteArray body;
    qint64 offset = 0;
    qint64 end = 0;
    qint64 bytesPerTick = 0; // 0: no pacing
};

} // namespace

// Runs on the server's own thread once moved there, so its transfers need no lock.
class PacedStreamServer::Worker : public QObject
{
public:
    explicit Worker(PacedStreamServer *owner)
        : m_owner(owner)
    {
    }

    quint16 start()
    {
        // Created here and not in the constructor, because start() already runs on the worker
        // thread, where the server, the timer and their parent must all live.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
        m_timer = new QTimer(this);
        m_timer->setInterval(kTickMs);
        connect(m_timer, &QTimer::timeout, this, &Worker::pump);
        m_timer->start();
        // Port 0 lets the system pick a free one. A returned 0 means that listening failed, which
        // is what isListening() tests.
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void stop()
    {
        delete m_server;
        m_server = nullptr;
        delete m_timer;
        m_timer = nullptr;
        // Deleting a connected socket may emit disconnected, whose handler removes it from
        // m_transfers, so the loop walks a copy of the keys.
        const QList<QTcpSocket *> sockets = m_transfers.keys();
        for (QTcpSocket *socket : sockets)
            delete socket;
        m_transfers.clear();
    }

private:
    void accept(QTcpSocket *socket)
    {
        // Takes the socket away from the QTcpServer, which would otherwise delete it along with
        // itself.
        socket->setParent(this);
        // Shared by the handler's calls, since a request header may arrive in several pieces.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            if (m_transfers.contains(socket))
                return; // one request per connection
            *request += socket->readAll();
            if (request->contains("\r\n\r\n"))
                answer(socket, *request);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_transfers.remove(socket);
            socket->deleteLater();
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        ++m_owner->m_requests;
        // For "GET /a?x=1 HTTP/1.1" the path becomes "/a". value() gives an empty word where a
        // malformed line has too few, and that ends in the 404.
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        const QString target = QString::fromLatin1(words.value(1));
        const QString path = target.section(u'?', 0, 0);
        Stream stream;
        if (words.value(0) != "GET" || !m_owner->lookUp(path, stream)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        Transfer transfer;
        transfer.body = stream.body;
        const qint64 size = stream.body.size();
        // Only the start of the range is captured. With a body of 1000 bytes, "bytes=200-" gives
        // offset 200, a length of 800 and "bytes 200-999/1000".
        static const QRegularExpression range(QStringLiteral("\r\nrange: *bytes=(\\d+)-"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = range.match(QString::fromLatin1(request));
        if (match.hasMatch())
            transfer.offset = std::min(size, match.captured(1).toLongLong());
        // The stall point counts from the start of the body, not from the requested offset. The
        // length announced below still covers all the rest, so the client keeps waiting for bytes
        // that do not come.
        transfer.end = stream.stallAfter < 0 ? size : std::min(size, stream.stallAfter);
        // 16000 bytes per second make 160 per tick. A rate of 50 would round down to 0, which
        // means no pacing, so it is raised to 1.
        transfer.bytesPerTick = stream.bytesPerSecond > 0 ? std::max<qint64>(1, stream.bytesPerSecond * kTickMs / 1000) : 0;
        QByteArray head = match.hasMatch() ? QByteArray("HTTP/1.1 206 Partial Content\r\n")
                                           : QByteArray("HTTP/1.1 200 OK\r\n");
        head += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        head += "Content-Length: " + QByteArray::number(size - transfer.offset) + "\r\n";
        if (match.hasMatch())
            head += "Content-Range: bytes " + QByteArray::number(transfer.offset) + '-' + QByteArray::number(size - 1)
                    + '/' + QByteArray::number(size) + "\r\n";
        socket->write(head + "\r\n");
        m_transfers.insert(socket, transfer);
        // Sends the first chunk now instead of at the next tick.
        pump();
    }

    void pump()
    {
        // Offsets stay as they are, so transfers resume where they stopped. A new request still
        // gets its header while held.
        if (m_owner->m_held)
            return;
        for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
            QTcpSocket *socket = it.key();
            Transfer &transfer = it.value();
            // Shrinks to nothing when the client does not read, which bounds the unsent data per
            // connection.
            const qint64 room = kMaxQueued - socket->bytesToWrite();
            qint64 chunk = std::min(transfer.end - transfer.offset, room);
            if (transfer.bytesPerTick > 0)
                chunk = std::min(chunk, transfer.bytesPerTick);
            // A finished or stalled transfer stays in the table with its connection open, until
            // the socket disconnects.
            if (chunk <= 0)
                continue;
            socket->write(transfer.body.constData() + transfer.offset, chunk);
            transfer.offset += chunk;
            m_owner->m_sent += chunk;
        }
    }

    PacedStreamServer *m_owner;
    QTcpServer *m_server = nullptr;
    QTimer *m_timer = nullptr;
    QHash<QTcpSocket *, Transfer> m_transfers;
};

PacedStreamServer::PacedStreamServer()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("PacedStreamServer"));
    m_thread->start();
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread);
    // The thread must already be running, or this blocking call would never return. Waiting here
    // means m_port is set before anyone can read it.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->start(); }, Qt::BlockingQueuedConnection);
}

PacedStreamServer::~PacedStreamServer()
{
    // The sockets and the timer have to be destroyed on their own thread, while its event loop
    // still runs. Only after wait() is the emptied worker deleted from this one.
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

QString PacedStreamServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void PacedStreamServer::route(const QString &path, const Stream &stream)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(path, stream);
}

void PacedStreamServer::setHeld(bool held)
{
    m_held = held;
}

bool PacedStreamServer::lookUp(const QString &path, Stream &stream) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd())
        return false;
    // Copied under the lock, so replacing a route later does not touch transfers already under
    // way.
    stream = *it;
    return true;
}

} // namespace test
