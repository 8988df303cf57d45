/*
 * Answers each setting with the value compiled in through BuildSettings or, for the service and
 * web addresses, with an environment variable that takes its place. The lookup runs on each call
 * and nothing is cached. Most of the base addresses then lose their trailing slashes; the keys,
 * the identifiers, the version and the support address come from the build alone.
 */
#include "AppConfig.h"

#include "BuildSettings.h"

#include <QByteArray>

namespace {

// A variable set to an empty string counts as not set, so it cannot blank out a built-in value.
QString overridable(const char *variable, const char *builtIn)
{
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(value);
}

// Removes every slash at the end, not only one: "host/api//" becomes "host/api".
QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

} // namespace

namespace AppConfig {

// Also names the data directory and starts the User-Agent header, so a change would make the
// application look for its data in another folder.
QString applicationName() { return QStringLiteral("Zarnik"); }
QString shortVersionString() { return QString::fromUtf8(BuildSettings::kVersion); }
QString vkAppID() { return QString::fromUtf8(BuildSettings::kVKAppID); }
QString vkAPIEndpoint() { return withoutTrailingSlash(overridable("ZARNIK_VK_API_ENDPOINT", BuildSettings::kVKAPIEndpoint)); }
QString vkOAuthEndpoint() { return withoutTrailingSlash(overridable("ZARNIK_VK_OAUTH_ENDPOINT", BuildSettings::kVKOAuthEndpoint)); }
QString vkDomain() { return overridable("ZARNIK_VK_DOMAIN", BuildSettings::kVKDomain); }
QString lastFMEndpoint() { return withoutTrailingSlash(overridable("ZARNIK_LASTFM_ENDPOINT", BuildSettings::kLastFMEndpoint)); }
QString lastFMAPIKey() { return QString::fromUtf8(BuildSettings::kLastFMAPIKey); }
QString lastFMSharedSecret() { return QString::fromUtf8(BuildSettings::kLastFMSharedSecret); }
QString remoteConfigURL() { return withoutTrailingSlash(overridable("ZARNIK_REMOTE_CONFIG_URL", BuildSettings::kRemoteConfigURL)); }
QString storeLink() { return overridable("ZARNIK_STORE_LINK", BuildSettings::kStoreLink); }
QString communityURL() { return overridable("ZARNIK_COMMUNITY_URL", BuildSettings::kCommunityURL); }
QString siteURL() { return withoutTrailingSlash(overridable("ZARNIK_SITE_URL", BuildSettings::kSiteURL)); }
QString supportEmail() { return QString::fromUtf8(BuildSettings::kSupportEmail); }
QString analyticsKey() { return QString::fromUtf8(BuildSettings::kAnalyticsKey); }
QString crashReportingID() { return QString::fromUtf8(BuildSettings::kCrashReportingID); }
QString twitterShareURL() { return overridable("ZARNIK_TWITTER_SHARE_URL", BuildSettings::kTwitterShareURL); }
QString facebookShareURL() { return overridable("ZARNIK_FACEBOOK_SHARE_URL", BuildSettings::kFacebookShareURL); }

} // namespace AppConfig
