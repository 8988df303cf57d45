// The Last.fm client's XML reader on any bytes, for both signed methods and for failed requests.
#include "FuzzSupport.h"
#include "HTTPClient.h"
#include "LastFMClient.h"

namespace {

void checkError(const LastFMError &error)
{
    FUZZ_CHECK(!error.description.isEmpty());
    FUZZ_CHECK(error.description == error.description.trimmed());
}

// After an optional XML declaration, a <!DOCTYPE.
bool startsWithDocumentType(const QByteArray &body)
{
    QByteArray head = body.trimmed();
    if (head.startsWith("<?xml")) {
        const qsizetype end = head.indexOf("?>");
        if (end < 0)
            return false;
        head = head.mid(end + 2).trimmed();
    }
    return head.startsWith("<!DOCTYPE");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LastFMError> refusal = LastFMClient::readRefusal(body);
    if (refusal)
        checkError(*refusal);

    const LastFMClient::Reply session = LastFMClient::readReply(QStringLiteral("auth.getMobileSession"), body);
    const LastFMClient::Reply scrobble = LastFMClient::readReply(QStringLiteral("track.scrobble"), body);
    // Whether a body is refused or unreadable does not depend on the method.
    FUZZ_CHECK(session.error.has_value() == scrobble.error.has_value());
    // A document type declaration is never read: no reply of Last.fm has one.
    if (startsWithDocumentType(body))
        FUZZ_CHECK(session.error && session.error->code == HTTPError::CannotDecodeContent && !refusal);
    if (session.error) {
        checkError(*session.error);
        checkError(*scrobble.error);
        FUZZ_CHECK(session.error->code == scrobble.error->code);
        FUZZ_CHECK(session.result.isEmpty() && scrobble.result.isEmpty());
        // A refusal is read the same way whether the request failed or not.
        if (refusal)
            FUZZ_CHECK(session.error->code == refusal->code && session.error->description == refusal->description);
        else
            FUZZ_CHECK(session.error->code == HTTPError::CannotDecodeContent);
        return 0;
    }
    FUZZ_CHECK(!refusal);
    for (auto it = session.result.cbegin(); it != session.result.cend(); ++it) {
        FUZZ_CHECK(it.key() == u"key" || it.key() == u"name" || it.key() == u"subscriber");
        FUZZ_CHECK(!it.value().toString().isNull());
    }
    FUZZ_CHECK(scrobble.result.size() == 2);
    FUZZ_CHECK(scrobble.result.value(QStringLiteral("accepted")).typeId() == QMetaType::Int);
    FUZZ_CHECK(scrobble.result.value(QStringLiteral("ignored")).typeId() == QMetaType::Int);
    return 0;
}
