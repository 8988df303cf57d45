#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class UserDefaults;

// Asks the user, now and then, to rate the application in its store. It counts launches and the
// days since the first one in user defaults and offers the store's rating page once both
// thresholds are met; "later" asks again after the remind period, "no" never again.
class RatingPrompt
{
public:
    struct Settings {
        QUrl ratingPage;            // the store page of the application
        QString applicationName;
        double daysUntilPrompt = 3.0;
        int usesUntilPrompt = 10;
        double remindPeriodDays = 1.0;
        QString messageTitle;
        QString message;
        QString rateButton;
        QString remindButton;
        QString cancelButton;
        bool previewMode = false;   // shows the prompt at every launch
    };

    // What the alert shows; button 0 is the cancel button, then the rate and remind buttons.
    struct Alert {
        QString title;
        QString message;
        QString cancelButton;
        QStringList otherButtons;
    };
    using Presenter = std::function<void(const Alert &alert, std::function<void(int buttonIndex)> done)>;

    using PageOpener = std::function<bool(const QUrl &page)>;

    static RatingPrompt &sharedPrompt();
    // The opener shows the rating page in the desktop's browser.
    RatingPrompt(UserDefaults &defaults, PageOpener openPage);

    // Takes the settings and counts this launch; the prompt, when due, shows from the event loop
    // once the launch has finished.
    void configure(const Settings &settings);
    bool isConfigured() const { return m_configured; }
    const Settings &settings() const { return m_settings; }

    // The user interface shows the alert; without a presenter nothing is shown.
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    bool ratingConditionsHaveBeenMet() const;
    int useCount() const;
    // Opens the rating page (also from the settings screen).
    void openRatingPage();

private:
    void showIfDue();

    UserDefaults &m_defaults;
    PageOpener m_openPage;
    Settings m_settings;
    Presenter m_presenter;
    bool m_configured = false;
    std::shared_ptr<void> m_alive = std::make_shared<int>(0); // guards the queued showing
};
