#pragma once

#include "HTTPClient.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NetworkActivity;
class ZRSettings;

// The three read-only Last.fm lookups for the track that is playing: cover address, artist
// biography with similar artists, similar tracks. Each kind keeps at most one request running; a
// new lookup of a kind replaces the running one, which then never calls back. Callbacks run on the
// main thread, at most once; std::nullopt is "nothing" (no match, a failed request, or lookups
// switched off in the settings).
class ZRLastFM
{
public:
    using CoverCallback = std::function<void(const std::optional<QString> &coverURLString)>;
    using InfoCallback = std::function<void(const std::optional<QVariantMap> &infoDict)>;
    using SimilarCallback = std::function<void(const std::optional<QVariantList> &similarMusics)>;
    using QueryPairs = QList<QPair<QString, QString>>;

    static ZRLastFM &sharedLastFM();

    ZRLastFM(HTTPClient &http, NetworkActivity &activity, ZRSettings &settings);
    ~ZRLastFM(); // cancels the running lookups; their callbacks are not called
    ZRLastFM(const ZRLastFM &) = delete;
    ZRLastFM &operator=(const ZRLastFM &) = delete;

    void searchCoverForMusicWithTitle(const QString &title, const QString &artist, CoverCallback callback);
    void getInfoOfArtist(const QString &artist, InfoCallback callback);
    void getSimilarForTrack(const QString &title, const QString &artist, SimilarCallback callback);

    HTTPOperationPtr currentSearchCoverRequestOperation() const { return m_currentSearchCoverRequestOperation; }
    HTTPOperationPtr currentSearchInfoRequestOperation() const { return m_currentSearchInfoRequestOperation; }
    HTTPOperationPtr currentSimilarMusicRequestOperation() const { return m_currentSimilarMusicRequestOperation; }

    // endpoint + "/2.0/?" + pairs, every value percent-encoded as a query component.
    static QUrl methodURL(const QueryPairs &pairs);

    // The reply readers, on a decoded reply or on the raw body (decoded as the HTTP client does:
    // only a JSON object or array is a reply). They accept anything and never fail.
    static std::optional<QString> readCoverReply(const QJsonValue &reply);
    static std::optional<QString> readCoverReply(const QByteArray &body);
    // {"info": text, "similarArtists": up to 4 of {"name", "imageURL"}}
    static std::optional<QVariantMap> readArtistReply(const QJsonValue &reply);
    static std::optional<QVariantMap> readArtistReply(const QByteArray &body);
    // The most similar tracks a lookup asks for, and so keeps.
    static constexpr int kSimilarCount = 4;
    // [{"title", "artist"[, "imageURL"]}, ...], at most kSimilarCount of them
    static std::optional<QVariantList> readSimilarReply(const QJsonValue &reply);
    static std::optional<QVariantList> readSimilarReply(const QByteArray &body);

private:
    // Replaces the running request of a kind, counts and issues the new one. onReply and onFailure
    // run only for the request that is still current when it completes.
    void start(HTTPOperationPtr &current, const QueryPairs &pairs, std::function<void(const QJsonValue &)> onReply,
               std::function<void()> onFailure);

    HTTPClient &m_http;
    NetworkActivity &m_activity;
    ZRSettings &m_settings;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    HTTPOperationPtr m_currentSearchCoverRequestOperation;
    HTTPOperationPtr m_currentSearchInfoRequestOperation;
    HTTPOperationPtr m_currentSimilarMusicRequestOperation;
};
