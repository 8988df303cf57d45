/*
 * Reduces the flags, status and byte counts of a finished transfer to one error value. The checks
 * run in a fixed order and the first match decides, so a transfer with several faults still gets
 * one code. What the client itself noticed comes before the HTTP status, the status before Qt's
 * transport error, and the length and close checks last.
 */
#include "HTTPResult.h"

namespace {

// Network errors without a case of their own become Unknown, so callers see only HTTPError codes.
HTTPError errorFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return {HTTPError::CannotConnectToHost, 0, QStringLiteral("Could not connect to the server")};
    case QNetworkReply::HostNotFoundError:
        return {HTTPError::CannotFindHost, 0, QStringLiteral("A server with the specified hostname could not be found")};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return {HTTPError::NetworkConnectionLost, 0, QStringLiteral("The network connection was lost")};
    case QNetworkReply::TimeoutError:
        return {HTTPError::TimedOut, 0, QStringLiteral("The request timed out")};
    case QNetworkReply::SslHandshakeFailedError:
        return {HTTPError::SecureConnectionFailed, 0, QStringLiteral("A secure connection could not be made")};
    case QNetworkReply::ProtocolUnknownError:
        return {HTTPError::UnsupportedURL, 0, QStringLiteral("Unsupported URL")};
    default:
        return {HTTPError::Unknown, 0, QStringLiteral("The request failed")};
    }
}

} // namespace

HTTPError classifyTransfer(const HTTPTransfer &t)
{
    const QString fileError = t.fileError.isEmpty() ? QStringLiteral("unknown error") : t.fileError;
    // Cancellation goes first because an aborted reply also carries a Qt network error, which
    // would otherwise read as a plain failure.
    if (t.cancelled)
        return {HTTPError::Cancelled, 0, QStringLiteral("cancelled")};
    if (t.timedOut)
        return {HTTPError::TimedOut, 0, QStringLiteral("The request timed out")};
    if (t.tooLarge)
        return {HTTPError::DataLengthExceedsMaximum, t.statusCode, QStringLiteral("The reply is too large")};
    if (t.fileWriteFailed)
        return {HTTPError::CannotWriteToFile, 0, QStringLiteral("The file could not be written (%1)").arg(fileError)};
    if (t.fileOpenFailed)
        return {HTTPError::CannotCreateFile, 0, QStringLiteral("The file could not be created")};
    if (!t.fetchable)
        return {HTTPError::UnsupportedURL, 0, QStringLiteral("Unsupported URL")};
    if (!t.malformed.isEmpty())
        return {HTTPError::BadServerResponse, t.statusCode, QStringLiteral("The reply is malformed: %1").arg(t.malformed)};
    // Qt reports a 404 as a network error too, so the status is tested first to keep its meaning.
    // With no reason phrase a 404 reads "Request failed: error (404)". Status 0 falls through to
    // the later checks.
    if (t.statusCode != 0 && (t.statusCode < 200 || t.statusCode > 299)) {
        const QString reason = t.reasonPhrase.isEmpty() ? QStringLiteral("error") : t.reasonPhrase;
        return {HTTPError::BadServerResponse, t.statusCode,
                QStringLiteral("Request failed: %1 (%2)").arg(reason).arg(t.statusCode)};
    }
    // The status is 0 or 2xx by now, so a connection lost in mid-body keeps its 200.
    if (t.networkError != QNetworkReply::NoError) {
        HTTPError error = errorFor(t.networkError);
        error.statusCode = t.statusCode;
        return error;
    }
    if (t.statusCode == 0)
        return {HTTPError::BadServerResponse, 0, QStringLiteral("No HTTP response")};
    // An expected length of -1 skips the check; 1000 announced and 900 written fails.
    if (t.isDownload && t.bytesExpected >= 0 && t.bytesWritten != t.bytesExpected)
        return {HTTPError::NetworkConnectionLost, t.statusCode, QStringLiteral("The body is shorter than announced")};
    if (t.fileCloseFailed)
        return {HTTPError::CannotWriteToFile, t.statusCode,
                QStringLiteral("The file could not be written (%1)").arg(fileError)};
    return {HTTPError::None, t.statusCode, {}};
}
