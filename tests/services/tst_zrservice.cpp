/*
 * Checks what creating a ZRService does, with a local HTTP server, a movable clock and stored
 * defaults. Past a switch date the service sets its version's flag at once; before that date it
 * asks for a text file and the reply decides. The last two tests look at what creation puts into
 * the shared Last.fm client and rating prompt. Routes, clock and stored values have to be in place
 * before a service is built, because its constructor acts on them.
 */
#include "AppConfig.h"
#include "Clock.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "RatingPrompt.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRService.h"

#include <QTimeZone>

using test::Reply;
using test::TestHTTPServer;

// Needed so that a Reply can be held in a QVariant, which is how QTest data rows carry it.
Q_DECLARE_METATYPE(test::Reply)

// Creating the facade: the Last.fm client, the rating prompt and the remote configuration flag.
class ZRServiceTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    std::optional<test::Root> m_root;

    // Noon of a day in the device's time zone.
    static QDateTime localNoon(int year, int month, int day)
    {
        return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::systemTimeZone());
    }

    // A version whose flag has not been written reads as false, so the tests can use this for "not
    // configured".
    static bool flag(const QString &version) { return UserDefaults::standard().boolForKey(ZRService::configuredKey(version)); }

    // Waits until every request made so far has been answered and handled. The set-up asks at
    // once, so nothing running means nothing was asked.
    void settle()
    {
        QTRY_COMPARE(m_root->httpClient().runningOperationCount(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // Set before init() builds the first root. With version 1.2 the service then asks for
        // /zarnik/config1.2.txt.
        qputenv("ZARNIK_REMOTE_CONFIG_URL", QByteArray(m_server.baseURL().toUtf8() + "/zarnik/"));
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_root.emplace(); // its own facade configures itself at today's date: nothing is fetched
        // Two days before the date in afterTheSwitchDateNoRequest(), so a service built by a test
        // asks the server unless the test sets the flag or moves the clock again.
        Clock::setNow(localNoon(2013, 11, 24));
    }

    void cleanup() { m_root.reset(); }

    void cleanupTestCase() { Clock::resetNow(); }

    void flagAlreadySetSendsNothing()
    {
        // The clock still stands before the switch date, so the stored flag alone explains why
        // nothing is asked.
        UserDefaults::standard().setBool(ZRService::configuredKey(QStringLiteral("1.0")), true);
        ZRService service(m_root->serviceDependencies(), QStringLiteral("1.0"));
        settle();
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(flag(QStringLiteral("1.0")));
    }

    void afterTheSwitchDateNoRequest()
    {
        Clock::setNow(QDateTime(QDate(2013, 11, 26), QTime(0, 0, 1), QTimeZone::systemTimeZone()));
        ZRService service(m_root->serviceDependencies(), QStringLiteral("2.0"));
        QVERIFY(flag(QStringLiteral("2.0"))); // at once
        // A second UserDefaults opened on the same file reads what is on disk, so this shows that
        // the constructor wrote the flag through instead of keeping it in memory.
        QVERIFY(UserDefaults(UserDefaults::standard().filePath()).boolForKey(ZRService::configuredKey(QStringLiteral("2.0"))));
        settle();
        QCOMPARE(m_server.requestCount(), 0);
    }

    void beforeTheSwitchDateTheFileDecides_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("configured");
        QTest::newRow("exactly YES") << Reply::text("YES") << true;
        // The match is a plain, case-sensitive substring: NOYESNO counts, yes and Yes do not.
        QTest::newRow("YES inside other text") << Reply::text("config:\nenabled=NOYESNO\n") << true;
        QTest::newRow("lower case") << Reply::text("yes") << false;
        QTest::newRow("capitalised") << Reply::text("Yes") << false;
        QTest::newRow("empty") << Reply::text("") << false;
        // The body decides, not the HTTP status: a 404 page containing YES still sets the flag.
        QTest::newRow("error body with YES") << Reply::text("<h1>404 YES</h1>", 404) << true;
        QTest::newRow("error body without") << Reply::text("Not Found", 404) << false;
        Reply closed;
        closed.mode = Reply::Mode::Close;
        QTest::newRow("connection closed") << closed << false;
    }

    void beforeTheSwitchDateTheFileDecides()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, configured);
        static int round = 0;
        const QString version = QStringLiteral("3.%1").arg(++round); // a fresh flag per row
        const QString path = QStringLiteral("/zarnik/config") + version + QStringLiteral(".txt");
        // The route has to exist first, as the constructor sends the request.
        m_server.route(path, reply);
        ZRService service(m_root->serviceDependencies(), version);
        QVERIFY2(!flag(version), "the answer is handled later, on the main thread");
        QVERIFY(m_server.waitForRequests(1));
        settle();
        QCOMPARE(flag(version), configured);
        QCOMPARE(m_server.requestsTo(path).size() >= 1, true);
        // A closed connection may lead to the request being sent more than once, so the exact
        // count is checked for normal replies alone.
        if (reply.mode == Reply::Mode::Normal)
            QCOMPARE(m_server.requestCount(), 1);
        if (configured) // written through to disk
            QVERIFY(UserDefaults(UserDefaults::standard().filePath()).boolForKey(ZRService::configuredKey(version)));
    }

    void aNewVersionStartsUnset()
    {
        m_server.route(QStringLiteral("/zarnik/config1.2.txt"), Reply::text("YES"));
        m_server.route(QStringLiteral("/zarnik/config1.3.txt"), Reply::text("NO"));
        {
            ZRService service(m_root->serviceDependencies(), QStringLiteral("1.2"));
            QTRY_VERIFY(flag(QStringLiteral("1.2")));
        }
        ZRService updated(m_root->serviceDependencies(), QStringLiteral("1.3"));
        QVERIFY(!flag(QStringLiteral("1.3")));
        // Counts both services' requests: one for config1.2.txt and one for config1.3.txt.
        QVERIFY(m_server.waitForRequests(2));
        settle();
        // Checked again once "NO" has been handled; the check above ran before a reply could be.
        QVERIFY(!flag(QStringLiteral("1.3")));
        QCOMPARE(m_server.requestsTo(QStringLiteral("/zarnik/config1.3.txt")).size(), 1);
    }

    void theRootConfiguresItsFacadeOnce()
    {
        m_root.reset();
        Clock::setNow(localNoon(2026, 12, 18));
        {
            // A Last.fm sign-in kept by an earlier run.
            Keychain keychain(AppConfig::applicationName());
            keychain.setValue(UD_LAST_FM_SESSION, QStringLiteral("session-key-1"));
            // Both stores must be written out before the next root opens them, hence this wait and
            // synchronize() below.
            keychain.waitForPendingWrites();
            UserDefaults defaults(UserDefaults::standardFilePath());
            defaults.setString(UD_LAST_FM_USER_NAME, QStringLiteral("listener"));
            QVERIFY(defaults.synchronize());
        }
        int usesBefore = 0;
        {
            // Building a root counts as one use. Opening and closing one here gives the stored
            // count that the root under test must raise by exactly one, for example from 1 to 2.
            test::Root earlier;
            usesBefore = earlier.ratingPrompt().useCount();
        }

        m_root.emplace();
        ZRService &first = ZRService::sharedService();
        QCOMPARE(&first, &m_root->service());
        QCOMPARE(first.lastSearchString(), QStringLiteral(""));
        LastFMClient &lastFM = LastFMClient::sharedClient();
        QCOMPARE(lastFM.session(), QStringLiteral("session-key-1"));
        QCOMPARE(lastFM.username(), QStringLiteral("listener"));
        QVERIFY(!lastFM.apiKey().isEmpty());
        QVERIFY(!lastFM.apiSecret().isEmpty());
        const RatingPrompt::Settings &prompt = RatingPrompt::sharedPrompt().settings();
        QCOMPARE(prompt.messageTitle, QStringLiteral("Спасибо"));
        QCOMPARE(prompt.rateButton, QStringLiteral("Оценить"));
        QCOMPARE(prompt.remindButton, QStringLiteral("Позже"));
        QCOMPARE(prompt.cancelButton, QStringLiteral("Нет, спасибо"));
        QCOMPARE(prompt.usesUntilPrompt, 10);
        QCOMPARE(prompt.daysUntilPrompt, 3.0);
        QCOMPARE(prompt.remindPeriodDays, 1.0);
        QVERIFY(!prompt.previewMode);
        QVERIFY(first.isRemoteConfigured()); // 2026 is past the switch date

        // Changing the keychain now shows that a further sharedService() call does not read the
        // sign-in again: the client keeps the first key.
        Keychain::standard().setValue(UD_LAST_FM_SESSION, QStringLiteral("session-key-2"));
        ZRService &second = ZRService::sharedService();
        QCOMPARE(&first, &second);
        QCOMPARE(lastFM.session(), QStringLiteral("session-key-1"));
        QCOMPARE(RatingPrompt::sharedPrompt().useCount(), usesBefore + 1);
    }

    void absentLastFMSignInStaysAbsent()
    {
        Keychain::standard().removeValue(UD_LAST_FM_SESSION);
        UserDefaults::standard().removeObjectForKey(UD_LAST_FM_USER_NAME);
        Clock::setNow(localNoon(2026, 12, 18));
        ZRService service(m_root->serviceDependencies(), QStringLiteral("9.9"));
        // A missing sign-in comes back as no value, not as an empty string.
        QCOMPARE(LastFMClient::sharedClient().session(), std::nullopt);
        QCOMPARE(LastFMClient::sharedClient().username(), std::nullopt);
    }
};

ZARNIK_GUI_TEST_MAIN(ZRServiceTest)
#include "tst_zrservice.moc"
