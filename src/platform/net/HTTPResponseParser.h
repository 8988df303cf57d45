#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Reads one HTTP/1.1 response as its bytes arrive (RFC 9112), strictly: interim 1xx responses are
// skipped, the body's framing (Content-Length, chunked, or the end of the connection) is checked
// to the byte, and anything malformed, conflicting or larger than the limits is an error rather
// than a shorter body. Pure: it reads bytes and never touches the network.
class HTTPResponseParser
{
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Limits {
        qint64 headerBytes = 64 * 1024; // status line and headers of one response
        int headerCount = 200;
    };

    // headRequest: the response to a HEAD has no body whatever it announces.
    explicit HTTPResponseParser(bool headRequest = false);
    HTTPResponseParser(bool headRequest, Limits limits);

    // Consumes the bytes; body bytes, without any chunk framing, are appended to *body. False once
    // the response is malformed (error() says why); later calls then consume nothing.
    bool feed(const char *data, qint64 size, QByteArray *body);
    // The connection has ended: true when the response was complete, or is complete now because
    // its body runs to the end of the connection.
    bool finishAtEndOfStream();

    bool hasHead() const { return m_state > State::Headers; }
    bool isComplete() const { return m_state == State::Done; }
    bool hasFailed() const { return m_state == State::Failed; }
    QString error() const { return m_error; }

    int statusCode() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    const QList<Header> &headers() const { return m_headers; }
    // Every value of the header joined by ", ", as RFC 9110 combines them; null when absent.
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // The body length the framing announced: Content-Length, or -1 (chunked or to the end).
    qint64 announcedLength() const { return m_announced; }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
    enum class Framing { None, Length, Chunked, ToEnd };

    bool fail(const QString &why);
    // A whole line without its CRLF, taken from the pending bytes; false while none is complete.
    bool takeLine(QByteArray *line);
    bool readStatusLine(const QByteArray &line);
    bool readHeaderLine(const QByteArray &line);
    bool beginBody();
    bool readChunkSize(const QByteArray &line);

    const bool m_headRequest;
    const Limits m_limits;
    State m_state = State::StatusLine;
    Framing m_framing = Framing::None;
    QByteArray m_pending;     // bytes of a line not complete yet
    qint64 m_headBytes = 0;   // of the current response's head
    int m_status = 0;
    QByteArray m_reason;
    QList<Header> m_headers;
    qint64 m_announced = -1;
    qint64 m_remaining = 0;   // of the body (Length) or of the current chunk
    qint64 m_bodyBytes = 0;
    QString m_error;
};
