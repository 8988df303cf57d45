/*
 * Builds the application's shared objects and wires them together by reference. Construction
 * follows the member order in the header, not the initializer list, and members not listed here,
 * such as the cookie storage, are default-constructed at their place in that order. The three
 * dependency builders run while the constructor is still at work, so each may dereference only
 * members declared before the one it feeds.
 */
#include "AppRoot.h"

#include "AppConfig.h"
#include "OpenURL.h"
#include "UserDefaultsKeys.h"
#include "ZRDataModel.h"

namespace {

// Null and empty text both select the fallback.
QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

AppRoot::AppRoot(const Options &options)
    : m_userDefaults(orDefault(options.userDefaultsPath, UserDefaults::standardFilePath()))
    // The secrets are read in the background from here on, so the launch never waits for the keyring.
    , m_keychain(orDefault(options.keychainService, AppConfig::applicationName()),
                 QStringList{UD_TOKEN_VK, UD_LAST_FM_SESSION})
    , m_httpClient(m_cookieStorage->networkCookieJar())
    , m_store(libraryDataModel(), orDefault(options.storePath, ManagedObjectContext::defaultStorePath()))
    , m_ratingPrompt(*m_userDefaults, openURL)
    , m_lastFMClient(*m_httpClient)
    , m_settings(*m_userDefaults)
    , m_searchHistory(*m_userDefaults)
    , m_vk(KQVK::Dependencies{*m_userDefaults, *m_keychain, *m_cookieStorage, *m_httpClient,
                              *m_networkActivity, *m_settings})
    , m_lastFM(*m_httpClient, *m_networkActivity, *m_settings)
    , m_service(serviceDependencies(), options.shortVersion)
    , m_downloader(downloaderDependencies())
    , m_nowPlayingInfoCenter(*m_remoteControlEvents)
    , m_player(playerDependencies())
{
}

AppRoot::~AppRoot() = default;

ZRService::Dependencies AppRoot::serviceDependencies()
{
    return ZRService::Dependencies{*m_userDefaults, *m_keychain,   *m_httpClient,     *m_notificationCenter,
                                   *m_store,        *m_crashReporter, *m_usageAnalytics, *m_ratingPrompt,
                                   *m_lastFMClient, *m_searchHistory, *m_vk,           *m_lastFM};
}

// Needs the service, so the downloader must stay declared after it.
ZRDownloader::Dependencies AppRoot::downloaderDependencies()
{
    return ZRDownloader::Dependencies{*m_httpClient, *m_networkActivity, *m_notificationCenter, *m_store, *m_service};
}

// The player comes last: this takes both the downloader and the now-playing centre, which itself
// needs the remote control events.
ZRPlayer::Dependencies AppRoot::playerDependencies()
{
    return ZRPlayer::Dependencies{*m_notificationCenter, *m_nowPlayingInfoCenter, *m_lastFMClient, *m_service,
                                  *m_downloader};
}
