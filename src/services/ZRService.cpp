/*
 * Prepares the clients the facade works with and settles whether the running version counts as
 * configured. The constructor hands the stored session and user name to the Last.fm client, sets
 * up the rating prompt and then runs the flag check. Unless the flag is already stored, that check
 * sets it because the switch date has come, or asks the server and sets it on a positive answer.
 * isRemoteConfigured reads the outcome back from the defaults, so writer and reader meet only
 * through the key that configuredKey builds.
 */
#include "ZRService.h"

#include "AppConfig.h"
#include "DateUtilities.h"
#include "HTTPClient.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "NotificationCenter.h"
#include "RatingPrompt.h"
#include "ServicesLogging.h"
#include "SharedInstance.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"

namespace {

// From this day on every installation counts as configured without asking the server.
const QString kSwitchDate = QStringLiteral("2013-11-25");

RatingPrompt::Settings ratingPromptSettings()
{
    RatingPrompt::Settings settings;
    settings.ratingPage = QUrl(AppConfig::storeLink());
    settings.applicationName = QStringLiteral("Zarnik");
    settings.daysUntilPrompt = 3.0;
    settings.usesUntilPrompt = 10;
    settings.remindPeriodDays = 1.0;
    settings.messageTitle = QStringLiteral("Спасибо");
    settings.message = QStringLiteral("Большое спасибо за покупку нашего приложения. Если вам понравился Zarnik, "
                                      "пожалуйста, поставьте оценку в AppStore. Это займет меньше минуты");
    settings.rateButton = QStringLiteral("Оценить");
    settings.remindButton = QStringLiteral("Позже");
    settings.cancelButton = QStringLiteral("Нет, спасибо");
    settings.previewMode = false;
    return settings;
}

} // namespace

ZRService &ZRService::sharedService()
{
    return SharedInstance<ZRService>::require("ZRService::sharedService");
}

// The dependencies are kept as references, so they must outlive the service. An empty version,
// null included, falls back to the application's own.
ZRService::ZRService(const Dependencies &dependencies, const QString &shortVersion)
    : m_defaults(dependencies.defaults)
    , m_keychain(dependencies.keychain)
    , m_http(dependencies.http)
    , m_notifications(dependencies.notifications)
    , m_store(dependencies.store)
    , m_crashReporter(dependencies.crashReporter)
    , m_analytics(dependencies.analytics)
    , m_ratingPrompt(dependencies.ratingPrompt)
    , m_lastFMClient(dependencies.lastFMClient)
    , m_history(dependencies.history)
    , m_vk(dependencies.vk)
    , m_lastFM(dependencies.lastFM)
    , m_shortVersion(shortVersion.isEmpty() ? AppConfig::shortVersionString() : shortVersion)
    , m_lastSearchString(QStringLiteral(""))
{
    m_lastFMClient.setAPIKey(AppConfig::lastFMAPIKey());
    m_lastFMClient.setAPISecret(AppConfig::lastFMSharedSecret());
    m_lastFMClient.setSession(m_keychain.value(UD_LAST_FM_SESSION));
    const QString username = m_defaults.stringForKey(UD_LAST_FM_USER_NAME);
    // A user name that was never stored becomes nullopt, whereas a stored empty string is still
    // passed on as a name.
    m_lastFMClient.setUsername(username.isNull() ? std::nullopt : std::optional<QString>(username));

    m_ratingPrompt.configure(ratingPromptSettings());

    configApp();
}

void ZRService::post(const QString &name, const QVariantMap &userInfo)
{
    m_notifications.post(name, userInfo);
}

// Version "1.2" gives "UD_CONFIGURED_1.2", so a new version starts with its flag unset. A null
// version gets the literal text "(null)" and still yields a usable key.
QString ZRService::configuredKey(const QString &shortVersion)
{
    return QStringLiteral("UD_CONFIGURED_") + (shortVersion.isNull() ? QStringLiteral("(null)") : shortVersion);
}

bool ZRService::isRemoteConfigured() const
{
    return m_defaults.boolForKey(configuredKey(AppConfig::shortVersionString()));
}

void ZRService::configApp()
{
    UserDefaults &defaults = m_defaults;
    const QString key = configuredKey(m_shortVersion);
    if (defaults.boolForKey(key))
        return;

    const std::optional<Date> switchDate = Date::dateWithDateString(kSwitchDate);
    // The switch date is read as local midnight and isLaterThanDate accepts equality, so the flag
    // is set from the first instant of that day. A date that could not be parsed leads to the
    // server request instead.
    if (switchDate && Date::now().isLaterThanDate(*switchDate)) {
        defaults.setBool(key, true);
        defaults.synchronize();
        return;
    }

    const QUrl address(AppConfig::remoteConfigURL() + QStringLiteral("/config") + m_shortVersion + QStringLiteral(".txt"));
    // Success and failure are read alike: only whether the text holds "YES" matters.
    // The defaults outlive every request of the HTTP client, which is made after them.
    const auto evaluate = [&defaults, key](const QString &text) {
        // Without the word the flag stays unset rather than being stored as false, so the next
        // construction checks again.
        if (!text.contains(u"YES", Qt::CaseSensitive))
            return;
        defaults.setBool(key, true);
        defaults.synchronize();
    };
    m_http.getText(address, [evaluate](const HTTPOperationPtr &, const HTTPResult &result) { evaluate(result.text()); });
}
