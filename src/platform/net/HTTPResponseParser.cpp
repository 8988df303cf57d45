/*
 * Reads an HTTP/1 response from pieces cut at any byte, as a state machine that is strict about
 * where the body ends. feed() gathers lines in m_pending and hands each to the reader for the
 * current state, which checks it and picks the next state; body bytes skip m_pending and go
 * straight to the caller. beginBody() chooses among three framings: chunked, a fixed length, or up
 * to the end of the connection. At the close, finishAtEndOfStream() must be asked whether the
 * response was whole. A failure is final and keeps its first reason.
 */
#include "HTTPResponseParser.h"

#include <cstring>
#include <limits>

namespace {

// A chunk-size line, with any extensions, is never this long from a sound server.
constexpr qsizetype kChunkLineLimit = 4096;

// Letters, digits and the listed marks may form a header name. A blank is not among them, so
// "Content-Length :" is refused.
bool isTokenChar(char c)
{
    static constexpr char kSpecials[] = "!#$%&'*+-.^_`|~";
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    for (const char *s = kSpecials; *s; ++s) {
        if (*s == c)
            return true;
    }
    return false;
}

// The -1 for any other character also marks the end of the digits in readChunkSize().
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decimal digits only, no sign, no blanks, within qint64; -1 otherwise.
qint64 decimalLength(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        // Tested before multiplying, so value never overflows. After 922337203685477580 a 7 still
        // fits and gives the largest qint64, while an 8 lowers the bound to 922337203685477579 and
        // is refused.
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HTTPResponseParser::HTTPResponseParser(bool headRequest)
    : HTTPResponseParser(headRequest, Limits())
{
}

HTTPResponseParser::HTTPResponseParser(bool headRequest, Limits limits)
    : m_headRequest(headRequest)
    , m_limits(limits)
{
}

// Returns false so that a reader can leave with "return fail(...)".
bool HTTPResponseParser::fail(const QString &why)
{
    if (m_state != State::Failed) {
        m_state = State::Failed;
        m_error = why;
    }
    return false;
}

// Repeated lines "a" and "b" come back as "a, b". An absent header and one with an empty value
// both give an empty result; headerValues() tells them apart.
QByteArray HTTPResponseParser::header(const QByteArray &name) const
{
    const QList<QByteArray> values = headerValues(name);
    if (values.isEmpty())
        return {};
    QByteArray joined = values.first();
    for (qsizetype i = 1; i < values.size(); ++i)
        joined += ", " + values.at(i);
    return joined;
}

QList<QByteArray> HTTPResponseParser::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const Header &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(header.second);
    }
    return values;
}

bool HTTPResponseParser::takeLine(QByteArray *line)
{
    // A bare line feed ends a line too; the carriage return before it is optional and at most one
    // is dropped.
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0)
        return false;
    *line = m_pending.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    m_pending.remove(0, end + 1);
    return true;
}

// Appends to *body and leaves what is there. For "5\r\nhello\r\n0\r\n\r\n" the states run
// ChunkSize, ChunkData, ChunkDataEnd, ChunkSize, Trailers, Done, and body gains "hello". True
// means no error so far, not that the response is complete.
bool HTTPResponseParser::feed(const char *data, qint64 size, QByteArray *body)
{
    qint64 at = 0;
    while (at < size) {
        switch (m_state) {
        case State::Done:
            return true; // anything after the response is not ours to read
        case State::Failed:
            return false;
        case State::Body:
        case State::ChunkData: {
            if (m_framing == Framing::ToEnd) {
                body->append(data + at, size - at);
                m_bodyBytes += size - at;
                return true;
            }
            // Takes no more than the framing allows: with 10 bytes remaining and 30 at hand, 10 go
            // to the body and the next state gets the other 20.
            const qint64 take = std::min(m_remaining, size - at);
            body->append(data + at, take);
            m_bodyBytes += take;
            m_remaining -= take;
            at += take;
            if (m_remaining == 0)
                m_state = m_state == State::Body ? State::Done : State::ChunkDataEnd;
            continue;
        }
        case State::StatusLine:
        case State::Headers:
        case State::ChunkSize:
        case State::ChunkDataEnd:
        case State::Trailers:
            break;
        }

        // A line-based state: gather bytes up to the next line feed.
        const char *newline = static_cast<const char *>(memchr(data + at, '\n', size_t(size - at)));
        // Stops just after the line feed, because the line may change the state and the bytes
        // behind it may already be body.
        const qint64 take = newline ? (newline - (data + at)) + 1 : size - at;
        m_pending.append(data + at, take);
        at += take;
        const bool inHead = m_state == State::StatusLine || m_state == State::Headers || m_state == State::Trailers;
        if (inHead)
            m_headBytes += take;
        // Checked before the line is known to be complete, so a line that never ends cannot pile
        // up in m_pending. The head limit counts all the lines together, while each chunk line is
        // measured alone, since takeLine() empties m_pending.
        if ((inHead && m_headBytes > m_limits.headerBytes) || (!inHead && m_pending.size() > kChunkLineLimit))
            return fail(QStringLiteral("a response line is too long"));
        QByteArray line;
        // No line feed yet: the part stays in m_pending and the next call carries on from it.
        if (!takeLine(&line))
            return true;
        bool ok = true;
        switch (m_state) {
        case State::StatusLine: ok = readStatusLine(line); break;
        case State::Headers: ok = readHeaderLine(line); break;
        case State::ChunkSize: ok = readChunkSize(line); break;
        case State::ChunkDataEnd:
            // Only a line end may follow a chunk's data. With size 5 and "hello!" the leftover "!"
            // makes this line non-empty.
            if (!line.isEmpty())
                return fail(QStringLiteral("a chunk is longer than its size"));
            m_state = State::ChunkSize;
            break;
        case State::Trailers:
            if (line.isEmpty())
                m_state = State::Done; // trailer fields are not used
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    // Matters for an empty piece, which skips the loop: a parser that has failed still answers
    // false.
    return m_state != State::Failed;
}

bool HTTPResponseParser::readStatusLine(const QByteArray &line)
{
    // HTTP-version SP 3DIGIT [SP reason]
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // "HTTP/1.1 200" is exactly 12 characters, the shortest line accepted, and testing the size
    // first keeps the at() calls in range. A fourth digit is refused, as a space must follow the
    // code if anything does.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line.at(7)) || line.at(8) != ' '
        || !isDigit(line.at(9)) || !isDigit(line.at(10)) || !isDigit(line.at(11))
        || (line.size() > 12 && line.at(12) != ' '))
        return fail(QStringLiteral("not an HTTP/1 status line"));
    const int status = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
    if (status < 100 || status > 599)
        return fail(QStringLiteral("status %1 is out of range").arg(status));
    m_status = status;
    m_reason = line.mid(13);
    // Drops the headers of an interim response, so that only those of the last one remain.
    m_headers.clear();
    m_state = State::Headers;
    return true;
}

bool HTTPResponseParser::readHeaderLine(const QByteArray &line)
{
    if (line.isEmpty()) {
        if (m_status >= 100 && m_status < 200) {
            if (m_status == 101)
                return fail(QStringLiteral("the server switched protocols unasked"));
            // An interim response: the real one follows.
            m_state = State::StatusLine;
            // Each response head gets the full limit, whatever the interim ones before it used.
            m_headBytes = 0;
            return true;
        }
        return beginBody();
    }
    if (line.front() == ' ' || line.front() == '\t')
        return fail(QStringLiteral("a folded header line"));
    const qsizetype colon = line.indexOf(':');
    // Covers both a missing colon and one at the very start.
    if (colon <= 0)
        return fail(QStringLiteral("a header line without a name"));
    const QByteArray name = line.left(colon);
    for (const char c : name) {
        if (!isTokenChar(c))
            return fail(QStringLiteral("a header name with a character it may not have"));
    }
    if (m_headers.size() >= m_limits.headerCount)
        return fail(QStringLiteral("too many header lines"));
    // Split at the first colon only, so a value may contain colons itself.
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

bool HTTPResponseParser::beginBody()
{
    // These responses have no body whatever their headers say, so this comes before any look at
    // the lengths.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return true;
    }
    const QList<QByteArray> codings = headerValues("Transfer-Encoding");
    QList<QByteArray> lengths;
    for (const QByteArray &value : headerValues("Content-Length")) {
        // One line may hold a list: "5, 5" gives two equal entries and passes, "5, 6" is refused.
        // An empty value still yields one empty entry, which fails as malformed instead of
        // counting as absent.
        for (const QByteArray &part : value.split(','))
            lengths.append(part.trimmed());
    }
    if (!codings.isEmpty()) {
        // Two framings could disagree about where the body ends, so neither is preferred.
        if (!lengths.isEmpty())
            return fail(QStringLiteral("both Transfer-Encoding and Content-Length"));
        QList<QByteArray> list;
        for (const QByteArray &value : codings) {
            for (const QByteArray &part : value.split(','))
                list.append(part.trimmed().toLower());
        }
        // The list must be exactly one "chunked": "gzip, chunked" is refused, and so is "chunked"
        // given twice.
        if (list != QList<QByteArray>{"chunked"})
            return fail(QStringLiteral("a transfer coding other than chunked"));
        m_framing = Framing::Chunked;
        m_state = State::ChunkSize;
        m_headBytes = 0; // the trailers have a limit of their own
        return true;
    }
    if (!lengths.isEmpty()) {
        const qint64 length = decimalLength(lengths.first());
        for (const QByteArray &other : std::as_const(lengths)) {
            if (decimalLength(other) < 0 || decimalLength(other) != length)
                return fail(QStringLiteral("conflicting or malformed Content-Length"));
        }
        m_framing = Framing::Length;
        m_announced = length;
        m_remaining = length;
        // A zero length has to finish here: feed() leaves the Body state only while handling
        // further bytes, and none may come.
        m_state = length == 0 ? State::Done : State::Body;
        return true;
    }
    m_framing = Framing::ToEnd;
    m_state = State::Body;
    return true;
}

bool HTTPResponseParser::readChunkSize(const QByteArray &line)
{
    // chunk-size [ chunk-ext ] ; the extensions are not used
    qsizetype end = 0;
    qint64 size = 0;
    while (end < line.size() && hexValue(line.at(end)) >= 0) {
        // At or below this bound, shifting by four bits and adding a digit still fits in qint64.
        // "1a" gives 1, then 1 * 16 + 10 = 26.
        if (size > (std::numeric_limits<qint64>::max() >> 4))
            return fail(QStringLiteral("a chunk size out of range"));
        size = (size << 4) | hexValue(line.at(end));
        ++end;
    }
    if (end == 0)
        return fail(QStringLiteral("a malformed chunk size"));
    QByteArray rest = line.mid(end).trimmed();
    // Blanks after the digits are accepted, but then only an extension may follow: "5 ;x" passes,
    // "5 x" does not.
    if (!rest.isEmpty() && rest.front() != ';')
        return fail(QStringLiteral("a malformed chunk size"));
    // The last chunk is not yet the end: the trailer lines and the empty line that closes them are
    // still to be read.
    if (size == 0) {
        m_state = State::Trailers;
        return true;
    }
    m_remaining = size;
    m_state = State::ChunkData;
    return true;
}

// To be called once the connection has closed and all its bytes have been fed. It settles the
// state, so an unfinished response becomes a failure with its reason.
bool HTTPResponseParser::finishAtEndOfStream()
{
    if (m_state == State::Done)
        return true;
    if (m_state == State::Failed)
        return false;
    // Only this framing takes the close as its proper end; a fixed length or a chunked body must
    // have reached Done by its own count.
    if (m_state == State::Body && m_framing == Framing::ToEnd) {
        m_state = State::Done;
        return true;
    }
    if (!hasHead())
        return fail(QStringLiteral("the connection closed before a response"));
    return fail(m_framing == Framing::Length ? QStringLiteral("the body is shorter than announced")
                                             : QStringLiteral("the connection closed before the last chunk"));
}
