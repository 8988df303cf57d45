#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>

class QThread;

namespace test {

// A local HTTP server for audio streams that arrive at a pace of their own: as fast as the
// connection takes them, trickling at a byte rate after the header, or stalling after some bytes
// with the connection kept open. Unknown paths get 404. It runs on a thread of its own, and can
// hold every transfer at any moment (nothing more is sent until it lets go).
class PacedStreamServer
{
public:
    struct Stream {
        QByteArray body;
        qint64 bytesPerSecond = 0; // 0: as fast as it goes
        qint64 stallAfter = -1;    // body bytes sent before it goes silent; -1: the whole body
    };

    PacedStreamServer(); // listens at once on 127.0.0.1
    ~PacedStreamServer();
    PacedStreamServer(const PacedStreamServer &) = delete;
    PacedStreamServer &operator=(const PacedStreamServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString baseURL() const; // "http://127.0.0.1:<port>"

    void route(const QString &path, const Stream &stream); // path without query
    void setHeld(bool held);
    qint64 bodyBytesSent() const { return m_sent; }
    int requestCount() const { return m_requests; }

private:
    class Worker;
    friend class Worker;
    bool lookUp(const QString &path, Stream &stream) const;

    mutable QMutex m_mutex;
    QHash<QString, Stream> m_routes;
    std::atomic<bool> m_held{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_requests{0};
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace test
