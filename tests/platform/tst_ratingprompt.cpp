/*
 * Plays a rating prompt through a series of simulated app launches and checks on which of them it
 * asks. Each launch sets the fake clock, builds a new prompt over the caller's defaults and swaps
 * the real dialog for a callback that can answer at once. What carries over between launches
 * therefore lives in the defaults, kept in a JSON file that is removed before each test. Opened
 * https addresses land in a catcher, so the tests can tell a rating from a refusal.
 */
#include "Clock.h"
#include "OpenURL.h"
#include "RatingPrompt.h"
#include "TestEnvironment.h"
#include "URLCatcher.h"
#include "UserDefaults.h"

#include <QDesktopServices>
#include <QTemporaryDir>


class RatingPromptTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    test::URLCatcher m_catcher;
    // Fixed and in UTC, so that adding days or hours never crosses a daylight saving change.
    const QDateTime m_start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

    static RatingPrompt::Settings settings()
    {
        RatingPrompt::Settings s;
        s.ratingPage = QUrl(QStringLiteral("https://store.example/app/zarnik"));
        s.applicationName = QStringLiteral("Zarnik");
        s.messageTitle = QStringLiteral("Спасибо");
        s.message = QStringLiteral("Поставьте оценку");
        s.rateButton = QStringLiteral("Оценить");
        s.remindButton = QStringLiteral("Позже");
        s.cancelButton = QStringLiteral("Нет, спасибо");
        return s;
    }

    // One launch at the given time; answers the alert, if it comes, with the button.
    // Returns whether the alert was shown.
    bool launch(UserDefaults &defaults, const QDateTime &at, int answer = -1, RatingPrompt::Alert *shown = nullptr)
    {
        Clock::setNow(at);
        RatingPrompt prompt(defaults, openURL);
        bool presented = false;
        // Must be set before configure(), which starts the prompt. Answer 0 is the cancel button,
        // 1 and 2 are the other buttons in their order; -1 leaves the alert unanswered.
        prompt.setPresenter([&](const RatingPrompt::Alert &alert, std::function<void(int)> done) {
            presented = true;
            if (shown)
                *shown = alert;
            if (answer >= 0)
                done(answer);
        });
        prompt.configure(settings());
        QTest::qWait(0); // the prompt shows from the event loop
        QCoreApplication::processEvents();
        return presented;
    }

private Q_SLOTS:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open"); }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        Clock::resetNow();
    }
    void init()
    {
        // The directory is shared by the tests, so a leftover file would carry use counts into the
        // next one.
        QFile::remove(m_dir.filePath(QStringLiteral("d.json")));
        m_catcher.opened.clear();
    }

    void showsAfterTenUsesAndThreeDays()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("d.json")));
        // Uses 2 to 9 come five days after the first, so the days are enough and the count alone
        // holds the alert back.
        for (int use = 1; use <= 9; ++use)
            QVERIFY2(!launch(defaults, m_start.addDays(use == 1 ? 0 : 5)), "fewer than 10 uses");
        // The clock steps back to day 2 for the tenth use; the next launch, at exactly three days,
        // must show.
        QVERIFY2(!launch(defaults, m_start.addDays(2)), "10 uses but 2 days since the first");
        RatingPrompt::Alert alert;
        QVERIFY(launch(defaults, m_start.addDays(3), 1, &alert));
        QCOMPARE(alert.title, QStringLiteral("Спасибо"));
        QCOMPARE(alert.message, QStringLiteral("Поставьте оценку"));
        QCOMPARE(alert.cancelButton, QStringLiteral("Нет, спасибо"));
        QCOMPARE(alert.otherButtons, (QStringList{QStringLiteral("Оценить"), QStringLiteral("Позже")}));
        QCOMPARE(m_catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://store.example/app/zarnik"))}));
        QVERIFY2(!launch(defaults, m_start.addDays(30)), "rated: never again");
    }

    void laterRemindsAfterThePeriodAndNoStops()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("d.json")));
        for (int use = 1; use <= 9; ++use)
            launch(defaults, m_start);
        QVERIFY(launch(defaults, m_start.addDays(4), 2));
        // The reminder was asked for on day 4: 23 hours later is too soon, 24 hours later is
        // enough.
        QVERIFY2(!launch(defaults, m_start.addDays(4).addSecs(23 * 3600)), "within the remind period");
        QVERIFY(launch(defaults, m_start.addDays(5), 0));
        QVERIFY2(!launch(defaults, m_start.addDays(60)), "declined: never again");
        QVERIFY(m_catcher.opened.isEmpty());
    }

    void countsSurviveRestarts()
    {
        {
            // The inner scope destroys these defaults before the file is read again. The launch
            // below is then the tenth use, not the first.
            UserDefaults defaults(m_dir.filePath(QStringLiteral("d.json")));
            for (int use = 1; use <= 9; ++use)
                launch(defaults, m_start);
        }
        UserDefaults reread(m_dir.filePath(QStringLiteral("d.json")));
        QVERIFY(launch(reread, m_start.addDays(3)));
    }
};

ZARNIK_GUI_TEST_MAIN(RatingPromptTest)
#include "tst_ratingprompt.moc"
