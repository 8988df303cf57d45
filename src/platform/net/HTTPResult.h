#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkReply>
#include <QString>

// Why a request failed. The codes follow the usual URL-loading error numbers, so that callers can
// tell a cancellation (-999) from everything else.
struct HTTPError {
    enum Code {
        None = 0,
        Unknown = -1,
        Cancelled = -999,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        BadServerResponse = -1011,   // a status outside 200..299, or no HTTP answer at all
        SecureConnectionFailed = -1200,
        CannotDecodeContent = -1016, // not the expected JSON or text
        DataLengthExceedsMaximum = -1103, // a reply larger than the client accepts
        CannotCreateFile = -3000,    // a download's file could not be opened for writing
        CannotWriteToFile = -3003,   // writing a download's file failed (disk full, I/O error)
    };
    int code = None;
    int statusCode = 0;   // the HTTP status when one arrived
    QString description;  // never carries the request's query: tokens travel in it

    bool isCancelled() const { return code == Cancelled; }
};

// How a request ended: a transport error, a status and the body, decoded as the request asked,
// all in one, handed to the request's one handler.
struct HTTPResult {
    HTTPError error;     // code None on success
    int statusCode = 0;  // the HTTP status when one arrived, also on failure
    QByteArray body;     // empty for a download, whose body went to its file; an error page's
                         // body is kept for callers that read refusals from it
    QJsonValue json;     // the decoded body, for a request that asked for JSON

    bool ok() const { return error.code == HTTPError::None; }
    bool isCancelled() const { return error.isCancelled(); }
    QString text() const { return QString::fromUtf8(body); }
};

// What a finished transfer left behind, as the client saw it: the input of the classification.
struct HTTPTransfer {
    bool fetchable = true;     // an http or https address with a host
    bool cancelled = false;
    bool timedOut = false;
    bool tooLarge = false;     // the body passed the reply cap
    bool fileOpenFailed = false;
    bool fileWriteFailed = false;
    bool fileCloseFailed = false; // the last writes failed as the file was closed
    QString fileError;         // the file's own description of a write failure
    QString malformed;         // why the response's framing was refused (RFC 9112)
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    int statusCode = 0;        // 0: no HTTP answer arrived
    QString reasonPhrase;
    bool isDownload = false;
    qint64 bytesWritten = 0;   // downloads: the bytes that reached the file
    qint64 bytesExpected = -1; // downloads: the identity length the server announced, -1 for none
};

// The one place where transport errors, statuses and short bodies become an outcome. Pure: the
// same transfer always gives the same error (code None when it succeeded).
HTTPError classifyTransfer(const HTTPTransfer &transfer);
