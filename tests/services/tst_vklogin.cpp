/*
 * Signs in through the VK web page served by a local HTTP server and checks the callbacks, the
 * stored token and user id, the page's presentation and the requests sent. A test routes
 * /authorize to a form, a redirect or an error text, starts the sign-in, then waits until the page
 * has either settled or gone before it checks the outcome. Server and endpoint variables are set
 * up once and shared by the tests, while the window, view controller and Root are rebuilt around
 * each one. A test that changes an endpoint therefore has to put it back.
 */
#include "AlertView.h"
#include "AppConfig.h"
#include "AppWindow.h"
#include "CWebViewController.h"
#include "CookieStorage.h"
#include "KQVKLogin.h"
#include "Keychain.h"
#include "NetworkActivity.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ViewController.h"
#include "WebView.h"
#include "WidgetTestMain.h"

#include <QPushButton>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

namespace {

Reply html(const QByteArray &body, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    // The charset matters: one test serves Cyrillic text in a body that has no meta tag of its
    // own.
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The location goes out as given, so it may be absolute or a path such as "/blank.html#error=...".
// The browser keeps the part after # to itself when it follows the redirect, so the page address
// carries the token but the server's record of the request does not.
Reply redirect(const QByteArray &location)
{
    Reply reply = html("");
    reply.status = 302;
    reply.headers.append({QByteArray("Location"), location});
    return reply;
}

// login() captures this by reference, so it has to outlive any callback that may still come.
struct Calls {
    int successes = 0;
    int failures = 0;
    bool dismissedBeforeSuccess = false;
};

} // namespace

// The VK sign-in page in the real web engine against pages of the local server.
class VKLoginTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    std::unique_ptr<AppWindow> m_window;
    // Created first in init() and released last in cleanup(), so the window and the view
    // controller live entirely within its lifetime.
    std::optional<test::Root> m_app;
    std::shared_ptr<ViewController> m_root;

    // Removes the token and the user id straight from storage without calling logout(), so the web
    // session's cookies are not what this resets.
    void signOutLocally()
    {
        Keychain::standard().removeValue(UD_TOKEN_VK);
        UserDefaults::standard().removeObjectForKey(UD_USER_ID_VK);
    }

    // Starts a sign-in and counts its callbacks. The state of the page is sampled inside the
    // success callback, because looking after the callback could not tell which came first, the
    // dismissal or the success.
    void login(Calls &calls)
    {
        KQVK &vk = KQVK::sharedVK();
        loginInViewController(vk, m_root.get(),
            [&calls, &vk] {
                ++calls.successes;
                const auto page = webViewController(vk);
                // A page that no longer exists counts as dismissed; one that still exists must
                // have no presenter and a hidden view.
                calls.dismissedBeforeSuccess = !page || (page->presentingViewController() == nullptr
                                                         && !page->view()->isVisible());
            },
            [&calls] { ++calls.failures; });
    }

    bool pageIsUp() const
    {
        // The null check is needed because with nothing presented and no page created yet, both
        // sides of the comparison would be null and so equal.
        return m_root->presentedViewController() != nullptr
               && m_root->presentedViewController() == webViewController(KQVK::sharedVK());
    }

    // Waits until the page has been dismissed and nothing is loading.
    void waitUntilDown()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!pageIsUp() && !m_root->isInTransition(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, 10000);
    }

    // Waits until the page is up, has loaded what it loads and the counter is back at zero.
    void waitUntilSettled()
    {
        // The order matters: before the page is up the activity counter can already be zero, and
        // the second wait would pass before loading had begun.
        QTRY_VERIFY_WITH_TIMEOUT(pageIsUp() && !m_root->isInTransition(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, 10000);
        // The finish handler reads the page text with a script; scripts answer in order, so once a
        // script of ours has answered, the handler has had its text too.
        bool answered = false;
        webViewController(KQVK::sharedVK())->webView()->evaluateJavaScript(QStringLiteral("''"),
                                                                         [&](const QString &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    }

    QString authorize() const { return m_server.baseURL() + QStringLiteral("/authorize"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        qputenv("ZARNIK_VK_OAUTH_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_VK_DOMAIN", "vk.com");
    }

    void init()
    {
        m_app.emplace();
        m_window = std::make_unique<AppWindow>();
        m_root = std::make_shared<ViewController>();
        m_window->setRootViewController(m_root);
        m_window->show();
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.route(QStringLiteral("/blank.html"), html("<html><body></body></html>"));
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":1})"));
        // A token left by an earlier test would make the next login() succeed at once without
        // showing the page.
        signOutLocally();
        // An alert left open by an earlier test would be counted by securityBreachShowsTheAlert().
        qDeleteAll(AlertView::visibleAlerts());
    }

    void cleanup()
    {
        m_window.reset();
        m_root.reset();
        m_app.reset();
    }

    void alreadySignedInSucceedsAtOnce()
    {
        Keychain::standard().setValue(UD_TOKEN_VK, QStringLiteral("stored"));
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("7"));
        Calls calls;
        login(calls);
        // Compared without running the event loop, so the success has to arrive before login()
        // returns.
        QCOMPARE(calls.successes, 1);
        QVERIFY(!m_root->presentedViewController());
        // Gives a stray request time to reach the server; otherwise a count of zero would prove
        // little.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void tokenRedirectSignsIn()
    {
        // Installed before the sign-in starts so that the search for the token below covers the
        // messages of the whole flow.
        test::LogCapture log;
        m_server.route(QStringLiteral("/authorize"),
                       redirect(m_server.baseURL().toUtf8() + "/blank.html#access_token=abc123def&expires_in=86400&user_id=42"));
        Calls calls;
        login(calls);
        QVERIFY(pageIsUp());
        QTRY_COMPARE_WITH_TIMEOUT(calls.successes, 1, 15000);
        QVERIFY2(calls.dismissedBeforeSuccess, "success comes after the dismissal has finished");
        QCOMPARE(calls.failures, 0);
        QCOMPARE(Keychain::standard().value(UD_TOKEN_VK), QStringLiteral("abc123def"));
        // A second UserDefaults opened on the same file shows that the id was written to disk, not
        // just held by the shared object.
        QCOMPARE(UserDefaults(UserDefaults::standard().filePath()).stringForKey(UD_USER_ID_VK), QStringLiteral("42"));
        waitUntilDown();

        const RecordedRequest request = m_server.requestsTo(QStringLiteral("/authorize")).value(0);
        // The raw query is compared byte for byte, so the order of the parameters and the
        // unescaped redirect_uri are part of what is checked.
        QCOMPARE(request.rawQuery, QByteArray("client_id=") + AppConfig::vkAppID().toUtf8()
                                       + "&scope=offline,wall,audio,friends&redirect_uri=" + m_server.baseURL().toUtf8()
                                       + "/blank.html&display=touch&response_type=token");
        QVERIFY(log.contains(QStringLiteral("User id: 42")));
        for (const QString &message : log.messages())
            QVERIFY2(!message.contains(u"abc123def"), qPrintable(message));
        QCOMPARE(webViewController(KQVK::sharedVK())->webView()->contentInset(), QMargins(0, 64, 0, 0));
    }

    void notASignIn_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("why");
        QTest::newRow("other path") << QByteArray("/other.html#access_token=evil&user_id=42") << QStringLiteral("not the redirect page");
        // The port is the test server's own, so the page does load and the host name is what sets
        // this row apart. notASignIn() fills in %PORT%.
        QTest::newRow("other host") << QByteArray("http://localhost:%PORT%/blank.html#access_token=evil&user_id=42")
                                    << QStringLiteral("not the OAuth host");
        QTest::newRow("empty token") << QByteArray("/blank.html#access_token=&user_id=42") << QStringLiteral("no token");
        // "42x" starts with a valid number, so a parser that stops at the first non-digit would
        // take it for 42.
        QTest::newRow("user id not a number") << QByteArray("/blank.html#access_token=t0k&user_id=42x") << QStringLiteral("bad id");
    }

    // A redirect that is not a valid sign-in must be neither a success nor a failure: no callback
    // comes, nothing is stored and the page stays up until the test dismisses it.
    void notASignIn()
    {
        QFETCH(QByteArray, location);
        location.replace("%PORT%", QByteArray::number(m_server.port()));
        // The page must exist, so that the "other path" row tests the address and not an error
        // answer.
        m_server.route(QStringLiteral("/other.html"), html("<p>somewhere else</p>"));
        m_server.route(QStringLiteral("/authorize"), redirect(location));
        Calls calls;
        login(calls);
        waitUntilSettled();
        QCOMPARE(calls.successes, 0);
        QCOMPARE(calls.failures, 0);
        QVERIFY(pageIsUp());
        QCOMPARE(Keychain::standard().value(UD_TOKEN_VK), std::nullopt);
        webViewController(KQVK::sharedVK())->dismiss(false);
        waitUntilDown();
    }

    // A denial reports one failure but leaves the page and its handlers in place, unlike the error
    // redirect further down, which dismisses the page first. The same Calls object therefore ends
    // with one failure and then one success.
    void denialFailsAndThePageStays()
    {
        m_server.route(QStringLiteral("/authorize"), html("<html><body><p>Разрешить доступ?</p></body></html>"));
        Calls calls;
        login(calls);
        waitUntilSettled();
        WebView *webView = webViewController(KQVK::sharedVK())->webView();
        const QUrl before = webView->currentURL();
        // The navigation starts from the loaded page itself, not from a server redirect. The
        // closing '' makes the script's result a plain empty string.
        webView->evaluateJavaScript(QStringLiteral("location.href = '/blank.html#error=access_denied&error_reason=user_denied'; ''"), {});
        QTRY_COMPARE_WITH_TIMEOUT(calls.failures, 1, 10000);
        // Leaves time for a second failure callback, or for a late dismissal, to show itself.
        QTest::qWait(300);
        QCOMPARE(calls.failures, 1);
        QCOMPARE(calls.successes, 0);
        QVERIFY(pageIsUp());
        QCOMPARE(webView->currentURL(), before);
        // Together with the unchanged address this shows that the navigation was stopped before
        // any request for the page went out.
        QVERIFY(m_server.requestsTo(QStringLiteral("/blank.html")).isEmpty());
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);

        // The user grants access on the same page after all: success may still follow.
        webView->evaluateJavaScript(QStringLiteral("location.href = '/blank.html#access_token=late&user_id=5'; ''"), {});
        QTRY_COMPARE_WITH_TIMEOUT(calls.successes, 1, 15000);
        QCOMPARE(UserDefaults::standard().stringForKey(UD_USER_ID_VK), QStringLiteral("5"));
        waitUntilDown();
    }

    void securityBreachShowsTheAlert_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("alert");
        QTest::newRow("capitals") << QByteArray("SECURITY BREACH") << true;
        QTest::newRow("mixed case") << QByteArray("SeCuRiTy bReAcH") << true;
        // The alert needs the phrase to be the page's whole text, in any case; the same words
        // inside a sentence must not raise it.
        QTest::newRow("among other words") << QByteArray("a security breach was found") << false;
    }

    void securityBreachShowsTheAlert()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, alert);
        m_server.route(QStringLiteral("/authorize"), html("<html><body>" + text + "</body></html>"));
        Calls calls;
        login(calls);
        // The handler has received the page text by the time this returns, so finding no alert in
        // the negative row is a real result and not a matter of timing.
        waitUntilSettled();
        const QList<AlertView *> alerts = AlertView::visibleAlerts();
        QCOMPARE(alerts.size(), alert ? 1 : 0);
        if (alert) {
            QCOMPARE(alerts[0]->title(), QStringLiteral("Невозможно авторизироваться"));
            QCOMPARE(alerts[0]->message(), QStringLiteral("Возможно Вы пытаетесь зайти из необычного места. "
                                                          "Попробуйте авторизироваться на сайте vk.com и повторите попытку"));
            QCOMPARE(alerts[0]->buttonTitles(), QStringList{QStringLiteral("Ok")});
            QTest::mouseClick(alerts[0]->button(0), Qt::LeftButton);
            QTRY_VERIFY(AlertView::visibleAlerts().isEmpty());
        }
        // Neither the alert nor closing it ends the sign-in: no callback has come and the page is
        // still up.
        QCOMPARE(calls.successes + calls.failures, 0);
        QVERIFY(pageIsUp());
        webViewController(KQVK::sharedVK())->dismiss(false);
        waitUntilDown();
    }

    void errorRedirectAndLoadFailureDismissThenFail_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("error redirect") << false;
        QTest::newRow("connection refused") << true;
    }

    void errorRedirectAndLoadFailureDismissThenFail()
    {
        QFETCH(bool, refused);
        std::optional<TestHTTPServer> closed;
        if (refused) {
            quint16 port;
            {
                // The server lives just for this block. Once it is destroyed nothing listens on
                // its port, and a connection there is refused.
                TestHTTPServer gone;
                port = gone.port();
            }
            qputenv("ZARNIK_VK_OAUTH_ENDPOINT", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        } else {
            m_server.route(QStringLiteral("/authorize"), redirect("/blank.html#error=invalid_request&error_description=bad"));
        }
        bool dismissedFirst = false;
        int failures = 0;
        // login() is not used here because it samples the page on success, while this test needs
        // to know whether the page was down when the failure arrived.
        loginInViewController(KQVK::sharedVK(), m_root.get(), nullptr, [&] {
            ++failures;
            dismissedFirst = !pageIsUp();
        });
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 15000);
        QVERIFY(dismissedFirst);
        // initTestCase() sets this variable once, so without restoring it the following tests
        // would go to the closed port.
        qputenv("ZARNIK_VK_OAUTH_ENDPOINT", m_server.baseURL().toUtf8());
        waitUntilDown();
        // Checked again after the dismissal and the loading have ended, to catch a failure
        // reported twice.
        QCOMPARE(failures, 1);
    }

    void secondSignInReusesThePageAndReplacesHandlers()
    {
        m_server.route(QStringLiteral("/authorize"), html("<p>form</p>"));
        Calls first;
        login(first);
        waitUntilSettled();
        // Held across both sign-ins so that the comparison below can show that the second one uses
        // the same controller.
        const auto page = webViewController(KQVK::sharedVK());
        QVERIFY(page->webView()->hasPage());
        page->dismiss(false);
        waitUntilDown();
        // Out of sight the page keeps no web page, and no engine processes for one.
        QVERIFY(!page->webView()->hasPage());

        m_server.route(QStringLiteral("/authorize"), redirect("/blank.html#access_token=second&user_id=9"));
        Calls second;
        login(second);
        QCOMPARE(webViewController(KQVK::sharedVK()), page);
        QTRY_COMPARE_WITH_TIMEOUT(second.successes, 1, 15000);
        // The second sign-in's success must reach its own handlers and not those passed to the
        // first.
        QCOMPARE(first.successes + first.failures, 0);
        waitUntilDown();
    }

    void logoutForgetsTheWebSession()
    {
        Reply withCookie = html("<p>form</p>");
        withCookie.headers.append({QByteArray("Set-Cookie"), QByteArray("remixsid=s3ss; Path=/")});
        m_server.route(QStringLiteral("/authorize"), withCookie);
        Calls calls;
        login(calls);
        waitUntilSettled();
        const auto hasSessionCookie = [] {
            const QList<HTTPCookie> cookies = CookieStorage::shared().cookies();
            return std::any_of(cookies.cbegin(), cookies.cend(), [](const HTTPCookie &c) { return c.cookie.name() == "remixsid"; });
        };
        // Polled, since the cookie may reach the storage a little after the page has settled.
        QTRY_VERIFY(hasSessionCookie());
        webViewController(KQVK::sharedVK())->dismiss(false);
        waitUntilDown();

        // The form gave no token, so one is stored by hand to give logout() something to remove.
        Keychain::standard().setValue(UD_TOKEN_VK, QStringLiteral("t"));
        KQVK::sharedVK().logout();
        // Checked without waiting: the cookie has to be gone when logout() returns.
        QVERIFY(!hasSessionCookie());

        // The web engine no longer sends it either.
        m_server.clearRequests();
        m_server.route(QStringLiteral("/authorize"), html("<p>form again</p>"));
        Calls again;
        login(again);
        waitUntilSettled();
        // This is the second sign-in's request because the record was cleared. The first sign-in's
        // request went out before the cookie was set, so checking that one would prove nothing.
        const RecordedRequest request = m_server.requestsTo(QStringLiteral("/authorize")).value(0);
        QVERIFY2(!request.header("Cookie").contains("remixsid"), request.header("Cookie").constData());
        webViewController(KQVK::sharedVK())->dismiss(false);
        waitUntilDown();
    }
};

ZARNIK_WIDGET_TEST_MAIN(VKLoginTest)
#include "tst_vklogin.moc"
