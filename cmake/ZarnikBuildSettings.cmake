# Build-time settings. The defaults are placeholders: a release build sets real values with -D.
# Every endpoint can also be overridden at start-up by the environment variable named in
# src/platform/AppConfig.h, so tests can point the application at a local server.
set(ZARNIK_VK_APP_ID "0000000" CACHE STRING "VK application identifier")
set(ZARNIK_VK_API_ENDPOINT "https://api.vk.com" CACHE STRING "VK API endpoint")
set(ZARNIK_VK_OAUTH_ENDPOINT "https://oauth.vk.com" CACHE STRING "VK OAuth endpoint")
set(ZARNIK_VK_DOMAIN "vk.com" CACHE STRING "VK website domain")
set(ZARNIK_LASTFM_ENDPOINT "https://ws.audioscrobbler.com" CACHE STRING "Last.fm web-service endpoint")
set(ZARNIK_LASTFM_API_KEY "LASTFM_API_KEY" CACHE STRING "Last.fm API key")
set(ZARNIK_LASTFM_SHARED_SECRET "LASTFM_SHARED_SECRET" CACHE STRING "Last.fm shared secret")
set(ZARNIK_REMOTE_CONFIG_URL "https://zarnik.example.org/config" CACHE STRING "Remote configuration address (without the file name)")
set(ZARNIK_STORE_LINK "https://zarnik.example.org/app" CACHE STRING "Store-page link")
set(ZARNIK_COMMUNITY_URL "https://vk.com/zarnik" CACHE STRING "Community-page address")
set(ZARNIK_SITE_URL "https://zarnik.example.org" CACHE STRING "Web-site address")
set(ZARNIK_SUPPORT_EMAIL "support@zarnik.example.org" CACHE STRING "Support mail address")
set(ZARNIK_ANALYTICS_KEY "ANALYTICS_KEY" CACHE STRING "Usage-analytics key")
set(ZARNIK_CRASH_REPORTING_ID "CRASH_REPORTING_ID" CACHE STRING "Crash-reporting identifier")
set(ZARNIK_TWITTER_SHARE_URL "https://twitter.com/intent/tweet" CACHE STRING "Twitter share page")
set(ZARNIK_FACEBOOK_SHARE_URL "https://www.facebook.com/sharer/sharer.php" CACHE STRING "Facebook share page")
