/*
 * Looks up covers, artist information and similar tracks on Last.fm and reduces the JSON replies
 * to plain Qt values. The three lookups share one path: with lookups switched off they answer
 * "nothing" at once, otherwise they build the query pairs and give them to start together with the
 * slot of their kind. start cancels the request still in that slot, keeps the activity counter
 * balanced and lets only the request that is current on completion reach its reader. The readers
 * are static, depend on their argument alone and answer std::nullopt when the reply lacks the
 * structure they need.
 */
#include "ZRLastFM.h"

#include "AppConfig.h"
#include "Callback.h"
#include "HTMLExtensions.h"
#include "JSONText.h"
#include "LogRedaction.h"
#include "NetworkActivity.h"
#include "ServicesLogging.h"
#include "SharedInstance.h"
#include "ZRSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

const QString kExtraLarge = QStringLiteral("extralarge");

// A member of a dictionary; anything that is not a dictionary has no members.
QJsonValue member(const QJsonValue &value, QStringView key)
{
    // Answering undefined instead of failing lets calls be nested: a missing level makes every
    // deeper one undefined, so a reader needs to test only the end of the path.
    return value.isObject() ? value.toObject().value(key) : QJsonValue(QJsonValue::Undefined);
}

// The "#text" of the first entry of an "image" list whose "size" is "extralarge".
std::optional<QString> extraLargeImage(const QJsonValue &images)
{
    if (!images.isArray())
        return std::nullopt;
    const QJsonArray list = images.toArray();
    for (const QJsonValue &entry : list) {
        if (textFormOfJSONValue(member(entry, u"size")) == kExtraLarge)
            return textFormOfJSONValue(member(entry, u"#text"));
    }
    return std::nullopt;
}

// What the HTTP client hands over for a body: an object or an array, or no reply at all.

} // namespace

ZRLastFM &ZRLastFM::sharedLastFM()
{
    return SharedInstance<ZRLastFM>::require("ZRLastFM::sharedLastFM");
}

ZRLastFM::ZRLastFM(HTTPClient &http, NetworkActivity &activity, ZRSettings &settings)
    : m_http(http)
    , m_activity(activity)
    , m_settings(settings)
{
}

ZRLastFM::~ZRLastFM()
{
    // Released first: it is the only owner, so a completion that arrives during or after the
    // cancelling below finds its weak pointer expired and leaves the members alone.
    m_alive.reset();
    for (HTTPOperationPtr *current : {&m_currentSearchCoverRequestOperation, &m_currentSearchInfoRequestOperation,
                                      &m_currentSimilarMusicRequestOperation}) {
        if (*current) {
            // The completion handler will return early for this request, so its share of the
            // activity counter has to be given back here.
            std::exchange(*current, nullptr)->cancel();
            m_activity.decrementActivityCount();
        }
    }
}

QUrl ZRLastFM::methodURL(const QueryPairs &pairs)
{
    return HTTPClient::urlWithQuery(AppConfig::lastFMEndpoint() + QStringLiteral("/2.0/"), pairs);
}

void ZRLastFM::start(HTTPOperationPtr &current, const QueryPairs &pairs, std::function<void(const QJsonValue &)> onReply,
                     std::function<void()> onFailure)
{
    NetworkActivity &activity = m_activity;
    if (current) {
        // Settled here: whatever the replaced request reports later is ignored below, so it is
        // counted down now and never again.
        const HTTPOperationPtr replaced = std::exchange(current, nullptr);
        activity.decrementActivityCount();
        // The slot is already empty at this point, so even a completion reported from inside
        // cancel() no longer matches it.
        replaced->cancel();
    }
    // This is matched by one decrement, made by whichever comes first: the completion, a
    // replacement or the destructor.
    activity.incrementActivityCount();

    // The slot is a member: read only while this object lives.
    HTTPOperationPtr *slot = &current;
    const std::weak_ptr<int> alive = m_alive;
    // The handler compares its operation with the slot, which is filled only once getJSON has
    // returned. It therefore relies on completion coming later than that; an earlier one would be
    // taken for a replaced request.
    current = m_http.getJSON(
        methodURL(pairs),
        [this, alive, slot, onReply, onFailure](const HTTPOperationPtr &operation, const HTTPResult &result) {
            // The order of the two tests matters: slot points into this object and may be read
            // only while it lives. An operation that is no longer in the slot was replaced, and
            // its count has been settled already.
            if (alive.expired() || *slot != operation)
                return;
            // Slot and counter are settled before the callback runs, so a callback may start
            // another lookup of the same kind without it seeing this finished request as one to
            // cancel. No member is used after the callback.
            slot->reset();
            m_activity.decrementActivityCount();
            if (result.ok()) {
                onReply(result.json);
                return;
            }
            qCInfo(lcLastFM).noquote() << redactedForLog(result.error.description);
            onFailure();
        });
}

void ZRLastFM::searchCoverForMusicWithTitle(const QString &title, const QString &artist, CoverCallback callback)
{
    // The answer comes synchronously, before this method returns, and a request of this kind that
    // is still running is left as it is.
    if (m_settings.isNotToLoadInfo()) {
        callIfSet(callback, std::nullopt);
        return;
    }
    const QueryPairs pairs{{QStringLiteral("method"), QStringLiteral("track.search")},
                           {QStringLiteral("format"), QStringLiteral("json")},
                           {QStringLiteral("track"), title},
                           {QStringLiteral("artist"), artist},
                           {QStringLiteral("api_key"), AppConfig::lastFMAPIKey()}};
    // Both lambdas hold their own copy of the callback; start runs at most one of them, so the
    // caller hears once or, after a replacement, not at all.
    start(m_currentSearchCoverRequestOperation, pairs,
          [callback](const QJsonValue &reply) { callIfSet(callback, readCoverReply(reply)); },
          [callback] { callIfSet(callback, std::nullopt); });
}

void ZRLastFM::getInfoOfArtist(const QString &artist, InfoCallback callback)
{
    if (m_settings.isNotToLoadInfo()) {
        callIfSet(callback, std::nullopt);
        return;
    }
    // "lang" asks for the biography in Russian, and "autocorrect" lets Last.fm correct a misspelt
    // artist name.
    const QueryPairs pairs{{QStringLiteral("method"), QStringLiteral("artist.getInfo")},
                           {QStringLiteral("format"), QStringLiteral("json")},
                           {QStringLiteral("artist"), artist},
                           {QStringLiteral("lang"), QStringLiteral("ru")},
                           {QStringLiteral("autocorrect"), QStringLiteral("1")},
                           {QStringLiteral("api_key"), AppConfig::lastFMAPIKey()}};
    start(m_currentSearchInfoRequestOperation, pairs,
          [callback](const QJsonValue &reply) { callIfSet(callback, readArtistReply(reply)); },
          [callback] { callIfSet(callback, std::nullopt); });
}

void ZRLastFM::getSimilarForTrack(const QString &title, const QString &artist, SimilarCallback callback)
{
    if (m_settings.isNotToLoadInfo()) {
        callIfSet(callback, std::nullopt);
        return;
    }
    const QueryPairs pairs{{QStringLiteral("method"), QStringLiteral("track.getsimilar")},
                           {QStringLiteral("format"), QStringLiteral("json")},
                           {QStringLiteral("track"), title},
                           {QStringLiteral("artist"), artist},
                           {QStringLiteral("limit"), QString::number(kSimilarCount)},
                           {QStringLiteral("autocorrect"), QStringLiteral("1")},
                           {QStringLiteral("api_key"), AppConfig::lastFMAPIKey()}};
    start(m_currentSimilarMusicRequestOperation, pairs,
          [callback](const QJsonValue &reply) { callIfSet(callback, readSimilarReply(reply)); },
          [callback] { callIfSet(callback, std::nullopt); });
}

std::optional<QString> ZRLastFM::readCoverReply(const QJsonValue &reply)
{
    const QJsonValue trackMatches = member(member(reply, u"results"), u"trackmatches");
    if (!trackMatches.isObject())
        return std::nullopt;
    QJsonValue track = member(trackMatches, u"track");
    // Both a list and a single object are accepted. Of a list only the first match counts, even
    // when it has no extra-large image and a later one does.
    if (track.isArray()) {
        const QJsonArray tracks = track.toArray();
        if (tracks.isEmpty())
            return std::nullopt;
        track = tracks.first();
    }
    return extraLargeImage(member(track, u"image"));
}

std::optional<QVariantMap> ZRLastFM::readArtistReply(const QJsonValue &reply)
{
    const QJsonValue artist = member(reply, u"artist");
    if (!artist.isObject())
        return std::nullopt;

    // An artist without a usable biography is still a result: "info" is then present and empty.
    QString info = QStringLiteral("");
    const QJsonValue bio = member(artist, u"bio");
    if (bio.isObject()) {
        const QString summary = textFormOfJSONValue(member(bio, u"summary"));
        // These are the text forms of a missing key and of a JSON null; without this test they
        // would be passed on as the biography.
        if (summary != u"(null)" && summary != u"<null>") {
            // Entities first: a tag written with entities is then stripped like any other.
            QString text = stringByStrippingHTML(zq_decodeHTMLCharacterEntities(summary));
            // Drops the closing link text: "A band. Read more about X" keeps only what stands
            // before "Read". Searching after the tags are stripped finds the phrase even where
            // markup divided it.
            const qsizetype readMore = text.indexOf(u"Read more about", 0, Qt::CaseSensitive);
            if (readMore >= 0)
                text.truncate(readMore);
            info = stringByTrimmingLeadingWhitespace(text);
        }
    }

    QVariantList similarArtists;
    const QJsonValue similar = member(member(artist, u"similar"), u"artist");
    // Anything but a list leaves the similar artists empty without failing the whole reply, so the
    // biography is still delivered.
    if (similar.isArray()) {
        const QJsonArray list = similar.toArray();
        for (const QJsonValue &element : list) {
            const std::optional<QString> image = extraLargeImage(member(element, u"image"));
            if (image) {
                similarArtists.append(QVariantMap{{QStringLiteral("name"), textFormOfJSONValue(member(element, u"name"))},
                                                  {QStringLiteral("imageURL"), *image}});
            }
            // Only artists with an image are counted. If the second and third of six have none,
            // the result holds the first, fourth, fifth and sixth.
            if (similarArtists.size() == 4)
                break;
        }
    }

    return QVariantMap{{QStringLiteral("info"), info}, {QStringLiteral("similarArtists"), similarArtists}};
}

std::optional<QVariantList> ZRLastFM::readSimilarReply(const QJsonValue &reply)
{
    const QJsonValue similarTracks = member(reply, u"similartracks");
    const QJsonValue tracks = member(similarTracks, u"track");
    // An empty list passes this test and gives an empty result, whereas a missing or differently
    // typed "track" gives std::nullopt.
    if (!similarTracks.isObject() || !tracks.isArray())
        return std::nullopt;

    QVariantList result;
    const QJsonArray list = tracks.toArray();
    for (const QJsonValue &element : list) {
        QVariantMap music{{QStringLiteral("title"), textFormOfJSONValue(member(element, u"name"))},
                          {QStringLiteral("artist"), textFormOfJSONValue(member(member(element, u"artist"), u"name"))}};
        // Unlike a similar artist, a track without an image is kept and counted; it merely lacks
        // the "imageURL" key, so users of the map must check for it.
        if (const std::optional<QString> image = extraLargeImage(member(element, u"image")))
            music.insert(QStringLiteral("imageURL"), *image);
        result.append(music);
        if (result.size() == kSimilarCount) // what the lookup asks for
            break;
    }
    return result;
}

std::optional<QString> ZRLastFM::readCoverReply(const QByteArray &body)
{
    // A body that cannot be decoded and a reply of the wrong shape both end as std::nullopt, so
    // the caller cannot tell them apart.
    const std::optional<QJsonValue> reply = HTTPClient::decodeJSON(body);
    return reply ? readCoverReply(*reply) : std::nullopt;
}

std::optional<QVariantMap> ZRLastFM::readArtistReply(const QByteArray &body)
{
    const std::optional<QJsonValue> reply = HTTPClient::decodeJSON(body);
    // *reply is a QJsonValue, which selects the other overload; passing the body on instead would
    // make this method call itself.
    return reply ? readArtistReply(*reply) : std::nullopt;
}

std::optional<QVariantList> ZRLastFM::readSimilarReply(const QByteArray &body)
{
    const std::optional<QJsonValue> reply = HTTPClient::decodeJSON(body);
    // Only a failed decoding is turned into std::nullopt here; an empty list of tracks comes
    // through as an empty list.
    return reply ? readSimilarReply(*reply) : std::nullopt;
}
