// The application end to end, as a new user meets it: each launch is a process of its own,
// started through the application's own start-up (the set-up of main(), the composition root and
// the delegate's launch) over the same fresh data and config folders, offscreen, against the
// stand-in over HTTPS, and driven only by mouse and key events on its window. The controlling
// process starts the stand-in, trusts its authority in the test's own HOME (the web engine's
// NSS database) and in the launches' CA lists, runs the launches one after the other and checks
// at the end where every request went.
#include "AppConfig.h"
#include "AppDelegate.h"
#include "AppRoot.h"
#include "AppWindow.h"
#include "AudioQueuePlayer.h"
#include "ApplicationSetUp.h"
#include "ActionSheet.h"
#include "AlertView.h"
#include "Button.h"
#include "CBrowseViewController.h"
#include "CCarModeViewController.h"
#include "CLastFMLoginViewController.h"
#include "CPeopleListViewController.h"
#include "CPlayerViewController.h"
#include "CPlaylistViewController.h"
#include "CRootViewController.h"
#include "CSearchViewController.h"
#include "CSettingsViewController.h"
#include "CSimilarArtistsView.h"
#include "CAboutView.h"
#include "CSwitchTableViewCell.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "CTutorialPageView.h"
#include "CTutorialViewController.h"
#include "CWebViewController.h"
#include "ComposeSheet.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageView.h"
#include "Images.h"
#include "KQVKLogin.h"
#include "Keychain.h"
#include "MarqueeLabel.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "PagingScrollView.h"
#include "ProgressHUD.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "ScrubbingSlider.h"
#include "StandInSession.h"
#include "Switch.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "TestEnvironment.h"
#include "TestSoundServer.h"
#include "TextField.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WebView.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRUser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

#include <unistd.h>

namespace {

// The one limit for slow conditions: network replies, page loads and playback. Waits without it
// use the default of the test macros.
constexpr int kWait = test::StandInSession::kWaitMs;
// Four minutes for one whole launch process, after which launch() kills it.
constexpr int kLaunchWaitMs = 240000;
const QString kQuery = QStringLiteral("Полярный Трамвай");
const QString kLastFMName = QStringLiteral("zarnik_demo");
const QString kLastFMPassword = QStringLiteral("standin-demo");
// How the controlling process tells a launch which one it is, and what it trusts.
const QString kLaunchOption = QStringLiteral("--launch");
constexpr const char *kCAVariable = "ZARNIK_JOURNEY_CA";

// The title of a browse tab: counter(25, "Друзей") is "25", a line break, a space and "Друзей".
QString counter(int count, const QString &word)
{
    return QString::number(count) + QStringLiteral("\n ") + word;
}

QString shareText(const CMusicPtr &music)
{
    return QStringLiteral("Я слушаю ") + music->artist() + QStringLiteral(" - ") + music->title()
           + QStringLiteral(" c помощью Zarnik #zarnik");
}

// The web engine's helper processes below this one, by their name.
QList<pid_t> webEngineHelpers()
{
    // Parents are collected for all processes first and followed afterwards, because /proc may
    // list a child before its parent.
    QHash<pid_t, pid_t> parentOf;
    QList<pid_t> named;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        // Directories such as "sys" are not processes.
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process can end between the listing and this line; it is left out then.
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself hold spaces or brackets, so the fields are counted
        // from the last ")". For "12 (a b) S 7 ..." the rest starts at "S", and field 1 is the
        // parent, 7.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2)
            continue;
        parentOf.insert(pid, pid_t(fields.at(1).toInt()));
        if (comm.readAll().trimmed() == "QtWebEngineProcess")
            named.append(pid);
    }
    QList<pid_t> mine;
    for (const pid_t pid : std::as_const(named)) {
        // Climbs from parent to parent until it meets this process. An unknown parent reads as 0,
        // which ends the climb as process 1 does.
        for (pid_t up = parentOf.value(pid); up > 1; up = parentOf.value(up)) {
            if (up == ::getpid()) {
                mine.append(pid);
                break;
            }
        }
    }
    return mine;
}

QByteArray fetch(const QString &address, int *status)
{
    QNetworkAccessManager manager;
    // Declared after the manager and so destroyed before it. The manager is the reply's parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(address))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // The result needs no check: with no answer the status attribute is missing and reads as 0,
    // which fails the callers' comparison.
    done.wait(kWait);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

// What the desktop's media controls read of us now.
QString mprisStatus()
{
    QProcess process;
    process.start(QStringLiteral("playerctl"), {QStringLiteral("--player=zarnik"), QStringLiteral("status")});
    // The texts in brackets equal no playback status, so a comparison fails and its message names
    // the reason.
    if (!process.waitForStarted(5000))
        return QStringLiteral("(no playerctl)");
    QSignalSpy finished(&process, &QProcess::finished);
    // Waits in an event loop, since playerctl puts its question to this very process.
    // waitForFinished() would handle no events here in the meantime.
    if (!finished.wait(20000))
        return QStringLiteral("(no answer)");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// What every launch shares: the window of the launched application, a finger on it, the stand-in
// it talks to, and screenshots that must show something, in faces that have the letters.
class Launch : public QObject
{
    Q_OBJECT

public:
    explicit Launch(AppDelegate &delegate)
        : m_delegate(delegate)
    {
        m_standin.attach(qEnvironmentVariable("ZARNIK_VK_API_ENDPOINT"));
    }

protected:
    AppDelegate &m_delegate;
    test::StandInSession m_standin;
    // Empty until init() has seen the window exposed, and kept for all later steps.
    std::unique_ptr<test::Finger> m_finger;
    // shoot() fills it before its check, so it means something only after shoot() has returned
    // false.
    QString m_problem;
    // Set by cleanup() after the first failed step and read by init(), which then skips the
    // remaining ones.
    bool m_broken = false;

    AppWindow *window() const { return m_delegate.window().get(); }
    std::shared_ptr<CRootViewController> root() const { return m_delegate.rootViewController(); }
    CBrowseViewController *browse() const { return root()->browseViewController().get(); }
    CPlayerViewController *playerPage() const { return root()->playerViewController().get(); }
    CTracksListViewController *results() const { return browse()->searchResultsViewController().get(); }
    CTracksListViewController *favourites() const { return browse()->favoritesViewController().get(); }
    static ZRPlayer &player() { return ZRPlayer::sharedPlayer(); }

    static CTrackBrowseCell *cellAt(CTracksListViewController *list, int row)
    {
        return qobject_cast<CTrackBrowseCell *>(list->table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
    }

    // Shown means being a child of the root view, and gone means having no parent at all. Both
    // look at the parent and not at visibility, so a fade in progress still counts as shown.
    bool overlayShown() const { return root()->launchView()->parent() == root()->view(); }
    bool overlayGone() const { return !root()->launchView()->parent(); }
    // The idle state that steps wait for before they go on: nothing presented, no transition
    // running and no request open.
    bool settled() const
    {
        return !root()->presentedViewController() && !root()->isInTransition()
               && NetworkActivity::shared().activityCount() == 0;
    }

    // Writes build/screenshots/Journey-<name>.png; false, saying why, when nothing was drawn or a
    // text lacks its letters (Russian in a face without Cyrillic included).
    bool shoot(const QString &name)
    {
        m_problem = name + QStringLiteral(": the screenshot check failed (see the warnings above)");
        return test::saveScreenshot(window(), QStringLiteral("Journey-") + name);
    }

    // Swiped from right to left across the pager: the player page.
    void swipeToThePlayerPage()
    {
        PagingScrollView *pager = root()->scrollView();
        const int width = pager->width();
        // The finger goes down 10 pixels from the right edge and travels width - 60 to the left,
        // so it lifts at x = 50 whatever the width.
        const QPoint press(width - 10, 200);
        // Made before the gesture, because the pager may already have stopped when release()
        // returns. That is why the check below accepts a signal counted earlier as well as a later
        // one.
        QSignalSpy stopped(pager, &PagingScrollView::didEndDecelerating);
        m_finger->press(pager, press);
        m_finger->moveInSteps(pager, press, press - QPoint(width - 60, 0), 12);
        m_finger->release(pager, press - QPoint(width - 60, 0));
        // Until the pages stop, a tap only stops them.
        QVERIFY(stopped.count() == 1 || stopped.wait(kWait));
        // The player is the second page, one page width along.
        QCOMPARE(pager->contentOffset().x(), width);
        QVERIFY(test::flushAnimationCompletions());
    }

    void tapTab(Button *tab)
    {
        m_finger->tap(tab);
        // Lets the change of tab finish, so that screenshots and taps meet the list at rest.
        QVERIFY(test::letAnimationsRun(600));
    }


    std::shared_ptr<CWebViewController> signInPage() const { return webViewController(KQVK::sharedVK()); }
    // The page must exist, be the one presented and have stopped moving. During a transition a
    // position inside it would not yet be where the tap lands.
    bool signInPageUp() const
    {
        return signInPage() && root()->presentedViewController() == signInPage() && !root()->isInTransition();
    }

    // Where the element of that id sits in the page's view, once the page shows it.
    std::optional<QPoint> elementCentre(const QString &id)
    {
        WebView *webView = signInPage()->webView();
        const QDeadlineTimer deadline(kWait);
        // Asks again until the element exists. While the page loads the script returns an empty
        // string, which parses to an empty array, and the loop goes round after 50 ms.
        while (!deadline.hasExpired()) {
            QString answer;
            bool answered = false;
            webView->evaluateJavaScript(
                QStringLiteral("(function(){var e=document.getElementById('%1');if(!e)return '';"
                               "var r=e.getBoundingClientRect();return JSON.stringify([r.left+r.width/2,r.top+r.height/2]);})()")
                    .arg(id),
                [&](const QString &result) { answer = result, answered = true; });
            if (!QTest::qWaitFor([&] { return answered; }, kWait))
                return std::nullopt;
            const QJsonArray centre = QJsonDocument::fromJson(answer.toUtf8()).array();
            // The script answers with the centre in the page's coordinates: "[100.5,220]" becomes
            // the point (101, 220).
            if (centre.size() == 2)
                return QPoint(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble()));
            QTest::qWait(50); // the page is still loading
        }
        return std::nullopt;
    }

    // The user taps one of the page's two buttons.
    bool tapOnThePage(const QString &id)
    {
        // False means that the page did not come up or lacks the element. True says only that the
        // tap was made; callers check its effect through the recorded requests.
        if (!QTest::qWaitFor([&] { return signInPageUp(); }, kWait))
            return false;
        const std::optional<QPoint> centre = elementCentre(id);
        if (!centre)
            return false;
        // The tap goes to the engine's own view, since the element's position is relative to it.
        m_finger->tap(signInPage()->webView()->engineView(), *centre);
        return true;
    }

    // Counts since the controlling process last cleared the record, so a second launch over the
    // same record also sees the requests of the first.
    qsizetype recordedCount(const QString &route) const { return m_standin.recorded(route).size(); }

    void typeInto(QWidget *field, const QString &text)
    {
        // Adds to whatever the field holds. search() empties the field first for that reason.
        m_finger->tap(field);
        // The keys are sent straight to the field, so this check is what shows that the tap really
        // gave it the focus.
        QTRY_VERIFY(field->hasFocus());
        // One key per character, whatever its script, as a keyboard types.
        for (const char32_t codePoint : text.toUcs4())
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUcs4(&codePoint, 1), Qt::NoModifier);
    }

    // Null when nothing or another screen is presented, so it also answers whether the tutorial is
    // up.
    std::shared_ptr<CTutorialViewController> tutorial() const
    {
        return std::dynamic_pointer_cast<CTutorialViewController>(root()->presentedViewController());
    }

    // The search button, the query typed over whatever the field holds, and return.
    void search(const QString &query)
    {
        m_finger->tap(root()->searchButton());
        CSearchViewController *overlay = root()->searchViewController().get();
        QVERIFY(overlay);
        // Waits for full opacity as well, so that the taps and keys come after the fade.
        QTRY_VERIFY(overlay->view()->isVisible() && UIAnimation::opacity(overlay->view()) == 1.0);
        // A field left with an earlier query would have the new one typed on to its end.
        if (!overlay->searchTextField()->text().isEmpty()) {
            QVERIFY(overlay->searchTextFieldClearButton()->isVisible());
            m_finger->tap(overlay->searchTextFieldClearButton());
            QCOMPARE(overlay->searchTextField()->text(), QString());
        }
        typeInto(overlay->searchTextField(), query);
        QCOMPARE(overlay->searchTextField()->text(), query);
        QTest::keyClick(overlay->searchTextField(), Qt::Key_Return);
        // The overlay has closed once it is taken out of its parent. After that the open requests
        // are waited for, so callers see the finished results.
        QTRY_VERIFY(!overlay->view()->parentWidget());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(test::letAnimationsRun(600));
    }

    // The more sheet's "Поделиться", then "ВКонтакте", and the compose sheet it brings.
    std::shared_ptr<ComposeSheet> composeForTheWall()
    {
        m_finger->tap(root()->moreButton());
        // A sheet or a button that does not appear ends the walk with null, and the caller's check
        // of the returned sheet reports it.
        ActionSheet *more = test::shownSheet();
        if (!more || !test::choose(*m_finger, more, QStringLiteral("Поделиться")))
            return nullptr;
        ActionSheet *share = test::shownSheet();
        if (!share || !test::choose(*m_finger, share, QStringLiteral("ВКонтакте")))
            return nullptr;
        // The compose sheet must have stopped moving before its button can be tapped.
        if (!QTest::qWaitFor([&] { return root()->presentedViewController() && !root()->isInTransition(); }, kWait))
            return nullptr;
        return std::dynamic_pointer_cast<ComposeSheet>(root()->presentedViewController());
    }

private Q_SLOTS:
    // The steps build on each other: after a failed one the rest would only fail after it.
    void init()
    {
        if (m_broken)
            QSKIP("an earlier step failed");
        if (!m_finger) {
            // Done for the first step only. The window may not exist yet at that time, so the
            // pointer is tested before its visibility.
            QTRY_VERIFY_WITH_TIMEOUT(window() && window()->isVisible(), kWait);
            QVERIFY(QTest::qWaitForWindowExposed(window()));
            m_finger = std::make_unique<test::Finger>(window());
        }
    }

    void cleanup()
    {
        // Runs after passed steps too, which leave nothing to report.
        if (!QTest::currentTestFailed())
            return;
        m_broken = true;
        // What the stand-in saw last, and what the window showed, when the step failed.
        const QJsonArray recorded = m_standin.recorded();
        // Prints the last eight requests at most: with 20 recorded it starts at 12, with 3 at 0.
        for (qsizetype i = std::max<qsizetype>(0, recorded.size() - 8); i < recorded.size(); ++i)
            qWarning("the stand-in saw %s %s", qPrintable(recorded.at(i)[u"method"].toString()),
                     qPrintable(recorded.at(i)[u"path"].toString()));
        if (window())
            test::saveScreenshot(window(), QStringLiteral("Journey-failed-") + QString::fromLatin1(QTest::currentTestFunction()));
    }
};

// A macro and not a function, so that a failed screenshot returns from the step itself and is
// reported at the step's own line.
#define SHOOT(name) QVERIFY2(shoot(QStringLiteral(name)), qPrintable(m_problem))

// The first launch in fresh folders, through every screen a new user passes.
class FirstLaunch : public Launch
{
    Q_OBJECT

public:
    using Launch::Launch;

private:
    // Set by the step that swipes a result into the favourites. The play queue step compares with
    // it, so the two must run in this order.
    CMusicPtr m_favourite;

    // Null unless the settings are the screen presented now, which lets openSettings() wait on
    // settings() becoming non-null.
    std::shared_ptr<NavigationController> settingsStack() const
    {
        return std::dynamic_pointer_cast<NavigationController>(root()->presentedViewController());
    }
    std::shared_ptr<CSettingsViewController> settings() const
    {
        const auto stack = settingsStack();
        // value(0) gives null for an empty stack instead of reading past its end, and the cast
        // passes the null on.
        return stack ? std::dynamic_pointer_cast<CSettingsViewController>(stack->viewControllers().value(0)) : nullptr;
    }
    TableViewCell *settingsCell(int section, int row) const
    {
        // Brings the row into view first, so that the returned cell can be tapped. The settings
        // must be open: neither pointer is checked here.
        settings()->table()->scrollToRowAtIndexPath(IndexPath{section, row}, false);
        return settings()->table()->cellForRowAtIndexPath(IndexPath{section, row});
    }

    std::shared_ptr<CPlaylistViewController> playQueue() const
    {
        return std::dynamic_pointer_cast<CPlaylistViewController>(root()->presentedViewController());
    }
    std::shared_ptr<CCarModeViewController> carMode() const
    {
        return std::dynamic_pointer_cast<CCarModeViewController>(root()->presentedViewController());
    }

    void openSettings()
    {
        // The settings button sits on the player page. At offset 0 the pager still shows the
        // browse page, so it is swiped across first.
        if (root()->scrollView()->contentOffset().x() == 0) {
            swipeToThePlayerPage();
            // A failed check inside the helper returns from the helper alone. Its callers have to
            // ask whether it failed before they go on.
            if (QTest::currentTestFailed())
                return;
        }
        m_finger->tap(playerPage()->settingsButton());
        QTRY_VERIFY(settings() && !root()->isInTransition());
    }

private Q_SLOTS:
    void theTutorialIsSwipedToItsLastPageAndStarted()
    {
        QTRY_VERIFY_WITH_TIMEOUT(tutorial() && !root()->isInTransition(), kWait);
        QVERIFY(overlayShown()); // the sign-in waits behind it
        // The sign-in page must not be requested while the tutorial covers the screen.
        QCOMPARE(recordedCount(QStringLiteral("authorize")), 0);
        PagingScrollView *pages = tutorial()->scrollView();
        for (int page = 1; page <= CTutorialViewController::kNumberOfPages; ++page) {
            // Waits out the fade of the page dots, with 100 ms to spare, before looking.
            QVERIFY(test::letAnimationsRun(CTutorialViewController::kDotsFadeMs + 100));
            // Pages count from 1 and offsets from 0: page 1 lies at 0, page 3 at two widths.
            QCOMPARE(pages->contentOffset().x(), (page - 1) * pages->width());
            QVERIFY2(shoot(QStringLiteral("tutorial-page%1").arg(page)), qPrintable(m_problem));
            // The last page is checked and photographed like the others, but there is nothing to
            // drag to after it.
            if (page == CTutorialViewController::kNumberOfPages)
                break;
            QSignalSpy stopped(pages, &PagingScrollView::didEndDecelerating);
            m_finger->drag(pages, QPoint(pages->width() - 30, 450), QPoint(30, 450));
            QVERIFY(stopped.count() == 1 || stopped.wait(kWait));
        }
        // A fresh object reads the file itself. Reaching the last page must not mark the tutorial
        // as seen; the tap on its button does, as the same check after it shows.
        QVERIFY(!UserDefaults(UserDefaults::standardFilePath()).boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
        m_finger->tap(tutorial()->page6()->button());
        QTRY_VERIFY_WITH_TIMEOUT(!tutorial(), kWait);
        QVERIFY(UserDefaults(UserDefaults::standardFilePath()).boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
    }

    void theUserSignsInOnThePage()
    {
        QTRY_VERIFY_WITH_TIMEOUT(signInPageUp(), kWait);
        // Returns once the page shows its button, so the screenshot is not taken of a half-loaded
        // page.
        QVERIFY(elementCentre(QStringLiteral("allow")));
        SHOOT("signInPage");
        const QJsonArray pages = m_standin.recorded(QStringLiteral("authorize"));
        // One request for one sign-in page: a reload or a second page would show here.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(test::StandInSession::parameter(pages.at(0), QStringLiteral("scope")), QStringLiteral("offline,wall,audio,friends"));
        QVERIFY(tapOnThePage(QStringLiteral("allow")));
        // The overlay goes first, then the requests that follow a sign-in have to finish. The
        // screenshot at the end needs both.
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(Keychain::standard().value(UD_TOKEN_VK));
        // One tap gives one request to each of the two routes, so nothing was sent twice.
        QCOMPARE(recordedCount(QStringLiteral("allow")), 1);
        QCOMPARE(recordedCount(QStringLiteral("blank")), 1);
        QVERIFY(test::flushAnimationCompletions());
        SHOOT("browse-signedIn");
    }

    void theFriendsAreListed()
    {
        QTRY_COMPARE_WITH_TIMEOUT(browse()->peopleButton()->currentTitle(), counter(25, QStringLiteral("Друзей")), kWait);
        tapTab(browse()->peopleButton());
        const auto people = std::dynamic_pointer_cast<CPeopleListViewController>(browse()->peopleNavController()->topViewController());
        QVERIFY(people && people->view()->isVisible());
        // The 25 friends of the tab's title and the user, who stands in row 0.
        QCOMPARE(people->friendsArray().size(), 26); // the user first
        QVERIFY(people->friendsArray().at(0)->isMe().value_or(false));
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait); // the avatars
        SHOOT("browse-friends");

        // A friend's audio, and back.
        TableView *table = people->table();
        // Row 1 is the first real friend, because row 0 is the user. The list that opens is
        // compared with entry 1 for the same reason.
        m_finger->tap(table->cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0)));
        // The friend's list is pushed on to the tab's own stack: two controllers and no transition
        // mean that it has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(browse()->peopleNavController()->viewControllers().size() == 2
                                     && !browse()->peopleNavController()->isInTransition(),
                                 kWait);
        const auto list = std::dynamic_pointer_cast<CTracksListViewController>(browse()->peopleNavController()->topViewController());
        QVERIFY(list && list->user());
        QCOMPARE(list->user()->uid(), people->friendsArray().at(1)->uid());
        QVERIFY(test::letAnimationsRun(ViewController::kTransitionMs + 50));
        SHOOT("browse-friendTracks");
        m_finger->tap(list->view()->findChild<QPushButton *>(QStringLiteral("backButton")));
        QTRY_VERIFY(browse()->peopleNavController()->viewControllers().size() == 1
                    && !browse()->peopleNavController()->isInTransition());

        tapTab(browse()->favoritesButton());
        // The noun follows the number: "Избранного" with 0 here, "Избранное" with 1 once a track
        // has been swiped in.
        QCOMPARE(browse()->favoritesButton()->currentTitle(), counter(0, QStringLiteral("Избранного")));
        SHOOT("browse-favourites-empty");
    }

    void aSearchIsTypedAndSentWithReturn()
    {
        m_finger->tap(root()->searchButton());
        CSearchViewController *overlay = root()->searchViewController().get();
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->view()->isVisible() && UIAnimation::opacity(overlay->view()) == 1.0);
        typeInto(overlay->searchTextField(), kQuery);
        QCOMPARE(overlay->searchTextField()->text(), kQuery);
        SHOOT("searchOverlay");
        QTest::keyClick(overlay->searchTextField(), Qt::Key_Return);
        QTRY_VERIFY(!overlay->view()->parentWidget());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);

        const QJsonArray searches = m_standin.recorded(QStringLiteral("audio.search"));
        // Checked before the test sends a search of its own below, which goes to the same route.
        QCOMPARE(searches.size(), 1);
        QCOMPARE(test::StandInSession::parameter(searches.at(0), QStringLiteral("q")), kQuery);
        // The tab counts what VK says it found, and the list shows the tracks.
        int status = 0;
        const QJsonArray answer = QJsonDocument::fromJson(
            fetch(m_standin.base() + QStringLiteral("/method/audio.search?count=200&q=")
                      + QString::fromUtf8(QUrl::toPercentEncoding(kQuery)) + QStringLiteral("&access_token=")
                      + *Keychain::standard().value(UD_TOKEN_VK),
                  &status)).object().value(u"response").toArray();
        QCOMPARE(status, 200);
        // The total and at least three tracks, which the list must then hold too.
        QVERIFY(answer.size() > 3);
        QTRY_COMPARE(browse()->searchResultsButton()->currentTitle(), counter(answer.at(0).toInt(), QStringLiteral("Найдено")));
        QVERIFY(results()->view()->isVisible());
        QVERIFY(results()->musicsArray().size() >= 3);
        QCOMPARE(cellAt(results(), 0)->titleLabel()->text(), answer.at(1)[u"title"].toString());
        QVERIFY(test::letAnimationsRun(600));
        SHOOT("browse-searchResults");
    }

    void aTappedRowPlaysFromTheStandIn()
    {
        const CMusicPtr first = results()->musicsArray().at(0);
        // Row 0 is used again by the next steps: it is the track that becomes the favourite and
        // the head of the play queue.
        m_finger->tap(cellAt(results(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(player().state() == ZRPlayerStatePlaying && player().currentPlayingMusic()
                                     && player().currentPlayingMusic()->mID() == first->mID(),
                                 kWait);
        const QJsonArray streams = m_standin.recorded(QStringLiteral("stream"));
        QVERIFY(!streams.isEmpty());
        // The record holds the path without the host, so the base is put in front before the
        // comparison with the track's address.
        QCOMPARE(m_standin.base() + streams.last()[u"path"].toString(), first->urlString());
        // Asked over and over, since the desktop may learn of the change a little after the player
        // has made it.
        QTRY_COMPARE_WITH_TIMEOUT(mprisStatus(), QStringLiteral("Playing"), kWait);

        // The transport bar takes the track.
        QTRY_COMPARE(root()->buttonsContainerView()->y(), CRootViewController::kBarYWithTrack);
        QCOMPARE(root()->titleLabel()->text(), first->title());
        QCOMPARE(root()->artistLabel()->text(), first->artist());
        // Equal cache keys mean the very same shared picture, which is cheaper and stricter than
        // comparing pixels.
        QCOMPARE(root()->playButton()->currentImage().cacheKey(), imageNamed(QStringLiteral("icon_pause.png")).cacheKey());
        for (GlowButton *button : {root()->rewButton(), root()->playButton(), root()->fwdButton(), root()->moreButton()})
            QVERIFY(button->isEnabled());
        QTRY_VERIFY(!cellAt(results(), 0)->playingLabel()->isHidden());
        QVERIFY(test::letAnimationsRun(400));
        SHOOT("browse-playing");
    }

    void aSwipeMakesItAFavourite()
    {
        m_favourite = results()->musicsArray().at(0);
        CTrackBrowseCell *cell = cellAt(results(), 0);
        // Starts 20 pixels in, halfway down the cell, and moves right by half of the cell's width,
        // which has to be enough to trigger the download.
        const QPoint from(20, cell->height() / 2);
        m_finger->drag(cell, from, from + QPoint(cell->width() / 2, 0), 10);
        QTRY_COMPARE_WITH_TIMEOUT(ZRDownloader::sharedDownloader().getMusicDownloadingStateForMusic(m_favourite),
                                  ZRMusicDownloadingStateDownloaded, kWait);

        // The file holds the stream as the stand-in serves it.
        QFile file(m_favourite->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        int status = 0;
        const QByteArray stream = fetch(m_favourite->urlString(), &status);
        QCOMPARE(status, 200);
        // Keeps an empty body or a short error text on both sides from passing as a match.
        QVERIFY(stream.size() > 1000);
        QVERIFY(file.readAll() == stream);

        QTRY_COMPARE(browse()->favoritesButton()->currentTitle(), counter(1, QStringLiteral("Избранное")));
        QTRY_VERIFY(cellAt(results(), 0)->downloadedView()->isVisible());
        QVERIFY(test::letAnimationsRun(400));
        SHOOT("browse-favourite");
    }

    void thePlayerPageShowsTheCoverAndPanels()
    {
        swipeToThePlayerPage();
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        const QImage placeholder = imageNamed(QStringLiteral("placeholder_cover.png")).toImage();
        // A cover counts only when it is neither the placeholder nor an empty image. Both can
        // stand there before the real one has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(playerPage()->coverImageView()->image() != placeholder
                                     && !playerPage()->coverImageView()->image().isNull(),
                                 kWait);
        // The buttons open up when their data has come, so each is waited for.
        for (Button *button : {playerPage()->aboutButton(), playerPage()->similarArtistsButton(), playerPage()->recommendationsButton()})
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWait);
        QTRY_VERIFY(playerPage()->progressSlider()->value() > 0);
        SHOOT("player");

        m_finger->tap(playerPage()->aboutButton());
        // The panels are animated; the 450 ms let one finish before the next is looked at or
        // tapped.
        QVERIFY(test::letAnimationsRun(450));
        QVERIFY(!playerPage()->aboutView()->aboutTextView()->toPlainText().isEmpty());
        SHOOT("player-about");
        m_finger->tap(playerPage()->similarArtistsButton());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(test::letAnimationsRun(450));
        SHOOT("player-similarArtists");
        m_finger->tap(playerPage()->recommendationsButton());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(test::letAnimationsRun(450));
        SHOOT("player-recommendations");
    }

    void aSimilarArtistTappedShowsItsTracks()
    {
        m_finger->tap(playerPage()->similarArtistsButton());
        QVERIFY(test::letAnimationsRun(450));
        const QString artist = playerPage()->similarArtistsView()->label1()->text();
        QVERIFY(!artist.isEmpty());
        // Earlier steps have searched already, so the new request is told by the count going up by
        // one.
        const qsizetype before = recordedCount(QStringLiteral("audio.search"));
        m_finger->tap(playerPage()->similarArtistsView()->button1());
        QTRY_COMPARE_WITH_TIMEOUT(recordedCount(QStringLiteral("audio.search")), before + 1, kWait);
        QCOMPARE(test::StandInSession::parameter(m_standin.recorded(QStringLiteral("audio.search")).last(), QStringLiteral("q")), artist);
        // The results come up on the browse page.
        QTRY_COMPARE_WITH_TIMEOUT(root()->scrollView()->contentOffset().x(), 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        const QList<CMusicPtr> found = results()->musicsArray();
        QVERIFY(!found.isEmpty());
        // One track by the artist is enough, because a search for the name may find it in other
        // tracks as well.
        QVERIFY(std::any_of(found.cbegin(), found.cend(), [&](const CMusicPtr &m) { return m->artist() == artist; }));
        QCOMPARE(cellAt(results(), 0)->titleLabel()->text(), found.first()->title());
        QVERIFY(test::letAnimationsRun(600));
        SHOOT("browse-similarArtistResults");
    }

    // The queue is still the first search's list: the other results did not replace it. The
    // stand-in's tones last seconds, so the queue moves on by itself as well.
    void thePlayQueuePlaysATappedRow()
    {
        swipeToThePlayerPage();
        // The swipe is a helper with checks of its own, and a failure there has to stop this step
        // too.
        QVERIFY(!QTest::currentTestFailed());
        const QList<CMusicPtr> queue = player().currentPlayingMusicsArray();
        // The tapped row and the skips of the following steps all move further along this queue.
        QVERIFY(queue.size() >= 4);
        // Tells the first search's list from that of the similar artist, which was shown in
        // between.
        QCOMPARE(queue.at(0)->mID(), m_favourite->mID());
        m_finger->tap(playerPage()->playlistButton());
        QTRY_VERIFY(playQueue() && !root()->isInTransition());
        TableView *table = playQueue()->table();
        QCOMPARE(table->numberOfRowsInSection(0), queue.size());
        // The title is retried because the queue may move to the next track between the two reads.
        QTRY_COMPARE(playQueue()->titleLabel()->text(), player().currentPlayingMusic()->title());
        QVERIFY(test::letAnimationsRun(300));
        SHOOT("playQueue");

        // Back near the top, which leaves the queue long enough for the steps after this one; row
        // 0 is the favourite, which plays from its file.
        const int row = player().currentPlayingMusic() == queue.at(1) ? 2 : 1;
        // The row differs from the one playing, 2 when the second track plays and 1 otherwise, so
        // the tap has to change the track.
        table->scrollToRowAtIndexPath(IndexPath::indexPathForRow(row, 0), false);
        m_finger->tap(table->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(player().currentPlayingMusic() == queue.at(row) && player().state() == ZRPlayerStatePlaying, kWait);
        QTRY_COMPARE(playQueue()->titleLabel()->text(), player().currentPlayingMusic()->title());
        const QJsonArray streams = m_standin.recorded(QStringLiteral("stream"));
        // Looks for the track among all the streams and not at the last one: the queue may have
        // moved on by itself in the meantime.
        QVERIFY(std::any_of(streams.cbegin(), streams.cend(), [&](const QJsonValue &stream) {
            return m_standin.base() + stream[u"path"].toString() == queue.at(row)->urlString();
        }));
        m_finger->tap(playQueue()->view()->findChild<QPushButton *>(QStringLiteral("doneButton")));
        QTRY_VERIFY(!root()->presentedViewController() && !root()->isInTransition());
        // Playing a row moves within the queue and must not replace it.
        QCOMPARE(player().currentPlayingMusicsArray(), queue);
    }

    void carModePausesAndSkips()
    {
        m_finger->tap(playerPage()->carModeButton());
        QTRY_VERIFY(carMode() && !root()->isInTransition());
        m_finger->tap(carMode()->playButton());
        // The desktop's view is waited for first; by then the player's own state can be compared
        // without a retry.
        QTRY_COMPARE_WITH_TIMEOUT(mprisStatus(), QStringLiteral("Paused"), kWait);
        QCOMPARE(player().state(), ZRPlayerStatePaused);
        // While paused the queue stands still, so the labels can be compared at once with this
        // track.
        const CMusicPtr paused = player().currentPlayingMusic();
        QCOMPARE(carMode()->titleLabel()->text(), paused->title());
        QCOMPARE(carMode()->artistLabel()->text(), paused->artist());
        QVERIFY(test::letAnimationsRun(300));
        SHOOT("carMode-paused");

        // Skipping plays the next track of the queue.
        const QList<CMusicPtr> queue = player().currentPlayingMusicsArray();
        // The track after the paused one: index 2 gives entry 3. Past the end value() gives null,
        // and the next check fails instead of the access.
        const CMusicPtr next = queue.value(queue.indexOf(paused) + 1);
        QVERIFY(next);
        m_finger->tap(carMode()->fwdButton());
        QTRY_VERIFY_WITH_TIMEOUT(player().currentPlayingMusic() == next && player().state() == ZRPlayerStatePlaying, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(mprisStatus(), QStringLiteral("Playing"), kWait);
        QTRY_COMPARE(carMode()->titleLabel()->text(), player().currentPlayingMusic()->title());
        // Above zero only once the new track is really running.
        QTRY_VERIFY(carMode()->progressSlider()->value() > 0);
        SHOOT("carMode-playing");
        m_finger->tap(carMode()->doneButton());
        QTRY_VERIFY(!root()->presentedViewController() && !root()->isInTransition());
        QTRY_COMPARE(root()->titleLabel()->text(), player().currentPlayingMusic()->title());
    }

    void theTrackIsSharedOnTheWall()
    {
        const CMusicPtr current = player().currentPlayingMusic();
        QVERIFY(current);
        m_finger->tap(root()->moreButton());
        ActionSheet *more = test::shownSheet();
        QVERIFY(more);
        SHOOT("moreSheet");
        QVERIFY(test::choose(*m_finger, more, QStringLiteral("Поделиться")));
        ActionSheet *share = test::shownSheet();
        QVERIFY(share);
        QCOMPARE(share->title(), QStringLiteral("Поделиться в"));
        SHOOT("shareSheet");
        QVERIFY(test::choose(*m_finger, share, QStringLiteral("ВКонтакте")));
        QTRY_VERIFY_WITH_TIMEOUT(root()->presentedViewController() && !root()->isInTransition(), kWait);
        const auto compose = std::dynamic_pointer_cast<ComposeSheet>(root()->presentedViewController());
        QVERIFY(compose);
        QCOMPARE(compose->text(), shareText(current));
        SHOOT("composeSheet");
        // Found by its object name, so the visible text can be checked separately.
        auto *post = compose->view()->findChild<QPushButton *>(QStringLiteral("composePostButton"));
        QVERIFY(post);
        QCOMPARE(post->text(), QStringLiteral("Опублик."));
        m_finger->tap(post);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        const QJsonArray posts = m_standin.recorded(QStringLiteral("wall.post"));
        // Exactly one post, although the sheet closes while the request may still be on its way.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(test::StandInSession::parameter(posts.at(0), QStringLiteral("message")), shareText(current));
        // The track as owner and number, then the link after a comma: owner "-2001" and number
        // "77" give "audio-2001_77," followed by the link.
        QCOMPARE(test::StandInSession::parameter(posts.at(0), QStringLiteral("attachments")),
                 QStringLiteral("audio") + current->ownerID() + u'_' + current->mID() + u',' + AppConfig::storeLink());
        // A failed post would bring up an alert; see the same step of the bad day.
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    void aLastFMSignInScrobblesTheNextTrack()
    {
        openSettings();
        QVERIFY(!QTest::currentTestFailed());
        SHOOT("settings");
        auto *scrobbling = qobject_cast<CSwitchTableViewCell *>(settingsCell(2, 0));
        // The switch has to start off, since it is the tap that turns it on which asks for the
        // sign-in.
        QVERIFY(scrobbling && !scrobbling->cellSwitch()->isOn());
        m_finger->tap(scrobbling->cellSwitch());
        // The sign-in is presented by the settings' own stack and not by the root, so it is looked
        // for there.
        QTRY_VERIFY(std::dynamic_pointer_cast<CLastFMLoginViewController>(settingsStack()->presentedViewController())
                    && !settingsStack()->isInTransition());
        const auto login = std::dynamic_pointer_cast<CLastFMLoginViewController>(settingsStack()->presentedViewController());
        SHOOT("lastFMSignIn");
        typeInto(login->usernameTextField(), kLastFMName);
        typeInto(login->passwordTextField(), kLastFMPassword);
        SHOOT("lastFMSignIn-filled");
        m_finger->tap(login->doneButton());
        QTRY_VERIFY_WITH_TIMEOUT(!settingsStack()->presentedViewController() && !settingsStack()->isInTransition(), kWait);
        // The cell is looked up again instead of using the earlier pointer, which the table may
        // have replaced while the sign-in was open.
        QVERIFY(qobject_cast<CSwitchTableViewCell *>(settingsCell(2, 0))->cellSwitch()->isOn());
        const QJsonArray sessions = m_standin.recorded(QStringLiteral("auth.getMobileSession"));
        QCOMPARE(sessions.size(), 1);
        // The password must travel in a request body and not in an address.
        QCOMPARE(sessions.at(0)[u"method"].toString(), QStringLiteral("POST"));
        SHOOT("settings-scrobbling");
        m_finger->tap(settings()->doneButton());
        QTRY_VERIFY(settled());

        QCOMPARE(recordedCount(QStringLiteral("track.scrobble")), 0); // the track started before
        // The new track is recognised by differing from this one, whichever place the queue has
        // reached.
        const CMusicPtr before = player().currentPlayingMusic();
        m_finger->tap(root()->fwdButton());
        QTRY_VERIFY_WITH_TIMEOUT(player().currentPlayingMusic() != before && player().state() == ZRPlayerStatePlaying, kWait);
        const CMusicPtr next = player().currentPlayingMusic();
        // One track started after the sign-in makes one scrobble.
        QTRY_COMPARE_WITH_TIMEOUT(recordedCount(QStringLiteral("track.scrobble")), 1, kWait);
        const QJsonValue scrobble = m_standin.recorded(QStringLiteral("track.scrobble")).at(0);
        QCOMPARE(test::StandInSession::parameter(scrobble, QStringLiteral("track")), next->title());
        QCOMPARE(test::StandInSession::parameter(scrobble, QStringLiteral("artist")), next->artist());
    }

    void signingOutBringsTheOverlayBack()
    {
        openSettings();
        QVERIFY(!QTest::currentTestFailed());
        m_finger->tap(settingsCell(4, 2));
        // The row only asks; the sign-out happens once the sheet's button is chosen.
        ActionSheet *sheet = test::shownSheet();
        QVERIFY(sheet);
        SHOOT("settings-signOutSheet");
        QVERIFY(test::choose(*m_finger, sheet, QStringLiteral("Выйти из ВКонтакте")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(signInPageUp(), kWait);
        // The server is told as well, once. The token is checked after that, so both ends have
        // forgotten the session.
        QTRY_COMPARE_WITH_TIMEOUT(recordedCount(QStringLiteral("logout")), 1, kWait);
        QVERIFY(!Keychain::standard().value(UD_TOKEN_VK));
        QVERIFY(elementCentre(QStringLiteral("allow")));
        SHOOT("signedOut-signInPage");

        // Signed in again, for the next launch.
        QVERIFY(tapOnThePage(QStringLiteral("allow")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(Keychain::standard().value(UD_TOKEN_VK));
        // The next launch is another process and knows only what has been written out. The token
        // and the defaults must both be stored before this one ends.
        Keychain::standard().waitForPendingWrites();
        QVERIFY(UserDefaults::standard().synchronize());
    }
};

// The launch after that, over the same folders: signed in without a page or a tutorial, and the
// favourite plays from its file while the stand-in serves no streams.
class Relaunch : public Launch
{
    Q_OBJECT

public:
    explicit Relaunch(AppDelegate &delegate)
        : Launch(delegate)
    {
        // runLaunch() creates this object before it starts the launch, and the record still holds
        // the first launch's requests. The later checks compare with these counts, so that they
        // measure this launch alone.
        m_authorizeBefore = recordedCount(QStringLiteral("authorize"));
        m_streamsBefore = recordedCount(QStringLiteral("stream"));
        m_friendsBefore = recordedCount(QStringLiteral("friends.get"));
        // Watched from the launch on.
        connect(&m_watch, &QTimer::timeout, this, [this] {
            for (const pid_t pid : webEngineHelpers())
                m_helpers.insert(pid);
            // Looked at on each tick, so a tutorial that came up and closed again before the first
            // step would still be noticed. Before the launch root() is null, hence the test in
            // front.
            if (root() && std::dynamic_pointer_cast<CTutorialViewController>(root()->presentedViewController()))
                m_sawTutorial = true;
            // The launch overlay, once it has nearly faded in.
            if (!m_overlayShot && root() && overlayShown() && UIAnimation::opacity(root()->launchView()) >= 0.9)
                m_overlayShot = shoot(QStringLiteral("relaunch-launchOverlay"));
        });
        // The timer ticks only while events are handled, which begins with the launch and goes on
        // in the waits of the steps.
        m_watch.start(20);
    }

private:
    QTimer m_watch;
    QSet<pid_t> m_helpers;
    bool m_sawTutorial = false;
    // Stays false when a screenshot fails, so the next tick tries again as long as the overlay is
    // there.
    bool m_overlayShot = false;
    qsizetype m_authorizeBefore = 0;
    qsizetype m_streamsBefore = 0;
    qsizetype m_friendsBefore = 0;

private Q_SLOTS:
    void signedInWithoutAPageOrTheTutorial()
    {
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(test::letAnimationsRun(600));
        QVERIFY(!m_sawTutorial);
        QVERIFY2(m_overlayShot, qPrintable(m_problem));
        QVERIFY(!signInPage());
        // The kept token has to be enough: no sign-in page is asked for again.
        QCOMPARE(recordedCount(QStringLiteral("authorize")), m_authorizeBefore);
        // One new request shows that the launch really talked to the server as the signed-in user,
        // and did it once.
        QCOMPARE(recordedCount(QStringLiteral("friends.get")), m_friendsBefore + 1);
        QCOMPARE(m_helpers, QSet<pid_t>());
        QCOMPARE(webEngineHelpers(), QList<pid_t>());
        SHOOT("relaunch");
    }

    void theFavouritePlaysFromItsFile()
    {
        tapTab(browse()->favoritesButton());
        // The count comes from what the first launch stored on disk.
        QCOMPARE(browse()->favoritesButton()->currentTitle(), counter(1, QStringLiteral("Избранное")));
        QCOMPARE(favourites()->musicsArray().size(), 1);
        const CMusicPtr favourite = favourites()->musicsArray().at(0);
        QVERIFY(QFile::exists(favourite->filePath()));
        QVERIFY(cellAt(favourites(), 0)->downloadedView()->isVisible());
        int status = 0;
        // The controlling process has switched the streams off, and the 404 proves it. What plays
        // after this cannot come from the network.
        fetch(favourite->urlString(), &status);
        QCOMPARE(status, 404); // the stand-in's streams are off

        m_finger->tap(cellAt(favourites(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(player().state() == ZRPlayerStatePlaying && player().currentPlayingMusic()
                                     && player().currentPlayingMusic()->mID() == favourite->mID(),
                                 kWait);
        QTRY_COMPARE_WITH_TIMEOUT(mprisStatus(), QStringLiteral("Playing"), kWait);
        QCOMPARE(root()->titleLabel()->text(), favourite->title());
        // It goes on playing.
        const double after = player().player()->currentPlaybackTime();
        // A state of "playing" alone could hide a player that stands still, so the position has to
        // advance by at least 1.
        QTRY_VERIFY_WITH_TIMEOUT(player().player()->currentPlaybackTime() >= after + 1, kWait);
        QCOMPARE(player().state(), ZRPlayerStatePlaying);
        // Only the one probe above asked for the stream.
        QCOMPARE(recordedCount(QStringLiteral("stream")), m_streamsBefore + 1);
        QVERIFY(test::letAnimationsRun(400));
        SHOOT("relaunch-favourites-playing");
        QCOMPARE(m_helpers, QSet<pid_t>());
    }
};

// A bad day, from a first launch in folders of its own: a denied sign-in, then one that goes
// through; a failing search; a stream that is not there; Last.fm down; a wall post and an audio.add
// that fail; and the application keeps running.
class BadDay : public Launch
{
    Q_OBJECT

public:
    using Launch::Launch;

private:
    QJsonObject fault(const char *mode) const { return {{QStringLiteral("mode"), QLatin1String(mode)}}; }
    // An answer that does arrive but reports a failure, unlike the modes of fault().
    static QJsonObject serverError() { return {{QStringLiteral("status"), 503}, {QStringLiteral("body"), QStringLiteral("down")}}; }

private Q_SLOTS:
    void throughTheTutorial()
    {
        QTRY_VERIFY_WITH_TIMEOUT(tutorial() && !root()->isInTransition(), kWait);
        PagingScrollView *pages = tutorial()->scrollView();
        // One drag fewer than there are pages: the last page is reached and not left.
        for (int page = 1; page < CTutorialViewController::kNumberOfPages; ++page) {
            QSignalSpy stopped(pages, &PagingScrollView::didEndDecelerating);
            m_finger->drag(pages, QPoint(pages->width() - 30, 450), QPoint(30, 450));
            QVERIFY(stopped.count() == 1 || stopped.wait(kWait));
        }
        m_finger->tap(tutorial()->page6()->button());
        QTRY_VERIFY_WITH_TIMEOUT(!tutorial(), kWait);
    }

    void aDeniedSignInThenOneThatGoesThrough()
    {
        // The desktop's keyring may keep a token of an earlier journey: a denial changes nothing.
        const std::optional<QString> before = Keychain::standard().value(UD_TOKEN_VK);
        QVERIFY(tapOnThePage(QStringLiteral("deny")));
        QTRY_COMPARE_WITH_TIMEOUT(recordedCount(QStringLiteral("deny")), 1, kWait);
        // Longer than a transition, so a page that had wrongly begun to close would be gone by
        // now.
        QVERIFY(test::letAnimationsRun(ViewController::kTransitionMs + 100));
        // The refusal is not loaded; the page stays with its buttons, over the overlay.
        QVERIFY(signInPageUp());
        QVERIFY(overlayShown());
        // Compared with the value from before and not with "none", because an earlier token is
        // allowed to be there.
        QCOMPARE(Keychain::standard().value(UD_TOKEN_VK), before);
        QVERIFY(!UserDefaults::standard().hasKey(UD_USER_ID_VK));
        QCOMPARE(recordedCount(QStringLiteral("friends.get")), 0);
        QVERIFY(elementCentre(QStringLiteral("allow")));
        SHOOT("badDay-signInDenied");

        QVERIFY(tapOnThePage(QStringLiteral("allow")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayGone(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(Keychain::standard().value(UD_TOKEN_VK));
        // A kept old token would satisfy the line above; a different one shows that this sign-in
        // stored its own.
        QVERIFY(Keychain::standard().value(UD_TOKEN_VK) != before);
        QCOMPARE(recordedCount(QStringLiteral("friends.get")), 1);
    }

    void aFailingSearchFindsNothing()
    {
        QVERIFY(m_standin.setFault(QStringLiteral("audio.search"), serverError()));
        search(kQuery);
        QVERIFY(!QTest::currentTestFailed());
        // A failed search is still recorded, and the single entry shows that it was not repeated.
        QCOMPARE(recordedCount(QStringLiteral("audio.search")), 1);
        QTRY_COMPARE(browse()->searchResultsButton()->currentTitle(), counter(0, QStringLiteral("Найдено")));
        tapTab(browse()->searchResultsButton());
        QVERIFY(results()->musicsArray().isEmpty());
        // With no tracks the table itself is hidden.
        QVERIFY(results()->table()->isHidden());
        SHOOT("badDay-searchFailed");
        // Faults last until they are cleared, and the next step needs a search that works.
        QVERIFY(m_standin.clearFaults());
    }

    void aStreamThatIsNotThereStopsThePlayer()
    {
        // Searched while everything works, so there are rows to tap. Only then are the streams
        // switched off.
        search(kQuery);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(results()->musicsArray().size() >= 3);
        QVERIFY(m_standin.setStreamsEnabled(false));
        const qsizetype streams = recordedCount(QStringLiteral("stream"));
        m_finger->tap(cellAt(results(), 0));
        // The player must have asked for the stream first. Otherwise its stopped state from before
        // the tap would pass the next check.
        QTRY_VERIFY_WITH_TIMEOUT(recordedCount(QStringLiteral("stream")) > streams, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), ZRPlayerStateStopped, kWait);
        QVERIFY(!player().currentPlayingMusic());
        // With no current track the bar goes back to its lower form and its buttons are off.
        QTRY_COMPARE(root()->buttonsContainerView()->y(), CRootViewController::kBarYWithoutTrack);
        QVERIFY(!root()->playButton()->isEnabled());
        QVERIFY(test::letAnimationsRun(400));
        SHOOT("badDay-streamMissing");
        QVERIFY(m_standin.setStreamsEnabled(true));
    }

    void withLastFMDownThePanelsStayShut()
    {
        // Set before the track starts, since the requests for the player page follow from playing
        // it.
        for (const char *route : {"track.search", "artist.getInfo", "track.getsimilar"})
            QVERIFY(m_standin.setFault(QLatin1String(route), serverError()));
        // Another row than the failed one; the streams are on again.
        m_finger->tap(cellAt(results(), 1));
        QTRY_VERIFY_WITH_TIMEOUT(player().state() == ZRPlayerStatePlaying, kWait);
        swipeToThePlayerPage();
        QVERIFY(!QTest::currentTestFailed());
        // Waits until the request has been sent. An activity count of 0 could otherwise be read
        // before the requests begin.
        QTRY_VERIFY_WITH_TIMEOUT(recordedCount(QStringLiteral("track.getsimilar")) >= 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(test::flushAnimationCompletions());
        // The failed cover request must leave the placeholder and not an empty picture.
        QVERIFY(playerPage()->coverImageView()->image() == imageNamed(QStringLiteral("placeholder_cover.png")).toImage());
        for (Button *button : {playerPage()->aboutButton(), playerPage()->similarArtistsButton(), playerPage()->recommendationsButton()})
            QVERIFY(!button->isEnabled());
        m_finger->tap(playerPage()->aboutButton()); // opens nothing
        QVERIFY(test::letAnimationsRun(450));
        // The container of the panels stays fully transparent, so the tap on a disabled button has
        // opened nothing.
        QCOMPARE(UIAnimation::opacity(playerPage()->contentContainerView()), 0.0);
        SHOOT("badDay-player-lastFMDown");
        QVERIFY(m_standin.clearFaults());
    }

    void aFailedWallPostSaysSo()
    {
        // In this mode the request ends in an error and not in an answer with a status.
        QVERIFY(m_standin.setFault(QStringLiteral("wall.post"), fault("close")));
        const std::shared_ptr<ComposeSheet> compose = composeForTheWall();
        QVERIFY(compose);
        m_finger->tap(compose->view()->findChild<QPushButton *>(QStringLiteral("composePostButton")));
        // The sheet slides away while the post fails.
        QTRY_VERIFY_WITH_TIMEOUT(!root()->presentedViewController() && !root()->isInTransition(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!AlertView::visibleAlerts().isEmpty(), kWait);
        // The newest alert, in case another one is still showing.
        AlertView *alert = AlertView::visibleAlerts().last();
        QCOMPARE(alert->title(), QStringLiteral("Ошибка"));
        QCOMPARE(alert->message(), QStringLiteral("Не удалось опубликовать сообщение"));
        QCOMPARE(recordedCount(QStringLiteral("wall.post")), 1);
        SHOOT("badDay-alert-postFailed");
        // The alert deletes itself when dismissed. The guarded pointer turns null then, where the
        // plain one would dangle.
        const QPointer<AlertView> shown(alert);
        m_finger->tap(alert->button(0));
        QTRY_VERIFY(!shown);
        QVERIFY(m_standin.clearFaults());
    }

    // The client gives up on a silent server after its 30 s without progress.
    void aStalledAddEndsInAnError()
    {
        QVERIFY(m_standin.setFault(QStringLiteral("audio.add"), fault("stall")));
        m_finger->tap(root()->moreButton());
        ActionSheet *more = test::shownSheet();
        QVERIFY(more);
        QVERIFY(test::choose(*m_finger, more, QStringLiteral("Добавить в Мои аудиозаписи")));
        // Checked right after the choice: the user must see that something is going on before the
        // server answers.
        QVERIFY(ProgressHUD::isVisible());
        QCOMPARE(ProgressHUD::status(), QStringLiteral("Добавление"));
        QTest::qWait(ProgressHUD::kFadeMs + 100);
        SHOOT("badDay-hud-adding");
        // 45 s leave 15 s beyond the client's own limit, so the error has to come from that limit.
        QTRY_COMPARE_WITH_TIMEOUT(ProgressHUD::status(), QStringLiteral("Ошибка"), 45000);
        QVERIFY(ProgressHUD::isVisible());
        SHOOT("badDay-hud-error");
        // The error message goes away by itself, with no tap.
        QTRY_VERIFY_WITH_TIMEOUT(!ProgressHUD::view(), kWait);
        QCOMPARE(recordedCount(QStringLiteral("audio.add")), 1);
        QVERIFY(m_standin.clearFaults());
    }

    void theApplicationKeepsRunning()
    {
        // A query not used before, so the rows found must come from this search and not from an
        // earlier one.
        search(QStringLiteral("Umbrella Weather"));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!results()->musicsArray().isEmpty());
        const CMusicPtr first = results()->musicsArray().at(0);
        m_finger->tap(cellAt(results(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(player().state() == ZRPlayerStatePlaying && player().currentPlayingMusic()
                                     && player().currentPlayingMusic()->mID() == first->mID(),
                                 kWait);
        // Playing at the end of all the faults: none of them has left the player or the desktop's
        // controls stuck.
        QTRY_COMPARE_WITH_TIMEOUT(mprisStatus(), QStringLiteral("Playing"), kWait);
    }
};

// The controlling process: the stand-in over HTTPS, its authority trusted in a HOME of the test's
// own, and the launches one after the other over one set of fresh folders.
class JourneysTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    // One HOME for all launches, holding the trusted certificate. The folders with the
    // application's own data are separate for each journey.
    QTemporaryDir m_home;

    // One launch of the application, until it exits by itself.
    bool launch(const QString &name, const QTemporaryDir &folders)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            // A folder of its own for each variable, named in lower case, such as "xdg_data_home".
            // Launches given the same folders find each other's files.
            const QString folder = folders.filePath(QString::fromLatin1(variable).toLower());
            QDir().mkpath(folder);
            environment.insert(QString::fromLatin1(variable), folder);
        }
        environment.insert(QString::fromLatin1(kCAVariable), m_standin.caPath());
        process.setProcessEnvironment(environment);
        // The launch prints its test results into this process's output.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        // A sanitized build leaves the first launch, with its web engine, to a normal build's binary.
        const QString firstLaunch = qEnvironmentVariable("ZARNIK_JOURNEY_FIRST_LAUNCH");
        // Runs this same program again with the option that main() looks for, unless another
        // binary is named for the first launch.
        process.start(name == u"first" && !firstLaunch.isEmpty() ? firstLaunch : QCoreApplication::applicationFilePath(),
                      {kLaunchOption, name});
        // Either it did not start or four minutes have passed. It is killed and waited for, so
        // that it does not run on beside the next launch.
        if (!process.waitForStarted() || !process.waitForFinished(kLaunchWaitMs)) {
            process.kill();
            process.waitForFinished();
            qWarning("the launch \"%s\" did not end: %s", qPrintable(name), qPrintable(process.errorString()));
            return false;
        }
        // The exit code is the number of failed checks, so 0 means that every step passed. A crash
        // is caught by the exit status.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Every request came from this machine to the stand-in's own address.
    void everyRequestWentToTheStandIn()
    {
        const QJsonArray all = m_standin.recorded();
        QVERIFY(!all.isEmpty());
        // Host and port together, as a client writes them in its Host header.
        const QString host = QUrl(m_standin.base()).authority();
        for (const QJsonValue &request : all) {
            QCOMPARE(request[u"peerAddress"].toString(), QStringLiteral("127.0.0.1"));
            // Stays empty when the header is missing, and the comparison fails then.
            QString hostHeader;
            for (const QJsonValue &header : request[u"headers"].toArray()) {
                // A header is a pair of name and value, and HTTP names may come in any letter
                // case.
                if (header[0].toString().compare(QStringLiteral("host"), Qt::CaseInsensitive) == 0)
                    hostHeader = header[1].toString();
            }
            QCOMPARE(hostHeader, host);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "install playerctl");
        const QDir shots(QStringLiteral(ZARNIK_SCREENSHOT_DIR));
        // Pictures of failures from an earlier run are removed, so that the ones found afterwards
        // belong to this run.
        for (const QString &stale : shots.entryList({QStringLiteral("Journey-failed-*.png")}))
            QFile::remove(shots.filePath(stale));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("certutil")).isEmpty(), "install libnss3-tools");
        test::StandInSession::Options options;
        options.tls = true;
        QVERIFY2(m_standin.start(options), qPrintable(m_standin.errorString()));
        // The web engine trusts the authority through the NSS database of this HOME alone.
        const QString nss = QStringLiteral("sql:") + m_home.filePath(QStringLiteral(".pki/nssdb"));
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral(".pki/nssdb"))));
        // Creates the database without a password, so that adding the certificate does not stop to
        // ask for one. The folder must exist before this, and the database before the certificate.
        QCOMPARE(QProcess::execute(QStringLiteral("certutil"), {QStringLiteral("-d"), nss, QStringLiteral("-N"),
                                                                 QStringLiteral("--empty-password")}),
                 0);
        // "C,," trusts the authority for TLS servers and for nothing else.
        QCOMPARE(QProcess::execute(QStringLiteral("certutil"),
                                   {QStringLiteral("-d"), nss, QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("C,,"),
                                    QStringLiteral("-n"), QStringLiteral("zarnik-standin"), QStringLiteral("-i"), m_standin.caPath()}),
                 0);
    }

    void cleanupTestCase() { m_standin.stop(); }

    void aNewUsersJourney()
    {
        // Shared by both launches: the second one has to find the token and the favourite that the
        // first one left.
        QTemporaryDir folders;
        // Cleared once for the whole journey. The final check covers both launches, and the second
        // launch reads its starting counts from the record.
        QVERIFY(m_standin.clearRecorded());
        QVERIFY(launch(QStringLiteral("first"), folders));
        // From here on a favourite can play only from its file.
        QVERIFY(m_standin.setStreamsEnabled(false));
        QVERIFY(launch(QStringLiteral("again"), folders));
        QVERIFY(m_standin.setStreamsEnabled(true));
        everyRequestWentToTheStandIn();
    }

    void aBadDay()
    {
        QTemporaryDir folders;
        QVERIFY(m_standin.clearRecorded());
        // Starts without faults, whatever an earlier journey may have left set.
        QVERIFY(m_standin.clearFaults());
        QVERIFY(launch(QStringLiteral("badDay"), folders));
        QVERIFY(m_standin.clearFaults());
        QVERIFY(m_standin.setStreamsEnabled(true));
        everyRequestWentToTheStandIn();
    }
};

namespace {

// One launch of the application as main() makes it, driven by the steps of that launch.
int runLaunch(int argc, char *argv[], const QString &name)
{
    // Read when the application object is created, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One part of the set-up comes before the application object and the other after it; the two
    // calls keep that order.
    prepareApplication();
    QApplication application(argc, argv);
    setUpApplication();
    if (!test::StandInSession::trustCertificateAuthority(qEnvironmentVariable(kCAVariable))) {
        qWarning("no certificate authority in %s", kCAVariable);
        return 2;
    }
    // Before the first audio client of the process.
    test::TestSoundServer sound;
    // Not a reason to stop: the steps can still run on the sound server that is there.
    if (!sound.isRunning())
        qWarning("playing without a private sound server: %s", qPrintable(sound.errorString()));

    // The delegate keeps a reference to the root, so the root is made first and destroyed last.
    // The steps refer to the delegate and are declared after it for the same reason.
    AppRoot root;
    AppDelegate delegate(root);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [&delegate] { delegate.applicationWillTerminate(); });
    std::unique_ptr<QObject> steps;
    // The object of steps is chosen and made before the launch begins, which lets Relaunch watch
    // it from the start. A name other than "first" and "again" gives the bad day.
    if (name == u"first")
        steps = std::make_unique<FirstLaunch>(delegate);
    else if (name == u"again")
        steps = std::make_unique<Relaunch>(delegate);
    else
        steps = std::make_unique<BadDay>(delegate);
    delegate.applicationDidFinishLaunchingWithOptions();
    // Only the program's name is handed over. The test library would not know the "--launch"
    // option and would refuse it.
    const int status = QTest::qExec(steps.get(), QStringList{QString::fromLocal8Bit(argv[0])});
    // The application ends as it ends for a user, through its event loop.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    // A quit before the loop runs would have no effect, so it is queued above and carried out
    // here. That sends aboutToQuit, which calls the delegate's applicationWillTerminate().
    QApplication::exec();
    return status;
}

} // namespace

// The same program plays both parts. With the launch option it becomes the application for one
// launch, and without it the controlling process that starts those launches.
int main(int argc, char *argv[])
{
    // Stops one short of the end, because the option needs a name after it. Without one it is left
    // to the test library.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == kLaunchOption)
            return runLaunch(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }
    // For the controlling process alone: a launch has returned above and works in the folders it
    // was given.
    test::isolateEnvironment();
    // No window is opened here, so the application object without a display is enough.
    QCoreApplication application(argc, argv);
    JourneysTest journeys;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&journeys, argc, argv);
}

#include "tst_journeys.moc"
