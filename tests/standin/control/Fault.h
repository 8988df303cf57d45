#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

// One change to a JSON reply. The path is a JSON pointer whose token "*" stands for every element
// of an array or every member of an object; "-" appends to an array. A path that leads nowhere
// changes nothing, so one edit can serve replies of different lengths.
struct JSONEdit {
    enum class Op { Remove, Set };
    Op op = Op::Set;
    QStringList path; // decoded tokens; empty: the whole document
    QJsonValue value; // Set only
};

// What a test makes a route do instead of answering normally. Everything is optional; an empty
// fault is the normal answer.
struct Fault {
    enum class Mode {
        Normal,
        Stall,        // reads the request, never answers
        Close,        // closes the connection without answering
        Truncate,     // announces the whole length, sends part of the body, closes
        StallMidBody, // announces the whole length, sends part of the body, then nothing more
        Malformed,    // a complete answer whose body is broken
        Trickle,      // the whole body, slowly: trickleBytes every trickleMs
    };
    int delayMs = 0;
    Mode mode = Mode::Normal;
    std::optional<qint64> truncateAfter; // Truncate, StallMidBody: bytes sent; default half the body
    std::optional<qint64> trickleBytes;  // Trickle: bytes per piece; default 4096
    std::optional<int> trickleMs;        // Trickle: between pieces; default 50
    std::optional<int> status;
    std::optional<QByteArray> body;        // replaces the normal body
    std::optional<QByteArray> contentType; // replaces the normal Content-Type
    QList<JSONEdit> edits;                 // applied to the (replaced) body when it is JSON

    bool isNormal() const;
    QJsonObject toJSON() const; // the form parseFault reads
};

// Limits of what a test may ask for; beyond them parseFault refuses.
inline constexpr int kMaxDelayMs = 10 * 60 * 1000;
inline constexpr int kMaxEdits = 64;
inline constexpr int kMaxPathTokens = 32;
inline constexpr qsizetype kMaxControlBodyBytes = 1024 * 1024;

struct FaultParse {
    std::optional<Fault> fault;
    QString error; // set when fault is not
};

// Reads a fault from its JSON text, e.g.
//   {"delayMs": 2000}  {"status": 503, "body": "busy"}  {"mode": "truncate", "truncateAfter": 10}
//   {"mode": "trickle", "trickleBytes": 8192, "trickleMs": 100}
//   {"edits": [{"op": "remove", "path": "/response/*/url"}, {"op": "set", "path": "/response/1/duration", "value": "215"}]}
// Unknown keys, wrong types and values out of range are refused with a message saying which.
FaultParse parseFault(const QByteArray &json);

std::optional<QString> modeName(Fault::Mode mode);
std::optional<Fault::Mode> modeFromName(const QString &name);

// JSON pointer text (RFC 6901) to tokens and back.
std::optional<QStringList> parsePointer(const QString &pointer, QString *error = nullptr);
QString pointerText(const QStringList &tokens);

QJsonValue applyEdits(QJsonValue document, const QList<JSONEdit> &edits);
// The body with the edits applied, when it is a JSON object or array; otherwise unchanged.
QByteArray applyEdits(const QByteArray &body, const QList<JSONEdit> &edits);

// A body of the same kind of length that no reader accepts: neither JSON, XML nor any image or
// audio format.
QByteArray malformedBody(const QByteArray &body);

} // namespace standin
