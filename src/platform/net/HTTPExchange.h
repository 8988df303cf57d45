#pragma once

#include "HTTPResponseParser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkCookieJar;
class QTcpSocket;

// One HTTP/1.1 request and its response, over a connection of its own that closes afterwards, on
// the thread that makes it. The response is read as it arrives by HTTPResponseParser, so its
// framing is checked to the byte. No content coding is asked for: a body arrives as it is.
class HTTPExchange : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QUrl url;                 // http or https, with a host
        QByteArray method = "GET";
        QByteArray body;          // sent with a Content-Length when the method is POST
        QByteArray contentType;   // of the body
        QByteArray userAgent;
    };

    // Called on the thread of the exchange, never after abort() or the exchange's end.
    struct Handlers {
        std::function<void()> headReceived;             // status and headers are known
        std::function<void(QByteArray &chunk)> bodyReceived; // the next body bytes; the handler may take them
        std::function<void(qint64 bytes)> bytesReceived;     // any bytes of the response at all
        std::function<void()> finished;                 // complete, failed, or the connection ended
    };

    // What ended the exchange.
    enum class Outcome { Running, Complete, SocketError, Malformed, Truncated, Aborted };

    // The jar gives the Cookie header and keeps what Set-Cookie says; it may be null.
    HTTPExchange(Request request, QNetworkCookieJar *cookieJar, Handlers handlers, QObject *parent = nullptr);
    ~HTTPExchange() override;

    void start();
    // Closes the connection; nothing more is reported.
    void abort();
    // While reading is held, bytes wait in the socket (and the kernel) rather than in memory.
    void setReadBufferSize(qint64 bytes);

    const HTTPResponseParser &response() const { return m_parser; }
    Outcome outcome() const { return m_outcome; }
    QAbstractSocket::SocketError socketError() const { return m_socketError; }
    bool isSecure() const;

    // The bytes on the wire, for tests: method, target and headers of the request.
    static QByteArray requestHead(const Request &request, const QByteArray &cookies);

private:
    void connected();
    void readAvailable();
    void socketFailed(QAbstractSocket::SocketError error);
    void disconnected();
    void end(Outcome outcome);

    Request m_request;
    QPointer<QNetworkCookieJar> m_cookieJar;
    Handlers m_handlers;
    QTcpSocket *m_socket = nullptr;
    HTTPResponseParser m_parser;
    qint64 m_readBufferSize = 0; // 0: unbounded
    QByteArray m_body;
    Outcome m_outcome = Outcome::Running;
    QAbstractSocket::SocketError m_socketError = QAbstractSocket::UnknownSocketError;
    bool m_headReported = false;
};
