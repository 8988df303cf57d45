#include "AppWindow.h"
#include "AudioQueuePlayer.h"
#include "CTrackBrowseCell.h"
#include "CTracksListViewController.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ProgressView.h"
#include "ScreenHost.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "Theme.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRMusic.h"
#include "ZRPlayer.h"
#include "ZRPlaylist.h"
#include "ZRService.h"
#include "ZRUser.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

namespace {

// Upper bound in milliseconds for the polling waits. They end as soon as their condition holds, so
// a large value costs time only when something fails.
constexpr int kWait = test::StandInSession::kWaitMs;

// Two artists of the stand-in's catalogue with no track in common.
const QString kQuery = QStringLiteral("Полярный Трамвай");
// The downloads test checks that these results contain neither track it is downloading. If one
// were there, a progress band in the new list would be correct and the test would prove nothing.
const QString kOtherQuery = QStringLiteral("Umbrella Weather");

// Gives a second record of the same track: the mID is equal but the pointer differs. The argument
// is dereferenced, so it must not be null.
CMusicPtr copyOf(const CMusicPtr &music)
{
    return std::make_shared<CMusic>(*music);
}

} // namespace

// The track list and its rows, driven by the mouse in a shown window, over the real player and
// downloader against the local stand-in of VK.
class TracksListTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    // Started once for the whole class, while the three members below are rebuilt for every test.
    // Tests that count requests therefore take a starting count or clear the record first.
    test::StandInSession m_standin;
    // The root, window and finger depend on each other in this order, and cleanup releases them in
    // reverse. The optional lets init build a new root for each test.
    std::optional<test::Root> m_root;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;

    // Turns a callback request into a plain call by running the event loop until either callback
    // fires. Failure and timeout both return an empty list, so a caller that needs tracks must
    // check the size itself.
    QList<CMusicPtr> awaitList(const std::function<void(ZRService::VKMusicsSuccess, ZRService::VKFailure)> &request)
    {
        QList<CMusicPtr> result;
        bool done = false;
        // The comma expression stores the tracks before raising the flag. A failure raises the
        // flag alone, so it ends the wait early with an empty result and no warning.
        request([&](const QList<CMusicPtr> &musics) { result = musics, done = true; }, [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            qWarning("no answer from the stand-in");
        return result;
    }
    QList<CMusicPtr> search(const QString &query)
    {
        return awaitList([&](ZRService::VKMusicsSuccess s, ZRService::VKFailure f) { ZRService::sharedService().vkSearchString(query, s, f); });
    }
    // With no uid the tests get the signed-in user's own audio, with a uid that friend's.
    QList<CMusicPtr> audioOf(const std::optional<QString> &uid)
    {
        return awaitList(
            [&](ZRService::VKMusicsSuccess s, ZRService::VKFailure f) { ZRService::sharedService().vkLoadMusicForFriendWithUID(uid, s, f); });
    }

    // The favourites as the browse page lists them: the downloads playlist, newest first, as new records.
    static QList<CMusicPtr> favourites()
    {
        const auto playlist = ManagedObjectContext::defaultContext()->findFirst<ZRPlaylist>(
            ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
        // No downloads playlist counts as no favourites, not as an error.
        if (!playlist)
            return {};
        QList<std::shared_ptr<ZRMusic>> stored = playlist->musicsForPlaylist();
        // Later updatedAt goes first, and equal times keep the playlist's order. For example,
        // times 5, 9, 5 become 9, 5, 5 with the two fives in their old order.
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto &a, const auto &b) { return a->updatedAt() > b->updatedAt(); });
        QList<CMusicPtr> result;
        for (const auto &music : std::as_const(stored))
            result.append(music->cMusic());
        return result;
    }

    // Asks for the download and runs the event loop until the track counts as downloaded,
    // returning false on timeout. Notifications are delivered during the wait, so a list set up by
    // keepRefreshed is up to date afterwards. Also used to wait for a download that a swipe has
    // already asked for.
    static bool makeFavourite(const CMusicPtr &music)
    {
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        downloader.downloadMusic(music);
        return QTest::qWaitFor(
            [&] { return downloader.getMusicDownloadingStateForMusic(music) == ZRMusicDownloadingStateDownloaded; }, kWait);
    }

    // The favourites list refreshed on every change of the downloads playlist, as the browse page keeps it.
    void keepRefreshed(const std::shared_ptr<CTracksListViewController> &list)
    {
        // The handler holds the list weakly, because a strong pointer inside it would keep the
        // list alive through its own registration. Once the list is gone the lock fails and
        // nothing happens.
        const std::weak_ptr<CTracksListViewController> weak = list;
        NotificationCenter::defaultCenter().addObserver(NTF_PLAYLISTS_UPDATED, list.get(), [weak](const Notification &) {
            if (const auto shown = weak.lock()) {
                shown->setMusicsArray(favourites());
                shown->table()->reloadSections(0);
            }
        });
    }

    // Builds a list without putting it in a window, which is enough for tests that only post
    // notifications. The favourites flag and the user are set before view() is called, and the
    // tracks come after it, once there is a view to take them. It doesn't call reloadData; that is
    // left to the caller.
    std::shared_ptr<CTracksListViewController> makeList(const QList<CMusicPtr> &musics, bool favoritesTable = false,
                                                        std::shared_ptr<ZRUser> user = {})
    {
        auto list = std::make_shared<CTracksListViewController>();
        list->setIsFavoritesTable(favoritesTable);
        list->setUser(std::move(user));
        list->view();
        list->setMusicsArray(musics);
        return list;
    }

    // Shows the list below the status bar, from its top.
    std::shared_ptr<CTracksListViewController> show(const QList<CMusicPtr> &musics, bool favoritesTable = false)
    {
        // The list is hosted before it is reloaded, so the rows are made for the table as it
        // stands in the window. The new root takes the place of any list shown earlier in the
        // test.
        auto list = makeList(musics, favoritesTable);
        m_window->setRootViewController(std::make_shared<test::ScreenHost>(list));
        list->reloadData();
        return list;
    }

    // Returns null for a row that is scrolled off the screen, which the downloads test relies on.
    // Cells carry a reuse identifier, so fetch the cell again after a scroll or reload instead of
    // keeping the pointer.
    static CTrackBrowseCell *cellAt(const std::shared_ptr<CTracksListViewController> &list, int row)
    {
        return qobject_cast<CTrackBrowseCell *>(list->table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
    }

    // Looks at visible rows only, so an empty result says nothing about rows scrolled out of view.
    static QList<int> rowsShowing(const std::shared_ptr<CTracksListViewController> &list,
                                  const std::function<bool(CTrackBrowseCell *)> &shows)
    {
        QList<int> rows;
        for (const IndexPath &indexPath : list->table()->indexPathsForVisibleRows()) {
            if (shows(cellAt(list, indexPath.row)))
                rows.append(indexPath.row);
        }
        return rows;
    }
    // isHidden reads the widget's own flag. isVisible would also be false whenever a parent is not
    // shown, and would mix up the two cases.
    static bool showsPlaying(CTrackBrowseCell *cell) { return !cell->playingLabel()->isHidden(); }
    static bool showsBand(CTrackBrowseCell *cell) { return !cell->progressView()->isHidden(); }

    // A horizontal drag across a fraction of the row's width (negative: to the left), or a vertical one.
    void swipe(CTrackBrowseCell *cell, double fraction, int dy = 0)
    {
        // The drag starts 20 pixels from the left edge at mid-height. On a row 320 wide, a
        // fraction of 0.41 gives 131.2, rounded to 131 pixels to the right, and -0.6 gives 192
        // pixels to the left, ending outside the row.
        const QPoint from(20, cell->height() / 2);
        m_finger->drag(cell, from, from + QPoint(int(std::lround(fraction * cell->width())), dy), 10);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers the pointer type with Qt's meta-type system, which queued signal arguments
        // need.
        qRegisterMetaType<CMusicPtr>();
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    // The root comes first, then the sign-in, and only then the window. The finger is made once
    // the window is exposed, since input needs a window that is really on screen.
    void init()
    {
        m_root.emplace();
        m_standin.signIn();
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    // Also runs after a test that failed halfway, so it can't assume that playback, downloads or
    // faults were put right. Work is stopped first, then waited out, and only then are the objects
    // destroyed.
    void cleanup()
    {
        ZRPlayer::sharedPlayer().stop();
        ZRDownloader::sharedDownloader().cancelAllCurrentDownloadings();
        // A failed test may have left streams trickling or stalled. Clearing that before the wait
        // below lets open requests finish at normal speed.
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // The finger was given a plain pointer to the window, so it goes before the window, and
        // the root goes last.
        m_finger.reset();
        m_window.reset();
        m_root.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    void anEmptyListHidesItsTable()
    {
        const auto list = show({});
        QVERIFY(list->table()->isHidden());

        const QList<CMusicPtr> found = search(kQuery);
        // The tests index into these results, up to row 8 in the rendering test, so a shorter
        // answer has to fail here and not at the access.
        QVERIFY(found.size() >= 10);
        list->setMusicsArray(found);
        list->reloadData();
        QVERIFY(list->table()->isVisible());
        QCOMPARE(list->table()->numberOfRowsInSection(0), found.size());
        QCOMPARE(cellAt(list, 0)->titleLabel()->text(), found.first()->title());
        QCOMPARE(cellAt(list, 0)->artistLabel()->text(), found.first()->artist());
        QCOMPARE(cellAt(list, 0)->durationLabel()->text(), CMusic::durationStringFromSeconds(found.first()->duration()));
        QCOMPARE(cellAt(list, 0)->reuseIdentifier(), QStringLiteral("CTrackBrowseCellID"));

        // A reload shows the list from its top again; a failed search empties it.
        list->table()->setContentOffset(QPoint(0, 300));
        list->reloadData();
        // The top lies at minus the inset, not at zero: with a top inset of 64 the offset is -64.
        QCOMPARE(list->table()->contentOffset(), QPoint(0, -list->table()->contentInset().top()));
        list->setMusicsArray({});
        list->reloadData();
        QVERIFY(list->table()->isHidden());
    }

    // The rows close in on the trigger distance from both sides, 39 and 41 percent. "called" says
    // whether the downloader should hear of the swipe, "slidOut" whether the row should already
    // have left the screen when it does.
    void swipes_data()
    {
        QTest::addColumn<bool>("favoritesTable");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("called");
        QTest::addColumn<bool>("slidOut");

        QTest::newRow("search: 39 % springs back") << false << false << 0.39 << 0 << false << false;
        QTest::newRow("search: 41 % adds") << false << false << 0.41 << 0 << true << false;
        QTest::newRow("search: 41 % on a favourite takes it out") << false << true << 0.41 << 0 << true << false;
        QTest::newRow("favourites: 39 % springs back") << true << true << 0.39 << 0 << false << false;
        QTest::newRow("favourites: 41 % slides out and takes it out") << true << true << 0.41 << 0 << true << true;
        QTest::newRow("search: to the left") << false << false << -0.6 << 0 << false << false;
        QTest::newRow("favourites: to the left") << true << true << -0.6 << 0 << false << false;
        // On a row 320 wide this is 16 pixels sideways and 160 up, so the vertical part must win
        // and scroll the table.
        QTest::newRow("search: up, a scroll") << false << false << 0.05 << -160 << false << false;
    }

    // Runs one swipe per data row and compares the downloader's state, the row's offset at the
    // moment of the callback, and the list afterwards. A favourite is made before the observers
    // are registered, so its own notifications are not counted.
    void swipes()
    {
        QFETCH(bool, favoritesTable);
        QFETCH(bool, favourite);
        QFETCH(double, fraction);
        QFETCH(int, dy);
        QFETCH(bool, called);
        QFETCH(bool, slidOut);

        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() >= 10);
        const CMusicPtr track = found.at(1);
        if (favourite)
            QVERIFY(makeFavourite(track));
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        const ZRMusicDownloadingState before = downloader.getMusicDownloadingStateForMusic(track);

        // How far the row's content stood when the downloader heard of the swipe.
        QList<int> offsetsWhenTold;
        CTrackBrowseCell *swiped = nullptr;
        QObject observer; // gone before what it writes to
        // Whichever the downloader posts first; the list reloads on either.
        for (const QString &name : {NTF_DOWNLOADER_UPDATED, NTF_PLAYLISTS_UPDATED}) {
            // A notification that arrives before the cell is known is recorded as -1. That value
            // makes both kinds of check below fail, so an early notification can't pass for the
            // swipe's.
            NotificationCenter::defaultCenter().addObserver(name, &observer, [&](const Notification &) {
                offsetsWhenTold.append(swiped ? swiped->swipeOffset() : -1);
            });
        }

        const auto list = show(favoritesTable ? favourites() : found, favoritesTable);
        if (favoritesTable)
            keepRefreshed(list);
        // Searches by mID because a favourites list holds new records of the track. As the only
        // favourite it is at row 0, and in the search list at row 1. If it is not found, the
        // result equals the size, which the next check catches.
        const int row = int(std::find_if(list->musicsArray().cbegin(), list->musicsArray().cend(),
                                         [&](const CMusicPtr &m) { return m->mID() == track->mID(); })
                            - list->musicsArray().cbegin());
        QVERIFY(row < list->musicsArray().size());
        swiped = cellAt(list, row);
        QVERIFY(swiped);
        // The colour follows the track's state and the mode follows the kind of list: a favourite
        // in search results shows the remove colour but still springs back.
        QCOMPARE(swiped->firstStateColor(), favourite ? Theme::remove() : Theme::accent());
        QCOMPARE(swiped->mode(), favoritesTable ? SwipeTableViewCell::ModeSlideOut : SwipeTableViewCell::ModeSpringBack);
        const int offsetBefore = list->table()->contentOffset().y();

        swipe(swiped, fraction, dy);
        if (!called) {
            QTRY_COMPARE(swiped->swipeOffset(), 0);
            // That nothing happens can't be polled for, so the test waits out the whole
            // spring-back and a margin before checking that no callback came.
            QTest::qWait(SwipeTableViewCell::kSpringBackMs + 100); // a callback would have come by now
            QVERIFY(offsetsWhenTold.isEmpty());
            QCOMPARE(downloader.getMusicDownloadingStateForMusic(track), before);
            QVERIFY(list->table()->indexPathForSelectedRow() == std::nullopt); // a swipe never selects
            // A finger moving up scrolls the content forward, so the offset must have grown.
            if (dy != 0)
                QVERIFY(list->table()->contentOffset().y() > offsetBefore);
            return;
        }
        QTRY_VERIFY(!offsetsWhenTold.isEmpty());
        // In favourites the row must have slid out by its full width before the downloader is
        // told. In search results it must be back at 0 by then.
        QCOMPARE(offsetsWhenTold.first(), slidOut ? swiped->width() : 0);
        QVERIFY(list->table()->indexPathForSelectedRow() == std::nullopt);
        if (!favourite) {
            // The download may be waiting, running or already finished here, so any state but none
            // is accepted.
            QVERIFY(downloader.getMusicDownloadingStateForMusic(track) != ZRMusicDownloadingStateNone);
            QVERIFY(makeFavourite(track)); // the download it asked for ends
            // Fetched again because the notifications of the download may have reloaded the row.
            CTrackBrowseCell *cell = cellAt(list, row);
            QVERIFY(!cell->downloadedView()->isHidden());
            QCOMPARE(cell->firstStateColor(), Theme::remove());
            return;
        }
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(track), ZRMusicDownloadingStateNone);
        if (favoritesTable) {
            // The refreshed favourites no longer have the row.
            QVERIFY(std::none_of(list->musicsArray().cbegin(), list->musicsArray().cend(),
                                 [&](const CMusicPtr &m) { return m->mID() == track->mID(); }));
            QVERIFY(list->table()->isHidden()); // it was the only favourite
        } else {
            // Still listed, now offering the orange star, with no marks.
            CTrackBrowseCell *cell = cellAt(list, row);
            QCOMPARE(cell->firstStateColor(), Theme::accent());
            QCOMPARE(cell->swipeOffset(), 0);
            QVERIFY(cell->downloadedView()->isHidden());
            QVERIFY(cell->downloadingView()->isHidden());
            QVERIFY(!showsBand(cell));
        }
    }

    // Checks that a tap on the playing track does nothing when the list holds the very records of
    // the queue, and starts the new list when it holds other records of the same tracks.
    void aTapPlaysTheListUnlessItPlaysFromItAlready()
    {
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() >= 10);
        auto list = show(found);
        QVERIFY(rowsShowing(list, showsPlaying).isEmpty()); // nothing plays yet

        m_finger->tap(cellAt(list, 2));
        // Compares pointers, so the player must hold the list's own records and not merely equal
        // ones.
        QVERIFY(player.currentPlayingMusic() == found.at(2));
        QVERIFY(player.currentPlayingMusicsArray() == found);
        QCOMPARE(rowsShowing(list, showsPlaying), QList<int>{2});
        QVERIFY(!list->table()->indexPathForSelectedRow().has_value()); // deselected at once, fading
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
        // Lets playback get clearly past the start, so that a restart would show up as a drop in
        // the position read below.
        QTRY_VERIFY_WITH_TIMEOUT(player.player()->currentPlaybackTime() > 0.3, kWait);

        // The playing track again, in the list its queue came from: nothing changes.
        const qsizetype streams = m_standin.recorded(QStringLiteral("stream")).size();
        int stateChanges = 0;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(NTF_PLAYER_STATE_CHANGED, &observer,
                                                        [&](const Notification &) { ++stateChanges; });
        const double position = player.player()->currentPlaybackTime();
        m_finger->tap(cellAt(list, 2));
        QCOMPARE(stateChanges, 0);
        QVERIFY(player.currentPlayingMusic() == found.at(2));
        // Gives a delayed restart time to show itself before the position and the stream count are
        // checked.
        QTest::qWait(300);
        QVERIFY(player.player()->currentPlaybackTime() >= position);
        QCOMPARE(m_standin.recorded(QStringLiteral("stream")).size(), streams);

        // The same tracks found again are other records: the tap plays the new list from the row.
        const QList<CMusicPtr> again = search(kQuery);
        QCOMPARE(again.size(), found.size());
        QCOMPARE(again.at(2)->mID(), found.at(2)->mID());
        list = show(again);
        QCOMPARE(rowsShowing(list, showsPlaying), QList<int>{2}); // by mID
        m_finger->tap(cellAt(list, 2));
        QVERIFY(player.currentPlayingMusic() == again.at(2));
        QVERIFY(player.currentPlayingMusicsArray() == again);
        // A new stream request shows that the audio was asked for again and not just carried on.
        QTRY_VERIFY_WITH_TIMEOUT(m_standin.recorded(QStringLiteral("stream")).size() > streams, kWait);
    }

    void aRefreshedFavouritesListPlaysAgainFromTheRow()
    {
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> found = search(kQuery);
        for (int i = 0; i < 3; ++i)
            QVERIFY(makeFavourite(found.at(i)));
        // Favourites were made in the order 0, 1, 2 and are listed newest first as 2, 1, 0, so row
        // 1 is found.at(1).
        const auto list = show(favourites(), true);
        keepRefreshed(list);
        m_finger->tap(cellAt(list, 1));
        const QList<CMusicPtr> firstQueue = player.currentPlayingMusicsArray();
        QVERIFY(firstQueue == list->musicsArray());

        // Another favourite refreshes the list with new records of the same tracks.
        QVERIFY(makeFavourite(found.at(3)));
        // The refresh ran while makeFavourite was waiting. The list is now 3, 2, 1, 0, which puts
        // the track that plays at row 2.
        QCOMPARE(list->musicsArray().size(), 4);
        const int row = 2; // the one played, moved down by the newest
        QCOMPARE(list->musicsArray().at(row)->mID(), firstQueue.at(1)->mID());
        QCOMPARE(rowsShowing(list, showsPlaying), QList<int>{row});
        m_finger->tap(cellAt(list, row));
        // The marked row plays the same track but belongs to a list of new records, so the tap
        // must replace the queue instead of being ignored.
        QVERIFY(player.currentPlayingMusicsArray() == list->musicsArray());
        QVERIFY(player.currentPlayingMusic() == list->musicsArray().at(row));
    }

    void downloadsShowTheirMarksAndTheBand()
    {
        // Slow streams, so that a download is watched as it runs.
        QVERIFY(m_standin.setFault(QStringLiteral("stream"),
                                   QJsonObject{{QStringLiteral("mode"), QStringLiteral("trickle")},
                                               {QStringLiteral("trickleBytes"), 2048},
                                               {QStringLiteral("trickleMs"), 60}}));
        const QList<CMusicPtr> found = audioOf(std::nullopt); // longer than the screen
        QVERIFY(found.size() > 14);
        // The downloading track is listed twice: rows 0 and 2, as two records.
        QList<CMusicPtr> musics = found;
        // The order becomes 0, 1, copy of 0, 2, 3, which moves found.at(3) down to row 4.
        musics.insert(2, copyOf(found.at(0)));
        const CMusicPtr downloading = found.at(0);
        const CMusicPtr waiting = found.at(3); // row 4
        const auto list = show(musics);

        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        // The first download runs and the second waits behind it. Both show a band, but only the
        // rows of the running one belong in downloadingIndexPathsArray.
        downloader.downloadMusic(downloading);
        downloader.downloadMusic(waiting);
        QCOMPARE(list->downloadingIndexPathsArray(),
                 (QList<IndexPath>{IndexPath::indexPathForRow(0, 0), IndexPath::indexPathForRow(2, 0)}));
        QCOMPARE(rowsShowing(list, showsBand), (QList<int>{0, 2, 4}));
        QCOMPARE(rowsShowing(list, [](CTrackBrowseCell *c) { return !c->downloadingView()->isHidden(); }),
                 (QList<int>{0, 2, 4}));
        QCOMPARE(cellAt(list, 4)->progressView()->progress(), 0.0f);

        // Both rows of the running download follow its progress; the waiting one stays empty.
        QTRY_VERIFY_WITH_TIMEOUT(cellAt(list, 0)->progressView()->progress() > 0.1f, kWait);
        // Both values are read without running the event loop between them, so no progress step
        // can come in between and make them differ.
        QCOMPARE(cellAt(list, 2)->progressView()->progress(), cellAt(list, 0)->progressView()->progress());
        QCOMPARE(cellAt(list, 4)->progressView()->progress(), 0.0f);
        QVERIFY(rowsShowing(list, showsPlaying).isEmpty());

        // Scrolled away while it runs and back: the row shows the progress of now.
        const float away = downloader.currentDownloadingProgress();
        // Eight rows down, row 0 has no cell any more, so progress can't be written to it and has
        // to be fetched when it returns.
        list->table()->setContentOffset(QPoint(0, 8 * CTrackBrowseCell::kHeight));
        QVERIFY(!cellAt(list, 0));
        // Waits for a clear gain, so that a row coming back with its old value would fail the
        // comparison below.
        QTRY_VERIFY_WITH_TIMEOUT(downloader.currentDownloadingProgress() > away + 0.1f, kWait);
        list->table()->setContentOffset(QPoint(0, 0));
        // No events run between scrolling back and this check, so the value must have been set
        // when the row was made again, not by a later notification.
        QCOMPARE(cellAt(list, 0)->progressView()->progress(), downloader.currentDownloadingProgress());

        // A new search while it runs: no row of the new list shows a band, however many chunks come.
        const QList<CMusicPtr> other = search(kOtherQuery);
        QVERIFY(other.size() > 4);
        QVERIFY(std::none_of(other.cbegin(), other.cend(), [&](const CMusicPtr &m) { return m->mID() == downloading->mID(); }));
        QVERIFY(std::none_of(other.cbegin(), other.cend(), [&](const CMusicPtr &m) { return m->mID() == waiting->mID(); }));
        // Counts progress notifications from here on. Without proof that some arrived after the
        // swap, the absence of bands would mean nothing.
        int chunks = 0;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(NTF_DOWNLOADER_PROGRESS_UPDATED, &observer,
                                                        [&](const Notification &) { ++chunks; });
        list->setMusicsArray(other);
        list->reloadData();
        QVERIFY(list->downloadingIndexPathsArray().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(chunks >= 3, kWait);
        QCoreApplication::processEvents(); // the queued updates
        QVERIFY(rowsShowing(list, showsBand).isEmpty());
    }

    // Four lists are kept alive without a window: the user's own, a friend's, search results and
    // favourites. One notification is posted, and just the first may react.
    void onlyTheSignedInUsersListReloadsItsAudio()
    {
        bool loaded = false;
        // The user records looked up below, both the signed-in user and the friends, are read
        // after this request has finished.
        ZRService::sharedService().vkLoadFriendsListWithSuccess([&] { loaded = true; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(loaded, kWait);
        ManagedObjectContext *context = ManagedObjectContext::defaultContext();
        const auto me = context->findFirst<ZRUser>(ZRUserAttributes::isMe, true);
        const auto friends = context->findAll<ZRUser>(ZRUserAttributes::isMe, false);
        QVERIFY(me && !friends.isEmpty());
        const auto friendWithAudio = *std::find_if(friends.cbegin(), friends.cend(),
                                                   [&](const auto &user) { return !audioOf(user->uid()).isEmpty(); });

        const auto mine = makeList(audioOf(std::nullopt), false, me);
        const auto theirs = makeList(audioOf(friendWithAudio->uid()), false, friendWithAudio);
        const auto results = makeList(search(kQuery));
        const auto favouritesList = makeList(favourites(), true);
        // These copies keep the old records alive, so a reload is seen as different pointers even
        // when the tracks are the same.
        const QList<CMusicPtr> mineBefore = mine->musicsArray();
        const QList<CMusicPtr> theirsBefore = theirs->musicsArray();
        const QList<CMusicPtr> resultsBefore = results->musicsArray();
        QVERIFY(!mineBefore.isEmpty());

        // Building the lists has already asked for audio, so the record is emptied to count just
        // what the notification causes.
        QVERIFY(m_standin.clearRecorded());
        NotificationCenter::defaultCenter().post(NTF_MY_MUSICS_UPDATED);
        QTRY_VERIFY_WITH_TIMEOUT(mine->musicsArray() != mineBefore, kWait); // new records
        QCOMPARE(mine->musicsArray().size(), mineBefore.size());
        // Waits until no request is open, so a second one from another list would be recorded
        // before the count is read.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        const QJsonArray asked = m_standin.recorded(QStringLiteral("audio.get"));
        QCOMPARE(asked.size(), 1);
        QVERIFY(theirs->musicsArray() == theirsBefore);
        QVERIFY(results->musicsArray() == resultsBefore);
        QVERIFY(favouritesList->musicsArray().isEmpty());
    }

    // Follows a list through being pushed, tapped back and released, and checks that its last
    // owner lets go and that queued or later notifications find nothing to act on.
    void aListOffTheStackHearsNothingMore()
    {
        bool loaded = false;
        ZRService::sharedService().vkLoadFriendsListWithSuccess([&] { loaded = true; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(loaded, kWait);
        const auto me = ManagedObjectContext::defaultContext()->findFirst<ZRUser>(ZRUserAttributes::isMe, true);
        const QList<CMusicPtr> audio = audioOf(std::nullopt);

        // A plain controller at the bottom gives the back button somewhere to return to.
        auto stack = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        m_window->setRootViewController(std::make_shared<test::ScreenHost>(stack));
        auto list = makeList(audio, false, me);
        stack->pushViewController(list, false);
        list->reloadData();
        QVERIFY(list->headerView()->isVisible());
        QCOMPARE(list->view()->findChild<ElidedLabel *>(QStringLiteral("titleLabel"))->text(),
                 me->firstName() + u' ' + me->secondName());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-ownAudio")));

        // Back: the stack lets the list go once it has slid away.
        const std::weak_ptr<CTracksListViewController> weak = list;
        auto *back = list->view()->findChild<QPushButton *>(QStringLiteral("backButton"));
        m_finger->tap(back);
        // The stack drops the list at once, while its view keeps a parent until the slide has
        // ended. These are separate checks for that reason.
        QCOMPARE(stack->viewControllers().size(), 1);
        QVERIFY(!list->navigationController());
        QTRY_VERIFY(!list->view()->parentWidget()); // slid away

        // Progress reported while it goes is queued for it and must not reach it once it is gone.
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // Taken while the list is still alive, so its own registration is part of the count.
        const int observers = center.observerCount(NTF_DOWNLOADER_PROGRESS_UPDATED);
        for (int i = 1; i <= 3; ++i)
            center.post(NTF_DOWNLOADER_PROGRESS_UPDATED, {{QStringLiteral("music"), QVariant::fromValue(audio.first())},
                                                          {QStringLiteral("progress"), 0.25f * float(i)}});
        // Released before the event loop runs again, so updates queued by the three posts are
        // still pending. Expiry of the weak pointer shows that this was the last owner.
        list.reset();
        QVERIFY(weak.expired());
        QCOMPARE(center.observerCount(NTF_DOWNLOADER_PROGRESS_UPDATED), observers - 1);
        // Delivers what was queued for the list that has just been destroyed.
        QCoreApplication::processEvents();
        center.post(NTF_DOWNLOADER_PROGRESS_UPDATED, {{QStringLiteral("progress"), 0.9f}});
        // While it lived, this list of the signed-in user would have answered with a request. The
        // wait below lets any network activity end within the test.
        center.post(NTF_MY_MUSICS_UPDATED);
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
    }

    // Takes a picture of the list in its various states. The favourites 1, 4, 5, 8 don't overlap
    // with the playing row 0, the swiped row 2, the downloads 3 and 6 or the pressed row 7.
    void renderTheListsStates()
    {
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() >= 10);
        for (int i : {1, 4, 5, 8})
            QVERIFY(makeFavourite(found.at(i)));

        auto list = show(favourites(), true);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-favourites")));

        list = show(found);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-search")));

        // Mid-swipe, past the first state.
        CTrackBrowseCell *cell = cellAt(list, 2);
        const QPoint from(20, cell->height() / 2);
        m_finger->press(cell, from);
        m_finger->moveInSteps(cell, from, from + QPoint(cell->width() / 2, 0));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-swiping")));
        // Moves back without lifting the finger, to 40 pixels from the start. On a row 320 wide
        // that is 12.5 percent, below the trigger distance, so the release springs back.
        m_finger->moveInSteps(cell, from + QPoint(cell->width() / 2, 0), from + QPoint(40, 0));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-swipingIdle")));
        m_finger->release(cell, from + QPoint(40, 0));
        QTRY_COMPARE(cell->swipeOffset(), 0);

        // Playing, with a download running and one waiting.
        m_finger->tap(cellAt(list, 0));
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
        // Set once playback has begun, so that the fault is there for the downloads' streams. A
        // stalled body holds the progress still for the picture.
        QVERIFY(m_standin.setFault(QStringLiteral("stream"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("stallMidBody")},
                                                                         {QStringLiteral("truncateAfter"), 40000}}));
        ZRDownloader::sharedDownloader().downloadMusic(found.at(3));
        ZRDownloader::sharedDownloader().downloadMusic(found.at(6));
        QTRY_VERIFY_WITH_TIMEOUT(cellAt(list, 3)->progressView()->progress() > 0.2f, kWait);
        QTest::qWait(ProgressView::kAnimationMs); // the deselection fades
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-playingAndDownloading")));

        // Pressed.
        m_finger->press(cellAt(list, 7), QPoint(100, 20));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("TracksList-pressed")));
        m_finger->release(cellAt(list, 7), QPoint(100, 20));
    }
};

// The moc include after it is needed because a class with Q_OBJECT is defined in a .cpp and not in
// a header.
ZARNIK_WIDGET_TEST_MAIN(TracksListTest)
#include "tst_trackslist.moc"


