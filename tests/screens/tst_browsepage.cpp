#include "ActivityIndicator.h"
#include "AppWindow.h"
#include "Button.h"
#include "CBrowseViewController.h"
#include "CPeopleListViewController.h"
#include "CRootViewController.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ImageLoader.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRMusic.h"
#include "ZRPlayer.h"
#include "ZRPlaylist.h"
#include "ZRService.h"
#include "ZRUser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;
// An artist of the stand-in's catalogue with more tracks than a screen shows.
const QString kQuery = QStringLiteral("Полярный Трамвай");

// A tab's title in two lines: counter(25, "Друзей") gives 25, a line break, a space and the word.
// The caller picks the form of the noun that goes with the number.
QString counter(int count, const QString &word)
{
    return QString::number(count) + QStringLiteral("\n ") + word;
}

using test::flushAnimationCompletions;

// Lets every animation the page may have running now play out: the longest chain is an end's
// shrink followed by the title's fade, each 0.2 s.
bool letAnimationsRun()
{
    // That chain takes 400 ms, so 600 leaves a margin of 200. A longer chain on the page needs a
    // larger number here.
    return test::letAnimationsRun(600);
}

// One track as an element of the answer. The index keeps id, title, duration and address distinct,
// while artists repeat after 13: index 14 gives aid 900014, "Артист 1" and 134 seconds.
QJsonObject track(const QString &base, int i)
{
    return {{QStringLiteral("aid"), 900000 + i},
            {QStringLiteral("owner_id"), 2718281},
            {QStringLiteral("artist"), QStringLiteral("Артист %1").arg(i % 13)},
            {QStringLiteral("title"), QStringLiteral("Песня номер %1").arg(i)},
            {QStringLiteral("duration"), 120 + i},
            {QStringLiteral("url"), QString(base + QStringLiteral("/audio/made-%1.mp3").arg(i))}};
}

// A stand-in answer with this first element and that many tracks after it.
QJsonObject searchAnswer(const QString &base, const QJsonValue &count, int tracks)
{
    // The count is any JSON value, because the rows pass it as a string, as text that begins with
    // digits and as a negative number. It need not agree with the number of tracks.
    QJsonArray response{count};
    for (int i = 0; i < tracks; ++i)
        response.append(track(base, i));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
    return {{QStringLiteral("body"), QString::fromUtf8(body)}};
}

// Holds friends only. The signed-in user is not among them, so two friends here make three users
// in the store.
QJsonObject friendsAnswer(int friends)
{
    QJsonArray response;
    for (int i = 0; i < friends; ++i)
        response.append(QJsonObject{{QStringLiteral("uid"), 5100000 + i},
                                    {QStringLiteral("first_name"), QStringLiteral("Друг")},
                                    {QStringLiteral("last_name"), QString::number(i)},
                                    {QStringLiteral("online"), 1}});
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
    return {{QStringLiteral("body"), QString::fromUtf8(body)}};
}

// Makes a route answer with status 500, for the searches and loads that are meant to fail.
const QJsonObject kServerError{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("busy")}};

// The store holding the signed-in user and that many friends, nothing else.
void storeFriends(int friends)
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    // One pass for each value of isMe, so that both the signed-in user and the friends are cleared
    // out.
    for (const bool me : {true, false}) {
        for (const auto &user : context->findAll<ZRUser>(ZRUserAttributes::isMe, me))
            context->deleteObject(user.get());
    }
    // Runs up to and including the number asked for: user 0 is the signed-in one and the rest are
    // friends. With 2 there are three users, and the tab has to count two.
    for (int i = 0; i <= friends; ++i) {
        const auto user = ZRUser::insertInManagedObjectContext(context);
        user->setUid(QString::number(7100000 + i));
        user->setFirstName(QStringLiteral("Пользователь %1").arg(i));
        user->setIsMeValue(i == 0);
    }
    // Saved before the caller posts the end of a load, so the store is complete when the page
    // takes its count.
    context->save();
}

// Records without a stream address, for the checks that need no download. The mIDs follow the
// index, so two tracks from the start are 2718281_800000 and 2718281_800001; a different first
// index gives a separate set.
QList<CMusicPtr> madeTracks(int count, int first = 0)
{
    QList<CMusicPtr> musics;
    for (int i = first; i < first + count; ++i) {
        auto music = std::make_shared<CMusic>();
        music->setMID(QStringLiteral("2718281_%1").arg(800000 + i));
        music->setTitle(QStringLiteral("Запись %1").arg(i));
        music->setArtist(QStringLiteral("Исполнитель"));
        music->setDuration(200);
        musics.append(music);
    }
    return musics;
}

// For comparing lists by track where the records are different objects, as the favourites are.
QStringList mIDs(const QList<CMusicPtr> &musics)
{
    QStringList ids;
    for (const CMusicPtr &music : musics)
        ids.append(music->mID());
    return ids;
}

} // namespace

// The browse page on the root screen in a shown window, over the real facade, store and
// downloader against the local stand-in of VK: the tab counters through finished, failed and
// interleaved requests, the tabs under the mouse, the friends stack and the favourites.
class BrowsePageTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    // Optional, so that init can build it and cleanup destroy it around each test. The image
    // loader is given its HTTP client and therefore has to go before it.
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;

    // Needs m_root, so a test calls launch or showRoot first. A pointer taken before a later
    // showRoot belongs to the earlier page.
    CBrowseViewController *page() const { return m_root->browseViewController().get(); }

    enum class Tab { Search, Friends, Favourites };
    // Favourites leaves the switch and is returned after it, so the function returns a button on
    // each path while the switch still names the three tabs.
    Button *button(Tab tab) const
    {
        switch (tab) {
        case Tab::Search:
            return page()->searchResultsButton();
        case Tab::Friends:
            return page()->peopleButton();
        case Tab::Favourites:
            break;
        }
        return page()->favoritesButton();
    }
    // A name other than "search" and "friends" means the favourites, so the names in the data rows
    // have to be spelt exactly.
    static Tab tabNamed(const QString &name)
    {
        return name == u"search" ? Tab::Search : name == u"friends" ? Tab::Friends : Tab::Favourites;
    }
    QWidget *content(Tab tab) const
    {
        switch (tab) {
        case Tab::Search:
            return page()->searchResultsViewController()->view();
        case Tab::Friends:
            return page()->peopleNavController()->view();
        case Tab::Favourites:
            break;
        }
        return page()->favoritesViewController()->view();
    }
    // Exactly that tab selected and its content alone shown.
    bool shows(Tab tab) const
    {
        // Selection and visibility must both match for the three tabs, so a second selected tab
        // fails as surely as a hidden content. isVisibleTo asks about visibility within the page,
        // which also works while the page is not in a window yet.
        for (const Tab other : {Tab::Search, Tab::Friends, Tab::Favourites}) {
            if (button(other)->isSelected() != (other == tab) || content(other)->isVisibleTo(page()->view()) != (other == tab))
                return false;
        }
        return true;
    }

    // A request tab at rest: its spinner gone at full size, its title shown whole.
    static bool atRest(Button *tabButton, ActivityIndicator *spinner)
    {
        // A spinner that has faded but is still shrunk does not count, and neither does a title
        // that is halfway through its fade.
        return UIAnimation::opacity(spinner) == 0.0 && UIAnimation::scale(spinner) == 1.0
               && UIAnimation::opacity(tabButton) == 1.0;
    }
    bool searchAtRest() const { return atRest(page()->searchResultsButton(), page()->searchResultsActivityIndicator()); }
    bool friendsAtRest() const { return atRest(page()->peopleButton(), page()->peopleActivityIndicator()); }

    bool settled() const
    {
        // Requests alone are not enough, since the tabs go on animating after an answer has come.
        // The favourites tab has no spinner here and is not looked at.
        return !m_root->launchView()->parent() && !m_root->presentedViewController() && !m_root->isInTransition()
               && NetworkActivity::shared().activityCount() == 0 && searchAtRest() && friendsAtRest();
    }

    void showRoot()
    {
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
    }
    // Signed in, the friends loaded, every animation over: the page as the user finds it.
    void launch()
    {
        showRoot();
        // First the wait for requests, whose length is not known, then a fixed time for animations
        // that settled does not look at.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QVERIFY(letAnimationsRun());
    }

    QList<CMusicPtr> search(const QString &query)
    {
        return test::searchVK(query);
    }
    void loadFriends()
    {
        bool done = false;
        // Both outcomes set the flag, because callers want to know just that the request has
        // ended. Whether it succeeded is read from the page and the store.
        ZRService::sharedService().vkLoadFriendsListWithSuccess([&] { done = true; }, [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            qWarning("no answer from the stand-in");
    }
    // Goes through the downloader, unlike the playlist's addMusic, and waits for the file. False
    // means that the track did not reach the downloaded state in time.
    static bool makeFavourite(const CMusicPtr &music)
    {
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        downloader.downloadMusic(music);
        return QTest::qWaitFor(
            [&] { return downloader.getMusicDownloadingStateForMusic(music) == ZRMusicDownloadingStateDownloaded; }, kWait);
    }
    // Includes the signed-in user, so 25 friends give 26.
    static int storedUsers() { return ManagedObjectContext::defaultContext()->countOfEntities<ZRUser>(); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CMusicPtr>();
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        // The taps are mouse input to this window, so it has to be on screen before a test begins.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    void cleanup()
    {
        // Playback and downloads are stopped and faults such as a delay are lifted before the wait
        // for the activity count. No request is then still running when the objects it would
        // report to are destroyed.
        ZRPlayer::sharedPlayer().stop();
        ZRDownloader::sharedDownloader().cancelAllCurrentDownloadings();
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // Torn down from the outside in: the finger works on the window, the window shows the root
        // controller, and the image loader uses the app root's HTTP client.
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // Before the sign-in: the friends tab with its stack, empty results and no favourites yet;
    // then the launch's friends load gives the friends tab its count.
    void theSetUpShowsTheFriendsTab()
    {
        m_root = std::make_shared<CRootViewController>();
        // Only the view is asked for. The controller is not put in the window before showRoot
        // below, so the page still holds its first values.
        m_root->view();
        // Building the page must not have stored a downloads playlist, and the favourites tab has
        // to read 0 without one.
        QVERIFY(!ManagedObjectContext::defaultContext()->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType,
                                                                               ZRPlaylistTypeDownloads));
        QVERIFY(shows(Tab::Friends));
        const auto stack = page()->peopleNavController();
        QCOMPARE(stack->viewControllers().size(), 1);
        QVERIFY(std::dynamic_pointer_cast<CPeopleListViewController>(stack->topViewController()));
        for (const Tab tab : {Tab::Search, Tab::Friends, Tab::Favourites}) {
            QCOMPARE(content(tab)->parentWidget(), page()->contentContainerView());
            QCOMPARE(content(tab)->geometry(), page()->contentContainerView()->rect());
            QCOMPARE(button(tab)->titleNumberOfLines(), 0);
        }
        QVERIFY(page()->favoritesViewController()->isFavoritesTable());
        QVERIFY(!page()->searchResultsViewController()->isFavoritesTable());
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(0, QStringLiteral("Избранного")));
        QVERIFY(page()->favoritesViewController()->musicsArray().isEmpty());
        QVERIFY(page()->searchResultsViewController()->musicsArray().isEmpty());
        QCOMPARE(page()->peopleButton()->currentTitle(), counter(0, QStringLiteral("Друзей")));
        // This title is waited for together with its spinner, unlike the two above, which are
        // there at once.
        QTRY_COMPARE(page()->searchResultsButton()->currentTitle(), counter(0, QStringLiteral("Найдено")));
        QTRY_VERIFY(searchAtRest());

        // Makes a second root controller. Objects taken from the first one, such as the stack
        // above, no longer belong to the page shown.
        showRoot();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        QCOMPARE(page()->peopleButton()->currentTitle(), counter(25, QStringLiteral("Друзей")));
        QVERIFY(shows(Tab::Friends));
    }

    void counters_data()
    {
        QTest::addColumn<QString>("launchRoute"); // a fault already there at the launch
        QTest::addColumn<QJsonObject>("launchFault");
        // Set after the launch, so it shapes just the answer to the request named in the next
        // column. An empty route sets no fault.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("rows");       // of the results; -1: a friends row
        QTest::addColumn<int>("users");      // in the store; -1: a search row
        QTest::addColumn<QString>("selected");

        const QString base = m_standin.base();
        const QString found = QStringLiteral("Найдено");
        // The title shows the answer's first element and not the number of tracks that came with
        // it: 2500 over a table of 200 rows.
        QTest::newRow("2500 matches, 200 tracks") << QString() << QJsonObject() << "audio.search"
            << searchAnswer(base, QStringLiteral("2500"), 200) << "search" << "search" << counter(2500, found) << 200 << -1 << "search";
        // Leading spaces are skipped, 42 is read and the rest of the text is dropped.
        QTest::newRow("a count read as its leading number") << QString() << QJsonObject() << "audio.search"
            << searchAnswer(base, QStringLiteral("  42 of them"), 3) << "search" << "search" << counter(42, found) << 3 << -1 << "search";
        // The title falls back to 0, while the three tracks that came with the answer are still
        // listed.
        QTest::newRow("a negative count counts nothing") << QString() << QJsonObject() << "audio.search"
            << searchAnswer(base, -5, 3) << "search" << "search" << counter(0, found) << 3 << -1 << "search";
        // A failure empties the results but does not move the selection, which stays on the
        // favourites. The rows above, whose search finishes, move it to the search tab.
        QTest::newRow("a failed search") << QString() << QJsonObject() << "audio.search" << kServerError << "search"
            << "search" << counter(0, found) << 0 << -1 << "favourites";
        // The noun takes the form that goes with 2. The end of a friends load leaves the selection
        // where it was.
        QTest::newRow("me and two friends") << QString() << QJsonObject() << "friends.get" << friendsAnswer(2)
            << "friends" << "friends" << counter(2, QStringLiteral("Друга")) << -1 << 3 << "favourites";
        // The launch has stored 25 friends. The failed reload must keep both them and their count.
        QTest::newRow("a load that fails after one that did not") << QString() << QJsonObject() << "friends.get"
            << kServerError << "friends" << "friends" << counter(25, QStringLiteral("Друзей")) << -1 << 26 << "favourites";
        // The fault is there from the launch on, so not even the signed-in user is stored, and the
        // tab has to show 0 friends.
        QTest::newRow("no users at all") << "users.get" << kServerError << QString() << QJsonObject() << "none"
            << "friends" << counter(0, QStringLiteral("Друзей")) << -1 << 0 << "favourites";
    }

    // Each row starts from a search that found tracks, scrolled down, and the favourites tab.
    void counters()
    {
        QFETCH(QString, launchRoute);
        QFETCH(QJsonObject, launchFault);
        QFETCH(QString, route);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, request);
        QFETCH(QString, tab);
        QFETCH(QString, title);
        QFETCH(int, rows);
        QFETCH(int, users);
        QFETCH(QString, selected);

        // Only the launch is meant to meet this fault. It is cleared right after, because the
        // search that follows has to succeed.
        if (!launchRoute.isEmpty())
            QVERIFY(m_standin.setFault(launchRoute, launchFault));
        launch();
        QVERIFY(m_standin.clearFaults());
        // Gives the request something to replace. On a page still empty, neither zero rows after a
        // failure nor a table back at its top would prove anything.
        const QList<CMusicPtr> before = search(kQuery);
        QVERIFY(before.size() > 10);
        QTRY_VERIFY(searchAtRest());
        const auto results = page()->searchResultsViewController();
        QCOMPARE(results->table()->numberOfRowsInSection(0), before.size());
        // Three rows down, so that a return to the top after the request can be seen. More than
        // ten rows leave room for it.
        results->table()->setContentOffset(QPoint(0, 3 * CTrackBrowseCell::kHeight));
        // The request thus starts from a tab that is neither of the two it could belong to, and a
        // change of selection shows.
        m_finger->tap(page()->favoritesButton());
        QVERIFY(shows(Tab::Favourites));

        if (!route.isEmpty())
            QVERIFY(m_standin.setFault(route, fault));
        if (request == u"search")
            search(QStringLiteral("что угодно"));
        else if (request == u"friends")
            loadFriends();
        Button *const tabButton = button(tabNamed(tab));
        QTRY_VERIFY(settled());
        QCOMPARE(tabButton->currentTitle(), title);
        QVERIFY(shows(tabNamed(selected)));

        // A value of -1 marks a row of the other kind, and its check is skipped; the same goes for
        // the users below.
        if (rows >= 0) {
            // Set at once, without the tab's animations, and shown from the top.
            QCOMPARE(results->musicsArray().size(), rows);
            QCOMPARE(results->table()->numberOfRowsInSection(0), rows);
            QCOMPARE(results->table()->isHidden(), rows == 0);
            // The top is minus the upper inset, not 0, because the content begins below the inset.
            QCOMPARE(results->table()->contentOffset(), QPoint(0, -results->table()->contentInset().top()));
            if (rows > 0)
                QCOMPARE(results->table()->indexPathsForVisibleRows().first(), IndexPath::indexPathForRow(0, 0));
        }
        if (users >= 0)
            QCOMPARE(storedUsers(), users);
    }

    void startsAndEnds_data()
    {
        // S: a start; E<n>: a finish with count n; X<n>: a failure (friends: n friends stored);
        // +: until the spinner has grown; ~: until its shrink is under way.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("title");

        const QString found = QStringLiteral("Найдено");
        // An end with no start before it still has to show its count.
        QTest::newRow("search: an end alone") << "search" << "E7" << counter(7, found);
        QTest::newRow("search: an end before the spinner grew") << "search" << "S E12" << counter(12, found);
        QTest::newRow("search: an end after it grew") << "search" << "S + E12" << counter(12, found);
        QTest::newRow("search: a failure") << "search" << "S + X0" << counter(0, found);
        // Two starts and a single end: the tab has to come to rest all the same, so starts must
        // not be counted up against ends.
        QTest::newRow("search: a replaced search") << "search" << "S S + E5" << counter(5, found);
        QTest::newRow("search: two ends") << "search" << "S E5 E9" << counter(9, found);
        // The second start comes right after an end whose animations have hardly begun. The 3 must
        // not appear while that request runs.
        QTest::newRow("search: a start as the shrink begins") << "search" << "S E3 S E40" << counter(40, found);
        QTest::newRow("search: a start amid the shrink") << "search" << "S + E3 ~ S + E40" << counter(40, found);
        // Like the row before, but the last end comes before the spinner has grown again.
        QTest::newRow("search: a start amid the shrink, ended at once") << "search" << "S + E3 ~ S E40" << counter(40, found);
        QTest::newRow("search: a failure after a start amid the shrink") << "search" << "S + E12 ~ S + X0" << counter(0, found);
        QTest::newRow("friends: an end") << "friends" << "S + E2" << counter(2, QStringLiteral("Друга"));
        // Unlike a failed search, which shows 0, a failed friends load shows what the store holds,
        // here five friends.
        QTest::newRow("friends: a failure amid the shrink of an end") << "friends" << "S + E2 ~ S + X5" << counter(5, QStringLiteral("Друзей"));
        QTest::newRow("friends: a start as the shrink begins") << "friends" << "S E3 S E1" << counter(1, QStringLiteral("Друг"));
        // The store is left with the signed-in user alone, who is not counted as a friend.
        QTest::newRow("friends: only me left") << "friends" << "S + E3 ~ S X0" << counter(0, QStringLiteral("Друзей"));
    }

    // However starts and ends come, the tab ends at rest with the last end's count, and no title
    // shows while a request that started later runs.
    void startsAndEnds()
    {
        QFETCH(QString, tab);
        QFETCH(QString, steps);
        QFETCH(QString, title);

        launch();
        const bool searchTab = tab == u"search";
        Button *const tabButton = searchTab ? page()->searchResultsButton() : page()->peopleButton();
        ActivityIndicator *const spinner =
            searchTab ? page()->searchResultsActivityIndicator() : page()->peopleActivityIndicator();
        NotificationCenter &center = NotificationCenter::defaultCenter();

        // A step is one letter or sign and perhaps a number: "E40" gives E and 40. Where no number
        // follows, toInt reads an empty text and gives 0.
        for (const QString &step : steps.split(u' ')) {
            const QChar kind = step.at(0);
            const int count = step.mid(1).toInt();
            if (kind == u'S') {
                center.post(searchTab ? NTF_SEARCH_DID_START : NTF_FRIENDS_LIST_UPDATE_DID_START);
                // Completions of earlier animations are let through before the title is read,
                // since none of them may put an old count back after a start.
                QVERIFY(flushAnimationCompletions());
                QCOMPARE(tabButton->currentTitle(), QString());
            } else if (kind == u'+') {
                QTRY_VERIFY(UIAnimation::opacity(spinner) == 1.0 && UIAnimation::scale(spinner) == 1.0);
                QCOMPARE(tabButton->currentTitle(), QString());
            } else if (kind == u'~') {
                QVERIFY2(QTest::qWaitFor([&] { return UIAnimation::opacity(spinner) < 1.0; }, kWait), "no shrink");
                // If the shrink were already over, the row would no longer test a start in the
                // middle of it, so it fails with a message of its own.
                QVERIFY2(UIAnimation::opacity(spinner) > 0.0 && UIAnimation::opacity(tabButton) == 1.0,
                         "the shrink ran out before a start could come");
            } else if (searchTab && kind == u'E') {
                // The count is sent as text and is independent of the two tracks, so the title can
                // be seen to follow the count.
                center.post(NTF_SEARCH_DID_FINISH, {{QStringLiteral("count"), QString::number(count)},
                                                    {QStringLiteral("musicsArray"), QVariant::fromValue(madeTracks(2))}});
            } else if (searchTab) {
                center.post(NTF_SEARCH_DID_FAIL);
            } else {
                // A friends load ends with no count in its notification, so the store is filled
                // first, for a finish and for a failure alike.
                storeFriends(count);
                center.post(kind == u'E' ? NTF_FRIENDS_LIST_UPDATE_DID_FINISH : NTF_FRIENDS_LIST_UPDATE_DID_FAIL);
            }
        }
        QTRY_VERIFY(atRest(tabButton, spinner) && tabButton->currentTitle() == title);
        // The result is checked a second time after the animations have had time to run, so that a
        // late completion cannot change the title or bring the spinner back unnoticed.
        QVERIFY(letAnimationsRun());
        QVERIFY(atRest(tabButton, spinner));
        QCOMPARE(tabButton->currentTitle(), title);
    }

    void tabs_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("searchSpinner");
        QTest::addColumn<QColor>("friendsSpinner");

        // Of the two spinners, the one belonging to the search or friends tab chosen last is
        // orange. The page opens on the friends, so theirs starts that way.
        const QColor orange = Theme::accent();
        const QColor white = Theme::white();
        QTest::newRow("as launched") << QStringList() << "friends" << white << orange;
        QTest::newRow("search") << QStringList{u"search"_s} << "search" << orange << white;
        QTest::newRow("search, friends") << QStringList{u"search"_s, u"friends"_s} << "friends" << white << orange;
        // The favourites have no spinner, and choosing them leaves both colours as they were: the
        // search's stays orange.
        QTest::newRow("search, favourites") << QStringList{u"search"_s, u"favourites"_s} << "favourites" << orange << white;
        QTest::newRow("friends, favourites") << QStringList{u"friends"_s, u"favourites"_s} << "favourites" << white << orange;
        QTest::newRow("favourites, search") << QStringList{u"favourites"_s, u"search"_s} << "search" << orange << white;
        // A second tap on the selected favourites tab changes neither the content nor the colours.
        QTest::newRow("favourites twice") << QStringList{u"search"_s, u"favourites"_s, u"favourites"_s} << "favourites" << orange << white;
    }

    // The mouse on the tabs: the selection, the spinners' colours and the content shown.
    void tabs()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, shown);
        QFETCH(QColor, searchSpinner);
        QFETCH(QColor, friendsSpinner);

        launch();
        for (const QString &tap : std::as_const(taps))
            m_finger->tap(button(tabNamed(tap)));
        // Compared right after the taps, as switching tabs takes effect without an animation.
        QVERIFY(shows(tabNamed(shown)));
        QCOMPARE(page()->searchResultsActivityIndicator()->color(), searchSpinner);
        QCOMPARE(page()->peopleActivityIndicator()->color(), friendsSpinner);
    }

    // The friends tab tapped while selected goes back from a friend's list to the people list;
    // from another tab it shows the stack as it was.
    void theFriendsTabPopsOrShowsTheStackAsItWas()
    {
        launch();
        const auto stack = page()->peopleNavController();
        const auto people = stack->topViewController();
        // Needs at least one friend in the store, which the launch has loaded.
        const auto someone = ManagedObjectContext::defaultContext()->findAll<ZRUser>(ZRUserAttributes::isMe, false).first();
        // Pushes the list straight onto the stack instead of tapping a row, so the test depends
        // only on the stack and the tab.
        const auto openFriend = [&] {
            auto list = std::make_shared<CTracksListViewController>();
            list->setUser(someone);
            stack->pushViewController(list, true);
            return list;
        };
        // The stack changes before the view has finished moving, so the view's position at 0 is
        // what tells that the slide is over.
        const auto slid = [&](const std::shared_ptr<ViewController> &top) {
            return stack->topViewController() == top && top->view()->isVisible() && top->view()->x() == 0;
        };

        auto list = openFriend();
        QTRY_VERIFY(slid(list));
        QVERIFY(list->headerView()->isVisible()); // the list knows it is on the stack
        m_finger->tap(page()->peopleButton());
        QCOMPARE(stack->viewControllers().size(), 1);
        QTRY_VERIFY(slid(people) && !list->view()->isVisible());
        QVERIFY(shows(Tab::Friends));
        // Only the people list is left, so there is nothing to go back from. The animations get
        // time to run, to show that nothing moves.
        m_finger->tap(page()->peopleButton());
        QVERIFY(letAnimationsRun());
        QCOMPARE(stack->viewControllers().size(), 1);
        QVERIFY(slid(people));
        QVERIFY(shows(Tab::Friends));

        list = openFriend();
        QTRY_VERIFY(slid(list));
        // Coming back from another tab takes a tap as well, but that one only shows the stack:
        // still two controllers, with the friend's list in place.
        for (const Tab other : {Tab::Favourites, Tab::Search}) {
            m_finger->tap(button(other));
            QVERIFY(shows(other));
            m_finger->tap(page()->peopleButton());
            QVERIFY(shows(Tab::Friends));
            QCOMPARE(stack->viewControllers().size(), 2);
            QVERIFY(slid(list));
        }
    }

    // Favourites counted and listed newest first as they come and go, while their tab is hidden,
    // whether the downloader or the playlist alone tells of the change; the list keeps its scroll
    // position.
    void theFavouritesFollowTheDownloadsPlaylist()
    {
        launch();
        const auto favourites = page()->favoritesViewController();
        QVERIFY(favourites->table()->isHidden());
        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() > 3);
        // The finished search has moved the selection to its own tab, so the changes below reach
        // the favourites while they are hidden.
        QVERIFY(!favourites->view()->isVisible());

        // Stored by the playlist itself, with no word from the downloader.
        const auto playlist = ZRDownloader::sharedDownloader().downloadsPlaylist();
        const QList<CMusicPtr> made = madeTracks(10);
        playlist->addMusic(*made.first());
        // Title and list are compared without a wait, as they follow the playlist before addMusic
        // returns.
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(1, QStringLiteral("Избранное")));
        QCOMPARE(mIDs(favourites->musicsArray()), QStringList{made.first()->mID()});
        QVERIFY(!favourites->table()->isHidden());
        QCOMPARE(favourites->table()->numberOfRowsInSection(0), 1);

        // Downloaded later than the first one, so it has to stand before it in the list.
        QVERIFY(makeFavourite(found.at(0)));
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(2, QStringLiteral("Избранных")));
        QCOMPARE(mIDs(favourites->musicsArray()), (QStringList{found.at(0)->mID(), made.first()->mID()}));
        QVERIFY(favourites->musicsArray().first() != found.at(0)); // a record of its own
        QVERIFY(makeFavourite(found.at(1)));
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(3, QStringLiteral("Избранных")));
        QCOMPARE(mIDs(favourites->musicsArray()), (QStringList{found.at(1)->mID(), found.at(0)->mID(), made.first()->mID()}));

        // Nine more on top of the three already there make the twelve expected below.
        for (const CMusicPtr &music : made.mid(1))
            playlist->addMusic(*music);
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(12, QStringLiteral("Избранных")));
        QCOMPARE(favourites->table()->numberOfRowsInSection(0), 12);
        // Stored within the same instant, the new ones come in any order, all before the older ones.
        QStringList listed = mIDs(favourites->musicsArray());
        QCOMPARE(listed.mid(9), (QStringList{found.at(1)->mID(), found.at(0)->mID(), made.first()->mID()}));
        listed = listed.mid(0, 9);
        // These mIDs are equally long and rise with the index, so sorting them as text puts them
        // in the order in which they were made.
        listed.sort();
        QCOMPARE(listed, mIDs(made.mid(1)));

        m_finger->tap(page()->favoritesButton());
        QVERIFY(shows(Tab::Favourites));
        QVERIFY(favourites->table()->isVisible());
        const auto cellAt = [&](int row) {
            return qobject_cast<CTrackBrowseCell *>(favourites->table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
        };
        QCOMPARE(cellAt(0)->titleLabel()->text(), favourites->musicsArray().first()->title());

        // The removed track stands at row 9. Twelve rows become eleven, and the offset of two rows
        // has to stay, unlike after a search, which goes back to the top.
        favourites->table()->setContentOffset(QPoint(0, 2 * CTrackBrowseCell::kHeight));
        ZRDownloader::sharedDownloader().cancelDownloadingOrRemoveMusic(found.at(1));
        QCOMPARE(page()->favoritesButton()->currentTitle(), counter(11, QStringLiteral("Избранных")));
        QVERIFY(!mIDs(favourites->musicsArray()).contains(found.at(1)->mID()));
        QCOMPARE(favourites->musicsArray().size(), 11);
        QCOMPARE(favourites->table()->contentOffset(), QPoint(0, 2 * CTrackBrowseCell::kHeight));
    }

    // Saves four pictures of the page. The checks make sure that a picture could be written and
    // that the page was in the state meant for it.
    void renderTheTabs()
    {
        launch();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Browse-friends")));

        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() > 8);
        // Rows 1, 4 and 6 stay ordinary between these, so the picture of the results has both
        // kinds of row.
        for (int i : {0, 2, 3, 5, 7})
            QVERIFY(makeFavourite(found.at(i)));
        QTRY_VERIFY(settled());
        QVERIFY(letAnimationsRun());
        QVERIFY(shows(Tab::Search));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Browse-searchResults")));

        m_finger->tap(page()->favoritesButton());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Browse-favourites")));

        // Both requests running, their spinners grown over the tabs.
        for (const QString &route : {QStringLiteral("audio.search"), QStringLiteral("friends.get")})
            QVERIFY(m_standin.setFault(route, {{QStringLiteral("delayMs"), 1500}}));
        bool searched = false;
        bool loaded = false;
        // Asked of the service directly, because the search helper returns only when the answer
        // has come, and here both requests have to run at the same time.
        ZRService::sharedService().vkSearchString(kQuery, [&](const QList<CMusicPtr> &) { searched = true; }, [&] { searched = true; });
        ZRService::sharedService().vkLoadFriendsListWithSuccess([&] { loaded = true; }, [&] { loaded = true; });
        QTRY_VERIFY(UIAnimation::opacity(page()->searchResultsActivityIndicator()) == 1.0
                    && UIAnimation::scale(page()->searchResultsActivityIndicator()) == 1.0
                    && UIAnimation::opacity(page()->peopleActivityIndicator()) == 1.0
                    && UIAnimation::scale(page()->peopleActivityIndicator()) == 1.0);
        // The delay of 1500 ms has to outlast the growth of both spinners. If an answer had
        // already come, the picture would not show what its name says.
        QVERIFY(!searched && !loaded);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Browse-midRequest")));
        // The callbacks write to local variables, so the test must not return before both have
        // run.
        QTRY_VERIFY_WITH_TIMEOUT(searched && loaded, kWait);
    }
};

ZARNIK_WIDGET_TEST_MAIN(BrowsePageTest)
#include "tst_browsepage.moc"
