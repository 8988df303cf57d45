/*
 * Counts launches and the time since first use in user defaults and, when a prompt is due, hands
 * an alert to the presenter. configure records the launch, then queues showIfDue on the main event
 * loop, so a presenter set later in the same start-up is still in time. The answer goes back into
 * the same defaults, where ratingConditionsHaveBeenMet reads it on later launches.
 */
#include "RatingPrompt.h"

#include "Clock.h"
#include "MainThread.h"
#include "SharedInstance.h"
#include "UserDefaults.h"

#include <QDateTime>

namespace {

const QString kFirstUseDate = QStringLiteral("UD_RATING_FIRST_USE_DATE");
const QString kUseCount = QStringLiteral("UD_RATING_USE_COUNT");
const QString kReminderDate = QStringLiteral("UD_RATING_REMINDER_DATE");
const QString kDeclined = QStringLiteral("UD_RATING_DECLINED");
const QString kRated = QStringLiteral("UD_RATING_RATED");

constexpr double kSecondsPerDay = 86400.0;

} // namespace

RatingPrompt &RatingPrompt::sharedPrompt()
{
    return SharedInstance<RatingPrompt>::require("RatingPrompt::sharedPrompt");
}

RatingPrompt::RatingPrompt(UserDefaults &defaults, PageOpener openPage)
    : m_defaults(defaults)
    , m_openPage(std::move(openPage))
{
}

void RatingPrompt::configure(const Settings &settings)
{
    m_settings = settings;
    m_configured = true;
    const double now = Clock::now().toSecsSinceEpoch();
    if (!m_defaults.hasKey(kFirstUseDate))
        m_defaults.setObject(kFirstUseDate, now);
    // Counted before the check is queued, so with usesUntilPrompt at 10 the tenth launch itself
    // can qualify.
    m_defaults.setInteger(kUseCount, m_defaults.integerForKey(kUseCount) + 1);
    m_defaults.synchronize();
    // The weak pointer expires with this object, so a call still queued after its destruction does
    // nothing.
    runOnMain([this, alive = std::weak_ptr<void>(m_alive)] {
        if (!alive.expired())
            showIfDue();
    });
}

int RatingPrompt::useCount() const
{
    return int(m_defaults.integerForKey(kUseCount));
}

bool RatingPrompt::ratingConditionsHaveBeenMet() const
{
    // Preview comes first, so it overrides even a stored refusal or rating.
    if (m_settings.previewMode)
        return true;
    if (m_defaults.boolForKey(kDeclined) || m_defaults.boolForKey(kRated))
        return false;
    if (useCount() < m_settings.usesUntilPrompt)
        return false;
    const double now = Clock::now().toSecsSinceEpoch();
    const double firstUse = m_defaults.objectForKey(kFirstUseDate).toDouble();
    // Both dates are in seconds: 3 days means 3 * 86400 = 259200 seconds must have passed.
    if (now - firstUse < m_settings.daysUntilPrompt * kSecondsPerDay)
        return false;
    if (m_defaults.hasKey(kReminderDate)) {
        const double reminder = m_defaults.objectForKey(kReminderDate).toDouble();
        if (now - reminder < m_settings.remindPeriodDays * kSecondsPerDay)
            return false;
    }
    return true;
}

void RatingPrompt::showIfDue()
{
    if (!m_presenter || !ratingConditionsHaveBeenMet())
        return;
    const Alert alert{m_settings.messageTitle, m_settings.message, m_settings.cancelButton,
                      {m_settings.rateButton, m_settings.remindButton}};
    m_presenter(alert, [this](int buttonIndex) {
        switch (buttonIndex) {
        case 1:
            m_defaults.setBool(kRated, true);
            openRatingPage();
            break;
        case 2:
            m_defaults.setObject(kReminderDate, double(Clock::now().toSecsSinceEpoch()));
            break;
        // Button 0 and any unexpected index count as a refusal, which ends the prompting for good
        // outside preview mode.
        default:
            m_defaults.setBool(kDeclined, true);
            break;
        }
        m_defaults.synchronize();
    });
}

void RatingPrompt::openRatingPage()
{
    if (m_openPage)
        m_openPage(m_settings.ratingPage);
}
