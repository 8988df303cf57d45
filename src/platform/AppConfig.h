#pragma once

#include <QString>

// Build-time settings, each endpoint overridable at start-up by an environment variable so that
// tests and a local stand-in of the services can be used:
//   ZARNIK_VK_API_ENDPOINT, ZARNIK_VK_OAUTH_ENDPOINT, ZARNIK_VK_DOMAIN, ZARNIK_LASTFM_ENDPOINT,
//   ZARNIK_REMOTE_CONFIG_URL, ZARNIK_STORE_LINK, ZARNIK_SITE_URL, ZARNIK_COMMUNITY_URL,
//   ZARNIK_TWITTER_SHARE_URL, ZARNIK_FACEBOOK_SHARE_URL.
// The keys and secrets are never logged.
namespace AppConfig {
QString applicationName();       // "Zarnik"
QString shortVersionString();    // the project version
QString vkAppID();
QString vkAPIEndpoint();         // no trailing slash
QString vkOAuthEndpoint();       // no trailing slash
QString vkDomain();
QString lastFMEndpoint();        // no trailing slash
QString lastFMAPIKey();
QString lastFMSharedSecret();
QString remoteConfigURL();       // no trailing slash
QString storeLink();
QString communityURL();
QString siteURL();               // no trailing slash
QString supportEmail();
QString analyticsKey();
QString crashReportingID();
QString twitterShareURL();
QString facebookShareURL();
} // namespace AppConfig
