// The three Last.fm reply readers on raw bodies: each must agree with itself on the decoded value
// and give results of the documented shape.
#include "FuzzSupport.h"
#include "HTTPClient.h"
#include "ZRLastFM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// Gives each input to every reader twice, as raw bytes and as the value HTTPClient::decodeJSON
// makes of it, and compares the two before checking shapes. A failed FUZZ_CHECK aborts, so a
// return means the checks reached have held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonValue> reply = HTTPClient::decodeJSON(body);

    const std::optional<QString> cover = ZRLastFM::readCoverReply(body);
    const std::optional<QVariantMap> artist = ZRLastFM::readArtistReply(body);
    const std::optional<QVariantList> similar = ZRLastFM::readSimilarReply(body);
    // Without a decoded value no reader may give a result, and the comparisons below would
    // dereference an empty optional.
    if (!reply) {
        FUZZ_CHECK(!cover && !artist && !similar);
        return 0;
    }
    FUZZ_CHECK(cover == ZRLastFM::readCoverReply(*reply));
    FUZZ_CHECK(artist == ZRLastFM::readArtistReply(*reply));
    FUZZ_CHECK(similar == ZRLastFM::readSimilarReply(*reply));

    if (artist) {
        FUZZ_CHECK(artist->size() == 2);
        const QString info = artist->value(QStringLiteral("info")).toString();
        // A missing "info" would read as a null string; an empty one is allowed.
        FUZZ_CHECK(!info.isNull());
        FUZZ_CHECK(info.isEmpty() || !info.front().isSpace());
        // Compiled once and kept across inputs. It needs a character between the brackets: <b>
        // matches, <> does not.
        static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
        // Stripped before it is cut and trimmed, and neither can bring a tag back.
        FUZZ_CHECK(!tag.match(info).hasMatch());
        FUZZ_CHECK(!info.contains(QStringLiteral("Read more about")));
        const QVariantList artists = artist->value(QStringLiteral("similarArtists")).toList();
        FUZZ_CHECK(artists.size() <= 4);
        for (const QVariant &entry : artists) {
            const QVariantMap map = entry.toMap();
            FUZZ_CHECK(map.size() == 2 && map.contains(QStringLiteral("name")) && map.contains(QStringLiteral("imageURL")));
        }
    }
    if (similar) {
        for (const QVariant &entry : *similar) {
            const QVariantMap map = entry.toMap();
            FUZZ_CHECK(map.contains(QStringLiteral("title")) && map.contains(QStringLiteral("artist")));
            // Two entries are title and artist alone; a third can only be the image address.
            FUZZ_CHECK(map.size() == 2 || (map.size() == 3 && map.contains(QStringLiteral("imageURL"))));
        }
    }
    return 0;
}
