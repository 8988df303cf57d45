#include "ActivityIndicator.h"
#include "AlertView.h"
#include "AppConfig.h"
#include "AppWindow.h"
#include "CLastFMLoginViewController.h"
#include "Finger.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "NetworkActivity.h"
#include "ScopedEnv.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TextField.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTcpServer>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;
const QString kName = QStringLiteral("zarnik_demo");        // as the stand-in's catalogue spells it
const QString kPassword = QStringLiteral("standin-demo");
// Expected when the reply is a well-formed lfm answer marked ok but lacks a usable session name or
// key.
const QString kUnknownError = QStringLiteral("Произошла неизвестная ошибка");

// A reply of the service as the test gives it.
QJsonObject xmlReply(const QString &xml, int status = 200)
{
    // Laid out as a fault for setFault. The XML declaration is added here, so callers give only
    // the root element.
    return {{QStringLiteral("status"), status},
            {QStringLiteral("contentType"), QStringLiteral("text/xml; charset=utf-8")},
            {QStringLiteral("body"), QString(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + xml)}};
}

} // namespace

// The Last.fm sign-in form presented in a shown window, against the stand-in's Last.fm with the
// real client, keyring and user defaults: the done button and the return keys, the form rising
// with the keyboard, a sign-in stored under the service's spelling of the name, every kind of
// failure, and a cancel while the request runs.
class LastFMLoginTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    std::optional<test::Root> m_app;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<ViewController> m_host;
    std::weak_ptr<CLastFMLoginViewController> m_login;

    // The temporary owner is dropped on return, so the pointer is good only while the host keeps
    // the form, and null once it has closed.
    CLastFMLoginViewController *login() const { return m_login.lock().get(); }

    // The local owner ends with this function and leaves the form to the host. Waiting for the
    // transition means later taps meet the fields in their final place.
    void presentLogin()
    {
        auto login = std::make_shared<CLastFMLoginViewController>();
        m_login = login;
        m_host->present(login, true);
        QTRY_VERIFY(!m_host->isInTransition());
    }

    // Keys are sent only once the tap has given the field focus. The text is inserted into what
    // the field already holds, so a retry depends on the form having emptied the password.
    void type(TextField *field, const QString &text)
    {
        m_finger->tap(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, text);
    }

    // Null for no alert and also for more than one, so waiting on it means waiting for exactly
    // one.
    static AlertView *alert()
    {
        const QList<AlertView *> alerts = AlertView::visibleAlerts();
        return alerts.size() == 1 ? alerts.first() : nullptr;
    }

    // Looks at the session in the keychain, the name in the user defaults, and both as held by the
    // shared client, so a value left in just one of them is noticed.
    static bool nothingStored()
    {
        return !Keychain::standard().value(UD_LAST_FM_SESSION) && !UserDefaults::standard().hasKey(UD_LAST_FM_USER_NAME)
               && !LastFMClient::sharedClient().session() && !LastFMClient::sharedClient().username();
    }

    qsizetype signInRequests() const { return m_standin.recorded(QStringLiteral("auth.getMobileSession")).size(); }

    // The form as it is while editing: shown, the spinner clear.
    bool editing() const
    {
        return UIAnimation::opacity(login()->contentContainerView()) == 1.0
               && UIAnimation::opacity(login()->activityIndicator()) == 0.0;
    }
    // The opacities are compared exactly, so in the middle of a fade, say at 0.5 and 0.5, neither
    // this nor editing holds. Polling either one therefore waits until the fade has finished.
    bool requesting() const
    {
        return UIAnimation::opacity(login()->contentContainerView()) == 0.0
               && UIAnimation::opacity(login()->activityIndicator()) == 1.0 && login()->activityIndicator()->isAnimating();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

    void init()
    {
        m_app.emplace();
        // Checked before anything is presented, so a session left by an earlier test shows up here
        // and not as a puzzling failure later.
        QVERIFY(nothingStored());
        // Lets signInRequests and the recorded array count from zero in each test.
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_host = std::make_shared<ViewController>();
        m_window->setRootViewController(m_host);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow(); // the fields take the keyboard only in the active window
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        presentLogin();
    }

    void cleanup()
    {
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        QVERIFY(m_standin.clearFaults());
        // A request that outlives its form still stores its session, as
        // aCancelledSignInStillStoresItsSession shows. Waiting for it before the stores are
        // cleared keeps a late success from leaking into the next test.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_host.reset();
        // With the window and the host gone nothing should own the form any more; a leftover
        // reference to it fails here.
        QVERIFY(m_login.expired());
        Keychain::standard().removeValue(UD_LAST_FM_SESSION);
        // The removal has to be finished before the root goes and the next init looks for an empty
        // keychain.
        Keychain::standard().waitForPendingWrites();
        UserDefaults::standard().removeObjectForKey(UD_LAST_FM_USER_NAME);
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    void theDoneButtonWantsBothFields()
    {
        QPushButton *done = login()->doneButton();
        QVERIFY(!done->isEnabled());
        type(login()->usernameTextField(), kName);
        QVERIFY(!done->isEnabled());
        type(login()->passwordTextField(), QStringLiteral("p"));
        QVERIFY(done->isEnabled());
        QTest::keyClick(login()->passwordTextField(), Qt::Key_Backspace);
        QVERIFY(!done->isEnabled());
        // Fills the password again, so that emptying the name is the only reason left for the
        // button to go off.
        QTest::keyClick(login()->passwordTextField(), Qt::Key_P);
        m_finger->tap(login()->usernameTextField());
        login()->usernameTextField()->selectAll();
        QTest::keyClick(login()->usernameTextField(), Qt::Key_Delete);
        QVERIFY(!done->isEnabled());
    }

    // Return on the name goes on to the password; on an empty password it only lowers the
    // keyboard, and the form slides back down.
    void theReturnKeys()
    {
        TextField *name = login()->usernameTextField();
        TextField *password = login()->passwordTextField();
        QCOMPARE(name->property("tag").toInt(), 1);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        type(name, kName);
        QTRY_COMPARE(login()->containerView()->y(), CLastFMLoginViewController::kRaisedY);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(password->hasFocus());
        QVERIFY(TextField::isKeyboardShown());
        // Compared without waiting: the keyboard stays up while focus passes between the fields,
        // so the form must not have started to move.
        QCOMPARE(login()->containerView()->y(), CLastFMLoginViewController::kRaisedY);

        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(!TextField::isKeyboardShown());
        QTRY_COMPARE(login()->containerView()->y(), 0);
        QVERIFY(editing());
        QCOMPARE(name->text(), kName);
        QTest::qWait(200);
        QCOMPARE(signInRequests(), 0);
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    // A tap outside the fields lowers the keyboard; a tap on the other field keeps it up.
    void aTapOutsideLowersTheKeyboard()
    {
        type(login()->usernameTextField(), kName);
        m_finger->tap(login()->passwordTextField());
        QVERIFY(login()->passwordTextField()->hasFocus());
        QTRY_COMPARE(login()->containerView()->y(), CLastFMLoginViewController::kRaisedY);
        m_finger->tap(login()->view(), QPoint(160, 530));
        QVERIFY(!TextField::isKeyboardShown());
        QTRY_COMPARE(login()->containerView()->y(), 0);
    }

    // The stored name is the one the service answers with; the password reaches no log.
    void aSignInIsStoredAndCloses()
    {
        // Turns on debug output in all categories, so the search for the password covers the most
        // talkative logging.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        test::LogCapture log;
        // Typed as ZARNIK_DEMO and expected back as zarnik_demo, which tells the service's
        // spelling from the typed one.
        type(login()->usernameTextField(), kName.toUpper());
        type(login()->passwordTextField(), kPassword);
        m_finger->tap(login()->doneButton());
        QVERIFY(!TextField::isKeyboardShown());
        QTRY_VERIFY_WITH_TIMEOUT(m_login.expired(), kWait);
        QVERIFY(!m_host->presentedViewController());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);

        const std::optional<QString> session = LastFMClient::sharedClient().session();
        QVERIFY(session && !session->isEmpty());
        QCOMPARE(Keychain::standard().value(UD_LAST_FM_SESSION), session);
        QCOMPARE(LastFMClient::sharedClient().username(), kName);
        QCOMPARE(UserDefaults::standard().stringForKey(UD_LAST_FM_USER_NAME), kName);
        // Written through: a second reader of the file sees it.
        QCOMPARE(UserDefaults(UserDefaults::standard().filePath()).stringForKey(UD_LAST_FM_USER_NAME), kName);

        const QJsonArray sent = m_standin.recorded(QStringLiteral("auth.getMobileSession"));
        QCOMPARE(sent.size(), 1);
        // Proves that the password really was sent, so its absence from the log means something.
        // Its letters and hyphen need no escaping in a form body, so a plain search finds it.
        QVERIFY(sent.first().toObject().value(u"body").toString().contains(kPassword));
        QLoggingCategory::setFilterRules(QString());
        // An empty capture would let the next check pass without having looked at anything.
        QVERIFY(!log.messages().isEmpty());
        QVERIFY(!log.contains(kPassword));
    }

    void aFailureSaysWhyAndKeepsTheName_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("refused");    // the service's address has nobody listening
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("addressed");  // the client names the address it could not use
        QTest::newRow("wrong password")
            << QStringLiteral("wrong-password") << QJsonObject() << false
            << QStringLiteral("Authentication Failed - You do not have permissions to access the service") << false;
        QTest::newRow("refused connection") << kPassword << QJsonObject() << true
                                            << QStringLiteral("Could not connect to the server") << true;
        QTest::newRow("connection closed unanswered") << kPassword << QJsonObject{{QStringLiteral("mode"), QStringLiteral("close")}}
                                                      << false << QStringLiteral("The network connection was lost") << true;
        // The message is built from the status, 502, and not from the text of the HTML body.
        QTest::newRow("HTML error page")
            << kPassword
            << QJsonObject{{QStringLiteral("status"), 502},
                           {QStringLiteral("contentType"), QStringLiteral("text/html")},
                           {QStringLiteral("body"), QStringLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>")}}
            << false << QStringLiteral("Request failed: Bad Gateway (502)") << true;
        // Well-formed XML, but the root is not lfm, so it counts as unreadable. The rows below
        // have the right root and lack only session data, which gives the unknown error instead.
        QTest::newRow("XML of another shape")
            << kPassword << xmlReply(QStringLiteral("<response><session><key>abc</key><name>x</name></session></response>"))
            << false << QStringLiteral("Last.fm gave an unreadable reply.") << false;
        QTest::newRow("no session key")
            << kPassword << xmlReply(QStringLiteral("<lfm status=\"ok\"><session><name>zarnik_demo</name></session></lfm>"))
            << false << kUnknownError << false;
        // An empty element has to be treated like a missing one, or an empty key would be stored
        // as a session.
        QTest::newRow("empty session key")
            << kPassword
            << xmlReply(QStringLiteral("<lfm status=\"ok\"><session><name>zarnik_demo</name><key></key></session></lfm>"))
            << false << kUnknownError << false;
        QTest::newRow("no name")
            << kPassword << xmlReply(QStringLiteral("<lfm status=\"ok\"><session><key>d580d57f32848f5dcf574d1ce18d78b2</key></session></lfm>"))
            << false << kUnknownError << false;
        QTest::newRow("empty name")
            << kPassword
            << xmlReply(QStringLiteral("<lfm status=\"ok\"><session><name></name><key>d580d57f32848f5dcf574d1ce18d78b2</key></session></lfm>"))
            << false << kUnknownError << false;
        QTest::newRow("no session at all") << kPassword << xmlReply(QStringLiteral("<lfm status=\"ok\"></lfm>")) << false
                                           << kUnknownError << false;
    }

    void aFailureSaysWhyAndKeepsTheName()
    {
        QFETCH(QString, password);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        QFETCH(bool, addressed);
        if (!fault.isEmpty())
            QVERIFY(m_standin.setFault(QStringLiteral("auth.getMobileSession"), fault));
        // Declared outside the branch so that the changed endpoint lasts through the first attempt
        // and can be lifted before the second.
        std::optional<test::ScopedEnv> closedPort;
        if (refused) {
            // Listening without a port number makes the system choose a free one. The number is
            // read before closing, since a closed server reports port 0, and afterwards nobody
            // listens at that address.
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost));
            const QByteArray address = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
            server.close();
            closedPort.emplace("ZARNIK_LASTFM_ENDPOINT", address);
        }
        if (addressed) // the address alone: no query, no form
            message += QStringLiteral(" (") + AppConfig::lastFMEndpoint() + QStringLiteral("/2.0/)");

        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        test::LogCapture log;
        type(login()->usernameTextField(), kName);
        type(login()->passwordTextField(), password);
        m_finger->tap(login()->doneButton());
        QTRY_VERIFY_WITH_TIMEOUT(alert(), kWait);
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(alert()->title(), QStringLiteral("Ошибка"));
        QCOMPARE(alert()->message(), message);
        QCOMPARE(alert()->buttonTitles(), QStringList{QStringLiteral("OK")});
        QCOMPARE(login()->passwordTextField()->text(), QString());
        QCOMPARE(login()->usernameTextField()->text(), kName);
        // Expected to be enabled although the password has just been emptied, unlike after the
        // keystrokes in theDoneButtonWantsBothFields.
        QVERIFY(login()->doneButton()->isEnabled());
        QTRY_VERIFY(editing());
        QVERIFY(login()->contentContainerView()->isEnabled());
        // The same form is still presented, not a new one in its place.
        QCOMPARE(m_host->presentedViewController().get(), login());
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);
        QVERIFY(nothingStored());
        QVERIFY(!log.contains(password));

        // OK closes the alert; the form takes a new attempt.
        m_finger->tap(alert()->button(0));
        QTRY_VERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(m_standin.clearFaults());
        closedPort.reset();
        type(login()->passwordTextField(), kPassword);
        // With a password present Return submits like the done button; theReturnKeys covers the
        // empty case.
        QTest::keyClick(login()->passwordTextField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_login.expired(), kWait);
        QCOMPARE(UserDefaults::standard().stringForKey(UD_LAST_FM_USER_NAME), kName);
    }

    // Cancelled while the request runs, the form closes at once and is gone; the late success
    // is still stored.
    void aCancelledSignInStillStoresItsSession()
    {
        // The delay of 1.5 seconds holds the request open long enough to see the requesting state
        // and tap cancel.
        QVERIFY(m_standin.setFault(QStringLiteral("auth.getMobileSession"), {{QStringLiteral("delayMs"), 1500}}));
        type(login()->usernameTextField(), kName);
        type(login()->passwordTextField(), kPassword);
        m_finger->tap(login()->doneButton());
        QTRY_VERIFY(requesting());
        QVERIFY(!login()->contentContainerView()->isEnabled());
        QCOMPARE(NetworkActivity::shared().activityCount(), 1);
        m_finger->tap(login()->cancelButton());
        // The form is freed while its request is still pending, so the request does not keep it
        // alive.
        QTRY_VERIFY(m_login.expired());
        // The delayed reply has not come yet, which shows that whatever is stored later comes from
        // the request finishing after the cancel.
        QVERIFY(nothingStored());

        QTRY_VERIFY_WITH_TIMEOUT(LastFMClient::sharedClient().session().has_value(), kWait);
        // Read as soon as the client has its session, so the keychain, the name and the activity
        // count must already be up to date at that moment.
        QCOMPARE(Keychain::standard().value(UD_LAST_FM_SESSION), LastFMClient::sharedClient().session());
        QCOMPARE(UserDefaults::standard().stringForKey(UD_LAST_FM_USER_NAME), kName);
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(!m_host->presentedViewController());
    }

    // Takes four pictures in the order a user meets the states: empty, filled, requesting and
    // refused. The wrong password brings up the alert for the last one, and cleanup dismisses it.
    void renderSignIn()
    {
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("LastFMLogin-empty")));

        type(login()->usernameTextField(), kName);
        type(login()->passwordTextField(), QStringLiteral("wrong-password"));
        QTRY_COMPARE(login()->containerView()->y(), CLastFMLoginViewController::kRaisedY);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("LastFMLogin-filled")));

        // Without the delay the reply could arrive before the requesting picture is taken.
        QVERIFY(m_standin.setFault(QStringLiteral("auth.getMobileSession"), {{QStringLiteral("delayMs"), 1500}}));
        m_finger->tap(login()->doneButton());
        QTRY_VERIFY(requesting());
        QTRY_COMPARE(login()->containerView()->y(), 0);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("LastFMLogin-requesting")));

        QTRY_VERIFY_WITH_TIMEOUT(alert(), kWait);
        // The alert may be up before the form has faded back in, so the last picture waits for
        // both.
        QTRY_VERIFY(editing());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("LastFMLogin-alert")));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
ZARNIK_WIDGET_TEST_MAIN(LastFMLoginTest)
#include "tst_lastfmlogin.moc"
