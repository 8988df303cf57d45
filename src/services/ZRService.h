#pragma once

#include "CMusic.h"
#include "StyledText.h"

#include <QList>
#include <QVariantMap>
#include <QString>

#include <functional>
#include <optional>

class CrashReporter;
class HTTPClient;
class KQVK;
class Keychain;
class LastFMClient;
class ManagedObjectStack;
class NotificationCenter;
class RatingPrompt;
class UsageAnalytics;
class UserDefaults;
class ZRLastFM;
class ZRSearchHistoryManager;

// The service facade: what the screens call for VK and Last.fm, with the results broadcast as
// notifications. One per process; creating it configures the Last.fm client and the rating
// prompt and evaluates the remote configuration flag.
class ZRService
{
public:
    static ZRService &sharedService();

    struct Dependencies {
        UserDefaults &defaults;
        Keychain &keychain;
        HTTPClient &http;
        NotificationCenter &notifications;
        ManagedObjectStack &store;
        CrashReporter &crashReporter;
        UsageAnalytics &analytics;
        RatingPrompt &ratingPrompt;
        LastFMClient &lastFMClient;
        ZRSearchHistoryManager &history;
        KQVK &vk;
        ZRLastFM &lastFM;
    };
    // shortVersion keys the remote configuration flag (the application's version by default).
    explicit ZRService(const Dependencies &dependencies, const QString &shortVersion = {});
    ZRService(const ZRService &) = delete;
    ZRService &operator=(const ZRService &) = delete;

    QString lastSearchString() const { return m_lastSearchString; }
    void setLastSearchString(const QString &lastSearchString) { m_lastSearchString = lastSearchString; }

    // The per-version switch that turns on real downloads and playback of downloaded files. It is
    // read at each use, so a flag set while the application runs takes effect at the next use.
    static QString configuredKey(const QString &shortVersion);
    // The flag of the application's own version.
    bool isRemoteConfigured() const;

    // --- Last.fm lookups and tab counter titles (ZRServiceLastFM.cpp) ---
    // Each lookup posts its start notification, then exactly one of found and not-found, unless a
    // newer lookup of its kind replaces it. The cover address is written to the track after the
    // found notification has been delivered.
    void lastFMSearchCoverForMusic(const CMusicPtr &music);
    void lastFMGetInfoOfMusic(const CMusicPtr &music);
    void lastFMGetSimilarMusicForMusic(const CMusicPtr &music);
    // Two-line tab titles, number over word, centred; white for state 0, orange for any other
    // control state. A negative search count (a search is running) gives an empty title.
    StyledText getStringForSearchResults(int count, quint32 state) const;
    StyledText getStringForFriends(int count, quint32 state) const;
    StyledText getStringForFavorited(int count, quint32 state) const;
    // --- end of the Last.fm half ---

    // --- VK operations (ZRServiceVK.cpp; the sign-in, which needs the web page, in ZRServiceLogin.h) ---
    // At most one callback of a pair runs, once, on the main thread; an empty one is skipped. A
    // search or an audio-list load that a newer one replaces calls neither and posts nothing.
    using VKSuccess = std::function<void()>;
    using VKMusicsSuccess = std::function<void(const QList<CMusicPtr> &musics)>;
    using VKFailure = std::function<void()>;

    void vkLogout();
    // Posts NTF_SEARCH_DID_START, records the query (lastSearchString, history), then searches.
    // Success comes before NTF_SEARCH_DID_FINISH, failure before NTF_SEARCH_DID_FAIL.
    void vkSearchString(const QString &query, VKMusicsSuccess success, VKFailure failure);
    // users.get, then friends.get; the library then holds the signed-in user and exactly the
    // friends of this reply. NTF_FRIENDS_LIST_UPDATE_DID_START is followed by exactly one of
    // FINISH (before success) and FAIL (after failure).
    void vkLoadFriendsListWithSuccess(VKSuccess success, VKFailure failure);
    // No uid: the signed-in user's audio. No access to that user's audio is an empty list.
    void vkLoadMusicForFriendWithUID(const std::optional<QString> &uid, VKMusicsSuccess success, VKFailure failure);
    // NTF_MY_MUSICS_UPDATED comes before success.
    void vkAddMusicWithMusicID(const QString &musicID, const QString &ownerID, VKSuccess success, VKFailure failure);
    void vkPostMusic(const CMusicPtr &music, const QString &message, VKSuccess success, VKFailure failure);
    // --- end of the VK half ---

private:
    void configApp();
    void post(const QString &name, const QVariantMap &userInfo = {});

    UserDefaults &m_defaults;
    Keychain &m_keychain;
    HTTPClient &m_http;
    NotificationCenter &m_notifications;
    ManagedObjectStack &m_store;
    CrashReporter &m_crashReporter;
    UsageAnalytics &m_analytics;
    RatingPrompt &m_ratingPrompt;
    LastFMClient &m_lastFMClient;
    ZRSearchHistoryManager &m_history;
    KQVK &m_vk;
    ZRLastFM &m_lastFM;
    QString m_shortVersion;
    QString m_lastSearchString;
};
