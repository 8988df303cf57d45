/*
 * Builds a new application, window and root controller for each test, drives them with taps, mouse
 * drags, posted notifications and playerctl commands, and checks the widgets, the player and the
 * request log of the local server. The setup stores a sign-in and marks the tutorial seen but
 * makes no root, so a test changes stored state or sets faults first and shows the root
 * afterwards. Fades, page loads and playback run on the event loop, so their results are polled.
 * What must happen within a call is compared straight after it. Teardown waits until the network
 * is idle before it takes the objects apart.
 */
#include "AppWindow.h"
#include "CBrowseViewController.h"
#include "CPlayerViewController.h"
#include "CRootViewController.h"
#include "CTutorialViewController.h"
#include "CWebViewController.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "KQVKLogin.h"
#include "Keychain.h"
#include "MarqueeLabel.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "PagingScrollView.h"
#include "RemoteControlEvents.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WebView.h"
#include "WidgetTestMain.h"
#include "ZRPlayer.h"
#include "ZRService.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The limit for steps that wait on requests, the web page or playback; the QTRY macros without it
// keep Qt's own default timeout.
constexpr int kWait = test::StandInSession::kWaitMs;
// This query has to find at least three tracks: transportBar() takes a queue of three, and the
// "next" row of remoteControl() goes from index 1 to index 2.
const QString kQuery = QStringLiteral("Полярный Трамвай");

// The launch overlay as it is at each turn of the event loop.
struct OverlaySample {
    qreal opacity;
    // The overlay is taken away by clearing its parent, so a null parent means gone, whatever the
    // opacity says.
    bool inTree;
    bool covered; // a screen is presented over the root
};

// Records the overlay on every turn of the event loop, so that a short dip in opacity or a page
// that flashes up is caught, which a polling QTRY could step over.
class OverlayWatch
{
public:
    // The lambda holds its own reference to the root, so the root lives at least as long as this
    // watch; a watch therefore stays local to its test.
    explicit OverlayWatch(const std::shared_ptr<CRootViewController> &root)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, root] {
            samples.append({UIAnimation::opacity(root->launchView()), root->launchView()->parent() != nullptr,
                            root->presentedViewController() != nullptr});
        });
        // With an interval of zero the timer fires whenever the event loop has handled its pending
        // events. Neighbouring samples can be equal, and the order checks allow for that.
        m_timer.start(0);
    }

    QList<OverlaySample> samples;

private:
    QTimer m_timer;
};

using test::flushAnimationCompletions;

} // namespace

// The root screen in a shown window over the real services, player and MPRIS service, against the
// local stand-in of VK: the launch overlay and the sign-in, the pager, the transport bar and the
// remote-control events.
class RootScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::StandInSession m_standin;
    // An optional, so that init() and cleanup() decide when the application starts and ends. The
    // image loader takes its HTTP client from here and has to go first.
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    // The test's own reference, which keeps the root usable for the helpers whatever the window
    // does with its share.
    std::shared_ptr<CRootViewController> m_root;

    // Removes the stored token and user id and tells nobody. Call it before showRoot(), or post
    // NTF_USER_LOGGED_OUT after it, for the root to act on it.
    static void signOutLocally()
    {
        Keychain::standard().removeValue(UD_TOKEN_VK);
        UserDefaults::standard().removeObjectForKey(UD_USER_ID_VK);
    }

    static void setTutorialSeen(bool seen)
    {
        // Unseen is stored as a missing key, not as false, which is how the defaults look before a
        // first launch.
        if (seen)
            UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        else
            UserDefaults::standard().removeObjectForKey(UD_IS_NOT_FIRST_LAUNCH2);
    }

    // The window is already shown, so handing it the root starts the first appearance and with it
    // the tutorial or the sign-in. Whatever those depend on is set before this call.
    void showRoot()
    {
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
    }

    // Tells only that the overlay hangs in the root's view, not that it can be seen; tests that
    // need it opaque compare the opacity as well.
    bool overlayShown() const { return m_root->launchView()->parent() == m_root->view(); }
    bool overlayGone() const { return !m_root->launchView()->parent(); }
    // True at any quiet moment, also before a sign-in has begun. Wait first for a sign that the
    // work started or ended, such as a recorded request or overlayGone(), and for this afterwards.
    bool settled() const
    {
        return !m_root->presentedViewController() && !m_root->isInTransition()
               && NetworkActivity::shared().activityCount() == 0;
    }

    std::shared_ptr<CWebViewController> signInPage() const { return webViewController(KQVK::sharedVK()); }
    // Being presented is not enough: during the transition the page is still on its way, so this
    // waits for its end too.
    bool signInPageUp() const
    {
        return signInPage() && m_root->presentedViewController() == signInPage() && !m_root->isInTransition();
    }

    // The user grants access on the stand-in's page, once it shows its form.
    bool allowOnThePage()
    {
        // Returns false when the page does not come up, when a script gets no answer or when the
        // button never appears, so callers wrap it in QVERIFY.
        if (!QTest::qWaitFor([&] { return signInPageUp(); }, kWait))
            return false;
        WebView *webView = signInPage()->webView();
        const QDeadlineTimer deadline(kWait);
        // The page can be up before its form has loaded. The script then returns an empty string,
        // and the loop asks again after 50 ms; once the button exists, the script clicks it and
        // returns "clicked", which ends the loop after a single click.
        while (!deadline.hasExpired()) {
            QString answer;
            bool answered = false;
            webView->evaluateJavaScript(QStringLiteral("(function(){var a=document.getElementById('allow');"
                                                       "if(!a)return '';a.click();return 'clicked';})()"),
                                        [&](const QString &result) { answer = result, answered = true; });
            // The result arrives through the callback, so the event loop has to run here before
            // the answer can be read.
            if (!QTest::qWaitFor([&] { return answered; }, kWait))
                return false;
            if (answer == u"clicked")
                return true;
            QTest::qWait(50); // the form is still loading
        }
        return false;
    }

    // Counts since the last clearRecorded(), which init() calls after signing in, so a test starts
    // from zero. Requests that a fault makes fail are counted too.
    qsizetype requests(const QString &route) const { return m_standin.recorded(route).size(); }

    static bool playerctl(const QString &command)
    {
        return test::playerctl({command});
    }

    // Searches without the search overlay. A finished search also turns the pager back to the
    // browse page, as theMouseTurnsThePages() shows, so mind the order when a test looks at the
    // player page.
    QList<CMusicPtr> search(const QString &query)
    {
        return test::searchVK(query);
    }

    // Signed in, the overlay gone: the root as the user finds it after the launch.
    void showSignedInRoot()
    {
        showRoot();
        // The overlay comes first because settled() alone could hold before the sign-in starts.
        // The second wait then covers the friends load, which begins with the fade out.
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
    }

    // Starts the results as the queue at a zero-based index and returns them in queue order. An
    // empty list means failure; otherwise the player is in the playing state on return.
    QList<CMusicPtr> playSearchResults(int index)
    {
        const QList<CMusicPtr> found = search(kQuery);
        // Covers an empty result as well as a short one: one track and index 1 gives 1 <= 1 and
        // stops here, while three tracks go on.
        if (found.size() <= index)
            return {};
        ZRPlayer::sharedPlayer().playMusicsArray(found, index);
        if (!QTest::qWaitFor([] { return ZRPlayer::sharedPlayer().state() == ZRPlayerStatePlaying; }, kWait))
            return {};
        return found;
    }

    bool showsPlayImage(const QString &name) const
    {
        // A cache key is shared by copies of one image, not by equal pixels. The comparison rests
        // on imageNamed() giving the same image for the same name.
        return m_root->playButton()->currentImage().cacheKey() == imageNamed(name).cacheKey();
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, so missing needs show up once and not
    // as a timeout in each test.
    void initTestCase()
    {
        // Lets track pointers travel in QVariant values and in queued signal arguments.
        qRegisterMetaType<CMusicPtr>();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "install playerctl");
        m_sound = std::make_unique<test::TestSoundServer>();
        // A sound server that does not start is only a warning, unlike the other two needs: the
        // tests can still play through another one.
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    // The log is cleared after the sign-in, so that nothing from the setup is counted. The root is
    // left to the test, which may first sign out, unset the tutorial flag or set a fault.
    void init()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        setTutorialSeen(true);
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        // Taps and screenshots need a window that is really on the screen, so nothing goes on
        // until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    void cleanup()
    {
        ZRPlayer::sharedPlayer().stop();
        QVERIFY(m_standin.clearFaults());
        // A request still running would outlive the HTTP client that m_app owns, so the network
        // has to be idle before the resets below.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // Users go before what they use: the finger before its window, the window before the root
        // it shows, the image loader before the application whose client it holds.
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    void aStoredSignInFadesTheOverlayInAndOut()
    {
        // No opacity is negative, so a notification that never came fails the comparison with 1.0
        // later on.
        qreal opacityAtFriends = -1;
        bool inTreeAtFriends = false;
        QObject observer;
        // The values are taken inside the handler, since by the next poll the fade out would have
        // moved on.
        NotificationCenter::defaultCenter().addObserver(NTF_FRIENDS_LIST_UPDATE_DID_START, &observer, [&](const Notification &) {
            opacityAtFriends = UIAnimation::opacity(m_root->launchView());
            inTreeAtFriends = overlayShown();
        });
        // Does by hand what showRoot() does in one go, to look at the overlay between the making
        // of the view and its first appearance.
        m_root = std::make_shared<CRootViewController>();
        m_root->view();
        QCOMPARE(UIAnimation::opacity(m_root->launchView()), 0.0); // clear until the first appearance
        QVERIFY(overlayShown());
        // Started before the window gets the root, so that the first sample catches the overlay
        // while it is still nearly clear.
        OverlayWatch watch(m_root);
        m_window->setRootViewController(m_root);

        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QCOMPARE(requests(QStringLiteral("friends.get")), 1);

        // Faded in first, and only then signed in, without a page; then faded out and taken away.
        const QList<OverlaySample> &samples = watch.samples;
        // No event loop turn comes between here and the last check of the samples, so the list
        // does not grow and the iterators stay valid.
        QVERIFY(!samples.isEmpty());
        QVERIFY(samples.first().opacity < 0.5);
        // The first opaque sample splits the list and belongs to both halves. For 0, 0.4, 1, 1,
        // 0.6, 0 it is the third: 0, 0.4, 1 must not fall and 1, 1, 0.6, 0 must not rise. A second
        // fade in, as in 1, 0.6, 1, fails the second half.
        const auto opaque = std::find_if(samples.cbegin(), samples.cend(), [](const OverlaySample &s) { return s.opacity == 1.0; });
        QVERIFY(opaque != samples.cend());
        QVERIFY(std::is_sorted(samples.cbegin(), opaque + 1, [](const auto &a, const auto &b) { return a.opacity < b.opacity; }));
        QVERIFY(std::is_sorted(opaque, samples.cend(), [](const auto &a, const auto &b) { return a.opacity > b.opacity; }));
        QVERIFY(std::all_of(samples.cbegin(), samples.cend(), [](const OverlaySample &s) { return !s.covered; }));
        QCOMPARE(opacityAtFriends, 1.0); // the friends load starts as the fade out does
        QVERIFY(inTreeAtFriends);
        QVERIFY(!signInPage());

        // Later appearances start nothing.
        m_root->present(std::make_shared<ViewController>(), false);
        QTRY_VERIFY(m_root->presentedViewController() && !m_root->isInTransition());
        m_root->dismiss(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(overlayGone());
        QCOMPARE(requests(QStringLiteral("friends.get")), 1);
    }

    void aFailingSignInKeepsTheOverlayAndTheButtonRetries()
    {
        signOutLocally();
        // The fault stays until clearFaults(), so every attempt up to that call fails, and each
        // still shows in the request log.
        QVERIFY(m_standin.setFault(QStringLiteral("authorize"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("close")}}));
        showRoot();
        // The request is awaited before settled(), which would also be true before the sign-in had
        // sent anything.
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("authorize")), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(overlayShown());
        QCOMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);
        QVERIFY(m_root->launchView()->isVisible());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-launch")));

        // Each tap runs the whole sign-in again; a tap while one runs starts none of its own.
        for (int attempt = 2; attempt <= 3; ++attempt) {
            m_finger->tap(m_root->loginButton());
            // This tap falls into the sign-in the first one started. With attempt at 2 the count
            // goes from 1 to 2; if both taps counted it would reach 3 and fail the exact
            // comparison below.
            m_finger->tap(m_root->loginButton());
            QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("authorize")), attempt, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
            QVERIFY(flushAnimationCompletions());
            // Asked again after the completions have run, because one of them could still have
            // started another sign-in.
            QVERIFY(settled());
            QCOMPARE(requests(QStringLiteral("authorize")), attempt);
            QVERIFY(overlayShown());
            QCOMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);
        }
        QCOMPARE(requests(QStringLiteral("friends.get")), 0);

        // Once VK answers, the same button signs in.
        QVERIFY(m_standin.clearFaults());
        m_finger->tap(m_root->loginButton());
        // The stored sign-in was removed at the start, so this time access has to be granted on
        // the page.
        QVERIFY(allowOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QCOMPARE(requests(QStringLiteral("friends.get")), 1);
    }

    void aLogOutBringsTheOverlayAndTheSignInBack()
    {
        showSignedInRoot();
        ZRService::sharedService().vkLogout();
        NotificationCenter::defaultCenter().post(NTF_USER_LOGGED_OUT);
        // Checked with no event loop turn after the post, so the overlay must be back by the time
        // post() returns, not after a fade.
        QVERIFY(overlayShown());
        QVERIFY(m_root->launchView()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(signInPageUp(), kWait);
        QCOMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);

        QVERIFY(allowOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        // One load from the stored sign-in at the start and one from the sign-in after the
        // log-out.
        QCOMPARE(requests(QStringLiteral("friends.get")), 2);
    }

    // A log-out that comes while the overlay fades out after a sign-in keeps it for the sign-in
    // the log-out starts.
    void aLogOutDuringTheFadeOutKeepsTheOverlay()
    {
        bool loggedOut = false;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(NTF_FRIENDS_LIST_UPDATE_DID_START, &observer, [&](const Notification &) {
            // The exchange returns the old value: false on the first friends load, which goes on
            // to log out, and true on the load after the new sign-in. Without it the second load
            // would log out again and the overlay would never go.
            if (std::exchange(loggedOut, true))
                return;
            QVERIFY(UIAnimation::opacity(m_root->launchView()) == 1.0); // the fade out has just begun
            // The token has to be gone before the post, or the sign-in that follows would find it
            // and need no page.
            signOutLocally();
            NotificationCenter::defaultCenter().post(NTF_USER_LOGGED_OUT);
        });
        showRoot();
        QTRY_VERIFY_WITH_TIMEOUT(loggedOut && signInPageUp(), kWait);
        // Gives the end of the interrupted fade out its chance to run; it must not take away the
        // overlay that the new sign-in needs.
        QVERIFY(flushAnimationCompletions());
        QVERIFY(overlayShown());
        QCOMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);

        QVERIFY(allowOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
    }

    // Until the flag is set, every appearance presents the tutorial; the sign-in waits until
    // nothing covers the root, so that its page is not stacked behind the tutorial.
    void theTutorialComesOnEveryAppearanceUntilSeen()
    {
        setTutorialSeen(false);
        int friendsLoads = 0;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(NTF_FRIENDS_LIST_UPDATE_DID_START, &observer,
                                                        [&](const Notification &) { ++friendsLoads; });
        // The cast tells the tutorial from the plain screens this test also presents over the
        // root.
        const auto tutorialShown = [&] {
            return std::dynamic_pointer_cast<CTutorialViewController>(m_root->presentedViewController())
                   && !m_root->isInTransition();
        };
        showRoot();
        QTRY_VERIFY(tutorialShown());
        // The overlay fades in behind the tutorial all the same; only the sign-in is held back.
        QTRY_COMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);
        QVERIFY(flushAnimationCompletions());
        QCOMPARE(friendsLoads, 0); // a stored sign-in, yet not asked for behind the tutorial

        // However it closes, the tutorial marks itself seen; the root is uncovered and signs in.
        m_root->dismiss(true);
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QVERIFY(UserDefaults::standard().boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
        QCOMPARE(friendsLoads, 1);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(!m_root->presentedViewController());

        // The flag, not the tutorial's own closing, decides: unset while another screen covers
        // the root, the tutorial comes back when the root appears again.
        m_root->present(std::make_shared<ViewController>(), true);
        QTRY_VERIFY(m_root->presentedViewController() && !m_root->isInTransition());
        setTutorialSeen(false);
        m_root->dismiss(true);
        QTRY_VERIFY(tutorialShown());
        m_root->dismiss(true);
        QTRY_VERIFY(settled());

        // Seen: never again.
        m_root->present(std::make_shared<ViewController>(), true);
        QTRY_VERIFY(m_root->presentedViewController() && !m_root->isInTransition());
        m_root->dismiss(true);
        QTRY_VERIFY(settled());
        // To show that nothing comes, the test first lets pending completions run, as a late
        // tutorial would be presented from there.
        QVERIFY(flushAnimationCompletions());
        QVERIFY(!m_root->presentedViewController());
        // Still the one load, though the root has been uncovered three more times since: the
        // sign-in belongs to the first uncovering.
        QCOMPARE(friendsLoads, 1);
    }

    void onAFirstLaunchTheSignInPageFollowsTheTutorial()
    {
        setTutorialSeen(false);
        signOutLocally();
        showRoot();
        // Any presented screen passes here; the checks below make sure that it is not the sign-in
        // page and that VK has not been asked.
        QTRY_VERIFY(m_root->presentedViewController() && !m_root->isInTransition());
        QTRY_COMPARE(UIAnimation::opacity(m_root->launchView()), 1.0);
        QVERIFY(flushAnimationCompletions());
        QVERIFY(!signInPage());
        QCOMPARE(requests(QStringLiteral("authorize")), 0);

        // Set before the dismissal, because the root reads the flag when it appears again and
        // would otherwise present the tutorial once more.
        setTutorialSeen(true); // as the tutorial does when it leaves
        m_root->dismiss(true);
        QTRY_VERIFY_WITH_TIMEOUT(signInPageUp(), kWait);
        QCOMPARE(requests(QStringLiteral("authorize")), 1);
        QVERIFY(allowOnThePage());
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QCOMPARE(requests(QStringLiteral("friends.get")), 1);
    }

    // The browse view's x equals the offset, so it stands still on the screen while the player
    // page slides over it. Past the left edge it stays at 0.
    void pagerOffsets_data()
    {
        QTest::addColumn<double>("pages"); // the offset in page widths
        QTest::addColumn<int>("browseX");
        QTest::addColumn<double>("shadow");
        QTest::addColumn<double>("dark");
        QTest::newRow("past the left edge") << -40.0 / AppWindow::kWidth << 0 << 0.0 << 0.0;
        QTest::newRow("browse page") << 0.0 << 0 << 0.0 << 0.0;
        // Halfway the two effects differ: the shadow is already at full strength, while the
        // darkening follows the offset and stands at 0.5.
        QTest::newRow("halfway") << 0.5 << AppWindow::kWidth / 2 << 1.0 << 0.5;
        QTest::newRow("player page") << 1.0 << AppWindow::kWidth << 1.0 << 1.0;
    }

    void pagerOffsets()
    {
        QFETCH(double, pages);
        QFETCH(int, browseX);
        QFETCH(double, shadow);
        QFETCH(double, dark);
        showSignedInRoot();
        PagingScrollView *pager = m_root->scrollView();
        QCOMPARE(pager->contentSize(), QSize(2 * pager->width(), pager->height()));
        QCOMPARE(m_root->playerViewController()->view()->x(), pager->width());
        QVERIFY(m_root->playerViewController()->rootViewController() == m_root);

        // Set without animation and compared at once, so the root has to move and shade its pages
        // within this call.
        pager->setContentOffset(QPoint(qRound(pages * pager->width()), 0));
        QCOMPARE(m_root->browseViewController()->view()->x(), browseX);
        QCOMPARE(UIAnimation::opacity(m_root->playerViewController()->leftShadowImageView()), shadow);
        QCOMPARE(UIAnimation::opacity(m_root->browseViewController()->topDarkView()), dark);
    }

    // Dragged by the mouse, the pager settles on the player page; halfway it shows both.
    void theMouseTurnsThePages()
    {
        showSignedInRoot();
        PagingScrollView *pager = m_root->scrollView();
        const int width = pager->width();
        const QPoint press(width - 10, 200);
        // The first 10 pixels only start the drag; the offset counts from here. In a pager 320
        // wide the press is at 310 and the start at 300; moving on to 140 gives an offset of 160,
        // half a page.
        const QPoint start = press - QPoint(10, 0); // where the drag has begun
        m_finger->press(pager, press);
        m_finger->move(pager, start);
        m_finger->moveInSteps(pager, start, start - QPoint(width / 2, 0));
        QCOMPARE(pager->contentOffset().x(), width / 2);
        QCOMPARE(m_root->browseViewController()->view()->x(), width / 2);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-pagerHalfway")));
        m_finger->moveInSteps(pager, start - QPoint(width / 2, 0), start - QPoint(width - 60, 0));
        m_finger->release(pager, start - QPoint(width - 60, 0));
        // The finger let go 60 pixels short of a full page, and the pager covers the rest by
        // itself, hence the polling.
        QTRY_COMPARE(pager->contentOffset().x(), width);
        QCOMPARE(UIAnimation::opacity(m_root->browseViewController()->topDarkView()), 1.0);
        QCOMPARE(UIAnimation::opacity(m_root->playerViewController()->leftShadowImageView()), 1.0);

        // A finished search, whoever started it, brings the browse page back.
        QVERIFY(!search(kQuery).isEmpty());
        QTRY_COMPARE(pager->contentOffset().x(), 0);
        QCOMPARE(UIAnimation::opacity(m_root->browseViewController()->topDarkView()), 0.0);
        QCOMPARE(UIAnimation::opacity(m_root->playerViewController()->leftShadowImageView()), 0.0);
    }

    // In the rows with state 7 the transport buttons and the play image stay as the state before
    // left them, while the labels, the bar's position and the "more" button follow the new track
    // and queue. The bar stands at 20 with a track and at 35 without, and "more" needs a queue
    // that is not empty.
    void transportBar_data()
    {
        QTest::addColumn<quint32>("before"); // the state shown first
        QTest::addColumn<quint32>("state");
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("queue");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("barY");
        QTest::addColumn<bool>("more");

        QTest::newRow("stopped") << 2u << 1u << false << 0 << false << "icon_play.png" << 35 << false;
        QTest::newRow("playing") << 1u << 2u << true << 3 << true << "icon_pause.png" << 20 << true;
        QTest::newRow("paused") << 2u << 3u << true << 3 << true << "icon_play.png" << 20 << true;
        QTest::newRow("buffering") << 2u << 4u << true << 3 << true << "icon_play.png" << 20 << true;
        QTest::newRow("7 after playing") << 2u << 7u << true << 3 << true << "icon_pause.png" << 20 << true;
        QTest::newRow("7 after stopped, with a track") << 1u << 7u << true << 3 << false << "icon_play.png" << 20 << true;
        QTest::newRow("7 after playing, no track") << 2u << 7u << false << 0 << true << "icon_pause.png" << 35 << false;
        QTest::newRow("a track, an empty queue") << 1u << 2u << true << 0 << true << "icon_pause.png" << 20 << false;
    }

    void transportBar()
    {
        QFETCH(quint32, before);
        QFETCH(quint32, state);
        QFETCH(bool, current);
        QFETCH(int, queue);
        QFETCH(bool, enabled);
        QFETCH(QString, image);
        QFETCH(int, barY);
        QFETCH(bool, more);
        showSignedInRoot();
        // The stopped look until the player first reports.
        QCOMPARE(m_root->buttonsContainerView()->y(), CRootViewController::kBarYWithoutTrack);
        for (GlowButton *button : {m_root->rewButton(), m_root->playButton(), m_root->fwdButton(), m_root->moreButton()})
            QVERIFY(!button->isEnabled());
        QVERIFY(m_root->searchButton()->isEnabled());
        QVERIFY(showsPlayImage(QStringLiteral("icon_play.png")));

        const QList<CMusicPtr> found = search(kQuery);
        // The rows use the second track as the current one and up to three as the queue.
        QVERIFY(found.size() >= 3);
        // The first call always sets a track and a full queue, so a row without them proves that
        // the second call clears the labels and not that they were never filled.
        m_root->updateButtonsState(before, found.first(), found);
        m_root->updateButtonsState(state, current ? found.at(1) : CMusicPtr(), found.mid(0, queue));

        for (GlowButton *button : {m_root->rewButton(), m_root->playButton(), m_root->fwdButton()})
            QCOMPARE(button->isEnabled(), enabled);
        QVERIFY(showsPlayImage(image));
        QCOMPARE(m_root->moreButton()->isEnabled(), more);
        QVERIFY(m_root->searchButton()->isEnabled());
        QCOMPARE(m_root->titleLabel()->text(), current ? found.at(1)->title() : QString());
        QCOMPARE(m_root->artistLabel()->text(), current ? found.at(1)->artist() : QString());
        // The bar slides to its place, so only its position is polled; the buttons, image and
        // labels have to be right as soon as updateButtonsState() returns.
        QTRY_COMPARE(m_root->buttonsContainerView()->y(), barY);
    }

    // The real player drives the bar through its notifications; the buttons drive the player.
    void theBarFollowsThePlayer()
    {
        showSignedInRoot();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-stopped")));
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        // Starts at the first track, so that forward leads to index 1 and rewind back to index 0.
        const QList<CMusicPtr> found = playSearchResults(0);
        QVERIFY(!found.isEmpty());
        QVERIFY(showsPlayImage(QStringLiteral("icon_pause.png")));
        QCOMPARE(m_root->titleLabel()->text(), found.at(0)->title());
        QTRY_COMPARE(m_root->buttonsContainerView()->y(), CRootViewController::kBarYWithTrack);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-playing")));

        m_finger->tap(m_root->playButton());
        // A pause must show within the tap, so it is compared at once, while resuming is given
        // time below.
        QCOMPARE(player.state(), ZRPlayerStatePaused);
        QVERIFY(showsPlayImage(QStringLiteral("icon_play.png")));
        QVERIFY(m_root->playButton()->isEnabled());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-paused")));
        m_finger->tap(m_root->playButton());
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);

        m_finger->tap(m_root->fwdButton());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentPlayingMusic() == found.at(1), kWait);
        // The title is awaited on its own, since the bar learns of the new track through a
        // notification from the player.
        QTRY_COMPARE_WITH_TIMEOUT(m_root->titleLabel()->text(), found.at(1)->title(), kWait);
        m_finger->tap(m_root->rewButton());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentPlayingMusic() == found.at(0), kWait);

        player.stop();
        QVERIFY(!m_root->playButton()->isEnabled());
        QCOMPARE(m_root->titleLabel()->text(), QString());
        QTRY_COMPARE(m_root->buttonsContainerView()->y(), CRootViewController::kBarYWithoutTrack);
    }

    // Each row starts on the middle track, index 1, so that both "next" and "previous" have
    // somewhere to go.
    void remoteControl_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<quint32>("state");
        QTest::addColumn<int>("current"); // index of the current track afterwards
        // The cast is needed because Qt Test matches the type of a value with that of its column,
        // and an enum is not a quint32.
        QTest::newRow("play while playing pauses") << "play" << quint32(ZRPlayerStatePaused) << 1;
        QTest::newRow("pause while playing pauses") << "pause" << quint32(ZRPlayerStatePaused) << 1;
        QTest::newRow("toggle") << "play-pause" << quint32(ZRPlayerStatePaused) << 1;
        QTest::newRow("stop does nothing") << "stop" << quint32(ZRPlayerStatePlaying) << 1;
        QTest::newRow("next") << "next" << quint32(ZRPlayerStatePlaying) << 2;
        QTest::newRow("previous") << "previous" << quint32(ZRPlayerStatePlaying) << 0;
    }

    void remoteControl()
    {
        QFETCH(QString, command);
        QFETCH(quint32, state);
        QFETCH(int, current);
        showSignedInRoot();
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> found = playSearchResults(1);
        QVERIFY(!found.isEmpty());

        QVERIFY(playerctl(command));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentPlayingMusic() == found.at(current), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), state, kWait);
        // Rows that end paused go one step further and show that "play" works as a toggle: it
        // paused a playing track in the first row and here resumes a paused one.
        if (state == ZRPlayerStatePaused) {
            // And back, as the button does: a play event while paused plays.
            QVERIFY(playerctl(QStringLiteral("play")));
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
        }
    }

    void otherEventsAndACoveredRoot()
    {
        showSignedInRoot();
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> found = playSearchResults(1);
        QVERIFY(!found.isEmpty());

        // An event of another type, with a subtype that would toggle.
        RemoteControlEvent touch;
        touch.type = 0;
        touch.subtype = RemoteControlEvent::UIEventSubtypeRemoteControlTogglePlayPause;
        QVERIFY(RemoteControlEvents::shared().sendEvent(touch)); // the root takes it and does nothing
        QCOMPARE(player.state(), ZRPlayerStatePlaying);

        // Covered by a presented screen, the root hears nothing and its marquees rest.
        m_root->present(std::make_shared<ViewController>(), true);
        QTRY_VERIFY(m_root->presentedViewController() && !m_root->isInTransition());
        QVERIFY(m_root->titleLabel()->isPaused() && m_root->artistLabel()->isPaused());
        for (const char *command : {"play-pause", "next"})
            QVERIFY(playerctl(QString::fromLatin1(command)));
        QCOMPARE(player.state(), ZRPlayerStatePlaying);
        // The root has given up receiving these events while covered, so the commands above did
        // not reach the player through it.
        QVERIFY(!RemoteControlEvents::shared().isReceivingRemoteControlEvents());
        QVERIFY(player.currentPlayingMusic() == found.at(1));

        // Uncovered, it hears them again.
        m_root->dismiss(true);
        // The commands count again only once the dismissal has finished, so the transition is
        // waited out before the next one is sent.
        QTRY_VERIFY(!m_root->presentedViewController() && !m_root->isInTransition());
        QVERIFY(!m_root->titleLabel()->isPaused() && !m_root->artistLabel()->isPaused());
        QVERIFY(playerctl(QStringLiteral("play-pause")));
        QCOMPARE(player.state(), ZRPlayerStatePaused);
    }
};

// The test class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be
// included below, after the class.
ZARNIK_WIDGET_TEST_MAIN(RootScreenTest)
#include "tst_rootscreen.moc"
