#pragma once

#include "SharedInstance.h"

#include "CookieStorage.h"
#include "CrashReporter.h"
#include "HTTPClient.h"
#include "KQVK.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "ManagedObjectContext.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "NowPlayingInfoCenter.h"
#include "RatingPrompt.h"
#include "RemoteControlEvents.h"
#include "UsageAnalytics.h"
#include "UserDefaults.h"
#include "ZRDownloader.h"
#include "ZRLastFM.h"
#include "ZRPlayer.h"
#include "ZRSearchHistoryManager.h"
#include "ZRService.h"
#include "ZRSettings.h"

#include <QString>

// The composition root: made first in main() (and by a test fixture), it creates every shared
// object once, in a fixed order, hands each its dependencies through its constructor, owns them
// and destroys them in reverse order. While it lives, the class-level accessors
// (ZRService::sharedService(), ...) return its instances. It links no widgets; the screens get
// what they need from it.
class AppRoot
{
public:
    struct Options {
        QString userDefaultsPath; // empty: <XDG config>/Zarnik/Zarnik.json
        QString storePath;        // empty: <XDG data dir>/Zarnik/Zarnik.sqlite
        QString keychainService;  // empty: the application's name
        QString shortVersion;     // keys the remote configuration flag; empty: the application's version
    };

    explicit AppRoot(const Options &options = {});
    ~AppRoot();
    AppRoot(const AppRoot &) = delete;
    AppRoot &operator=(const AppRoot &) = delete;

    NotificationCenter &notificationCenter() { return *m_notificationCenter; }
    UserDefaults &userDefaults() { return *m_userDefaults; }
    Keychain &keychain() { return *m_keychain; }
    NetworkActivity &networkActivity() { return *m_networkActivity; }
    CookieStorage &cookieStorage() { return *m_cookieStorage; }
    HTTPClient &httpClient() { return *m_httpClient; }
    ManagedObjectStack &store() { return *m_store; }
    CrashReporter &crashReporter() { return *m_crashReporter; }
    UsageAnalytics &usageAnalytics() { return *m_usageAnalytics; }
    RatingPrompt &ratingPrompt() { return *m_ratingPrompt; }
    LastFMClient &lastFMClient() { return *m_lastFMClient; }
    ZRSettings &settings() { return *m_settings; }
    ZRSearchHistoryManager &searchHistory() { return *m_searchHistory; }
    KQVK &vk() { return *m_vk; }
    ZRLastFM &lastFM() { return *m_lastFM; }
    ZRService &service() { return *m_service; }
    ZRDownloader &downloader() { return *m_downloader; }
    RemoteControlEvents &remoteControlEvents() { return *m_remoteControlEvents; }
    NowPlayingInfoCenter &nowPlayingInfoCenter() { return *m_nowPlayingInfoCenter; }
    ZRPlayer &player() { return *m_player; }

    // What a facade, downloader or player of its own (a test's) is made with.
    ZRService::Dependencies serviceDependencies();
    ZRDownloader::Dependencies downloaderDependencies();
    ZRPlayer::Dependencies playerDependencies();

private:
    // In the order of creation; C++ destroys members in reverse.
    Installed<NotificationCenter> m_notificationCenter;
    Installed<UserDefaults> m_userDefaults;
    Installed<Keychain> m_keychain;
    Installed<NetworkActivity> m_networkActivity;
    Installed<CookieStorage> m_cookieStorage;
    Installed<HTTPClient> m_httpClient;
    Installed<ManagedObjectStack> m_store;
    Installed<CrashReporter> m_crashReporter;
    Installed<UsageAnalytics> m_usageAnalytics;
    Installed<RatingPrompt> m_ratingPrompt;
    Installed<LastFMClient> m_lastFMClient;
    Installed<ZRSettings> m_settings;
    Installed<ZRSearchHistoryManager> m_searchHistory;
    Installed<KQVK> m_vk;
    Installed<ZRLastFM> m_lastFM;
    Installed<ZRService> m_service;
    Installed<ZRDownloader> m_downloader;
    Installed<RemoteControlEvents> m_remoteControlEvents;
    Installed<NowPlayingInfoCenter> m_nowPlayingInfoCenter;
    Installed<ZRPlayer> m_player;
};
