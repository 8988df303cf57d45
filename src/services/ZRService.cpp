#include "ZRService.h"

#include "AppConfig.h"
#include "DateUtilities.h"
#include "HTTPClient.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "OpenURL.h"
#include "ServicesLogging.h"
#include "RatingPrompt.h"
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

// Made here, where the page opener of the network room is at hand.
RatingPrompt &RatingPrompt::sharedPrompt()
{
    static RatingPrompt *prompt = new RatingPrompt(UserDefaults::standard(), openURL); // never destroyed
    return *prompt;
}

ZRService &ZRService::sharedService()
{
    static ZRService *service = new ZRService; // never destroyed
    return *service;
}

ZRService::ZRService(const QString &shortVersion)
    : m_shortVersion(shortVersion.isEmpty() ? AppConfig::shortVersionString() : shortVersion)
    , m_lastSearchString(QStringLiteral(""))
{
    LastFMClient &lastFM = LastFMClient::sharedClient();
    lastFM.setAPIKey(AppConfig::lastFMAPIKey());
    lastFM.setAPISecret(AppConfig::lastFMSharedSecret());
    lastFM.setSession(Keychain::standard().value(UD_LAST_FM_SESSION));
    const QString username = UserDefaults::standard().stringForKey(UD_LAST_FM_USER_NAME);
    lastFM.setUsername(username.isNull() ? std::nullopt : std::optional<QString>(username));

    RatingPrompt::sharedPrompt().configure(ratingPromptSettings());

    configApp();
}

QString ZRService::configuredKey(const QString &shortVersion)
{
    return QStringLiteral("UD_CONFIGURED_") + (shortVersion.isNull() ? QStringLiteral("(null)") : shortVersion);
}

bool ZRService::isRemoteConfigured()
{
    return UserDefaults::standard().boolForKey(configuredKey(AppConfig::shortVersionString()));
}

void ZRService::configApp()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = configuredKey(m_shortVersion);
    if (defaults.boolForKey(key))
        return;

    const std::optional<Date> switchDate = Date::dateWithDateString(kSwitchDate);
    if (switchDate && Date::now().isLaterThanDate(*switchDate)) {
        defaults.setBool(key, true);
        defaults.synchronize();
        return;
    }

    const QUrl address(AppConfig::remoteConfigURL() + QStringLiteral("/config") + m_shortVersion + QStringLiteral(".txt"));
    // Success and failure are read alike: only whether the text holds "YES" matters.
    const auto evaluate = [key](const QString &text) {
        if (!text.contains(u"YES", Qt::CaseSensitive))
            return;
        UserDefaults::standard().setBool(key, true);
        UserDefaults::standard().synchronize();
    };
    HTTPClient::shared().getText(
        address, [evaluate](const HTTPOperationPtr &, const QString &text) { evaluate(text); },
        [evaluate](const HTTPOperationPtr &operation, const HTTPError &) { evaluate(operation->responseString()); });
}
