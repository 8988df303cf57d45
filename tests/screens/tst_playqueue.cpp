#include "AppWindow.h"
#include "CPlaylistViewController.h"
#include "CRootViewController.h"
#include "CTrackPlaylistCell.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// The upper bound in milliseconds for the waits on network, playback and transitions. A wait ends
// as soon as its condition holds; the QTRY_VERIFY calls without it use Qt's own default of five
// seconds.
constexpr int kWait = test::StandInSession::kWaitMs;
const QString kQuery = QStringLiteral("Полярный Трамвай");

// The names for which an open queue screen holds exactly one observer. The presentation test
// counts on that, so a name the screen starts or stops observing has to change here too.
const QStringList kObserved{NTF_PLAYER_STATE_CHANGED, NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_COVER_DID_FIND,
                            NTF_MUSIC_COVER_DID_NOT_FIND, NTF_DOWNLOADER_UPDATED};

// Gives a second record with the same mID at another address. It tells apart code that matches
// tracks by mID from code that compares the record itself.
CMusicPtr copyOf(const CMusicPtr &music)
{
    return std::make_shared<CMusic>(*music);
}

// At 80 by 80 it cannot be mistaken for a served cover, which the tests recognise by its size of
// 300 by 300.
QImage solid(const QColor &color)
{
    // QImage's comparison takes the pixel format into account, so the format is part of what the
    // cover checks expect.
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Takes the name from the screen's own constant, so that a changed placeholder needs no change
// here, and converts it to a QImage for comparison with the header's picture.
QImage placeholder()
{
    return imageNamed(CPlaylistViewController::kPlaceholderName).toImage();
}

// Builds the userInfo of a cover notification. The shared pointer goes in as it is, so an observer
// receives the very record and not a copy; an empty address leaves its key out instead of adding
// an empty string.
QVariantMap about(const CMusicPtr &music, const QString &coverURLString = {})
{
    QVariantMap userInfo{{QStringLiteral("music"), QVariant::fromValue(music)}};
    if (!coverURLString.isEmpty())
        userInfo.insert(QStringLiteral("coverImageURLString"), coverURLString);
    return userInfo;
}

} // namespace

// The play queue presented by the root screen in a shown window, over the real player, downloader
// and image loader against the local stand-in of VK and Last.fm.
class PlayQueueTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    // Started once and kept for the whole run, so a fault outlives the test that set it unless
    // cleanup() clears it.
    test::StandInSession m_standin;
    // The image loader is built on this object's HTTP client, so it is made before m_images and
    // reset after it.
    std::optional<test::Root> m_app;
    // A new directory for each test: a cover cached on disk by one test would otherwise answer the
    // next one's load without a request.
    std::unique_ptr<QTemporaryDir> m_imageCache;
    std::optional<Installed<ImageLoader>> m_images;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;
    // Set to zero in init() and raised by its observer. Tests wait for it to pass zero before they
    // touch a cover, so that the track's own lookup can no longer interfere.
    int m_coversNotFound = 0;
    QString m_lookedUp; // the mID of the last track whose cover lookup started

    // Turns a callback request into a plain call by running the event loop until either callback
    // sets done. A failure and a timeout both give an empty list, but only the timeout warns, so
    // callers check the size or index into what they expect.
    QList<CMusicPtr> awaitList(const std::function<void(ZRService::VKMusicsSuccess, ZRService::VKFailure)> &request)
    {
        QList<CMusicPtr> result;
        bool done = false;
        request([&](const QList<CMusicPtr> &musics) { result = musics, done = true; }, [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            qWarning("no answer from the stand-in");
        return result;
    }
    QList<CMusicPtr> search(const QString &query)
    {
        return awaitList(
            [&](ZRService::VKMusicsSuccess s, ZRService::VKFailure f) { ZRService::sharedService().vkSearchString(query, s, f); });
    }
    // Used where the list must be long enough to scroll; the tests that call it require more than
    // 20 tracks.
    QList<CMusicPtr> myAudio()
    {
        return awaitList([&](ZRService::VKMusicsSuccess s, ZRService::VKFailure f) {
            ZRService::sharedService().vkLoadMusicForFriendWithUID(std::nullopt, s, f);
        });
    }
    // mid() accepts a shorter list, so a poor answer only warns here and shows up later, in a size
    // check or at an index that does not exist.
    QList<CMusicPtr> twelve()
    {
        QList<CMusicPtr> found = search(kQuery);
        if (found.size() < 12)
            qWarning("the stand-in has fewer than 12 tracks for the query");
        return found.mid(0, 12);
    }

    // Plays the queue from the row and waits until the player has taken the track up, which it
    // announces by starting the track's lookups.
    bool play(const QList<CMusicPtr> &queue, int index)
    {
        // Cleared before playing, or the mID left by an earlier play of the same track would end
        // the wait at once.
        m_lookedUp.clear();
        ZRPlayer::sharedPlayer().playMusicsArray(queue, index);
        // The lookup is matched by mID but the current track by pointer: the player has to hold
        // the queue's own record, not an equal one.
        return QTest::qWaitFor([&] { return m_lookedUp == queue.at(index)->mID(); }, kWait)
               && ZRPlayer::sharedPlayer().currentPlayingMusic() == queue.at(index);
    }

    // No cover is found for any track, so that the lookups of the tracks played leave the header alone.
    bool findNoCovers()
    {
        // Has to be set before play(), since the lookup starts as the track is taken up. The
        // failed search ends in the not-found notification that m_coversNotFound counts.
        return m_standin.setFault(QStringLiteral("track.search"), QJsonObject{{QStringLiteral("status"), 500}});
    }
    // The key becomes the file name, and coverRequests() later finds it in the request path.
    // Different keys let a test tell its loads apart.
    QString coverAddress(const char *key = "0123456789abcdef") const
    {
        return m_standin.base() + QStringLiteral("/images/lastfm/300x300/") + QLatin1String(key) + QStringLiteral(".png");
    }

    // Counts requests whose path contains the key, whoever sent them. The player page under the
    // root can ask for the same cover, so the callers allow for one more.
    int coverRequests(const char *key) const
    {
        int count = 0;
        for (const QJsonValue &request : m_standin.recorded(QStringLiteral("cover")))
            count += request.toObject().value(u"path"_s).toString().contains(QLatin1String(key)) ? 1 : 0;
        return count;
    }

    // Null when nothing is presented or when another kind of screen is. The raw pointer owns
    // nothing and dies with the screen after its dismissal, which is why the test of repeated
    // presentations keeps a QPointer.
    CPlaylistViewController *presented() const
    {
        return dynamic_cast<CPlaylistViewController *>(m_root->presentedViewController().get());
    }
    // Through the root, as the player page asks for it; returns once it has slid in.
    CPlaylistViewController *openQueue()
    {
        m_root->presentPlaylistViewController();
        // The screen counts as presented from the start of the slide, so the end of the transition
        // has to be waited for as well.
        if (!QTest::qWaitFor([&] { return presented() && !m_root->isInTransition(); }, kWait))
            return nullptr;
        return presented();
    }
    // Closes by the Done button, as a user would, and returns once the slide is over. The screen
    // may be destroyed by then, so the pointer passed in must not be used afterwards.
    bool closeQueue(CPlaylistViewController *queue)
    {
        m_finger->tap(queue->view()->findChild<QPushButton *>(QStringLiteral("doneButton")));
        return QTest::qWaitFor([&] { return !m_root->presentedViewController() && !m_root->isInTransition(); }, kWait);
    }

    // Callers use the result unchecked, so the row has to be one that is on screen now; the queue
    // has the single section 0.
    static CTrackPlaylistCell *cellAt(CPlaylistViewController *queue, int row)
    {
        return qobject_cast<CTrackPlaylistCell *>(queue->table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
    }
    // Takes the label or view to test as a pointer to a member function, so one loop serves both
    // the playing and the downloaded mark. A marked row that is scrolled out of view is not
    // reported.
    static QList<int> rowsShowing(CPlaylistViewController *queue, QLabel *(CTrackPlaylistCell::*mark)() const)
    {
        QList<int> rows;
        for (const IndexPath &indexPath : queue->table()->indexPathsForVisibleRows()) {
            // isHidden() asks about the mark's own flag and not about its parents, so the answer
            // holds while the screen is still sliding or fading.
            if (!(cellAt(queue, indexPath.row)->*mark)()->isHidden())
                rows.append(indexPath.row);
        }
        return rows;
    }
    // The header and the separator have opposite opacities. The comparison is exact, so in the
    // middle of a fade the answer is false for both values of shown, and a wait on it ends only
    // when the fade has finished.
    static bool headerShown(CPlaylistViewController *queue, bool shown)
    {
        return UIAnimation::opacity(queue->currentPlayingInfoContainerView()) == (shown ? 1.0 : 0.0)
               && UIAnimation::opacity(queue->navBarSeparatorImageView()) == (shown ? 0.0 : 1.0);
    }
    // The row stands at the top, under the top bar and the header, as far as the scroll range allows.
    static bool rowAtTop(CPlaylistViewController *queue, int row)
    {
        TableView *table = queue->table();
        // A row whose top is at 600 under an inset of 164 wants the offset 436. If the range ends
        // at 400 the row cannot get that high, and 400 is the right answer.
        const int wanted = table->rectForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)).top() - table->contentInset().top();
        return table->contentOffset().y() == std::min(wanted, table->maximumContentOffset());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CMusicPtr>();
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    // Builds from the bottom up: application, image loader, sign-in, window, root. The observers
    // are in place before the root exists, so no lookup goes unnoticed.
    void init()
    {
        m_app.emplace();
        m_imageCache = std::make_unique<QTemporaryDir>();
        ImageLoader::Options options;
        options.diskCacheDirectory = m_imageCache->filePath(QStringLiteral("images"));
        m_images.emplace(m_app->httpClient(), options);
        m_standin.signIn();
        // Stored before the root screen is made, so that it finds the flag already set.
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        m_coversNotFound = 0;
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.addObserver(NTF_MUSIC_COVER_DID_NOT_FIND, this, [this](const Notification &) { ++m_coversNotFound; });
        // The music is dereferenced unchecked, so a notification of this name must carry one;
        // those the tests post do, through about().
        center.addObserver(NTF_MUSIC_COVER_DID_START_FINDING, this, [this](const Notification &notification) {
            m_lookedUp = notification.userInfo.value(u"music"_s).value<CMusicPtr>()->mID();
        });
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->launchView()->parent(), kWait); // signed in
    }

    // Stops the sources of new requests first, lifts the delays, and then waits for the running
    // requests to end before anything they use is destroyed. The window goes before the root and
    // the loader before the application.
    void cleanup()
    {
        ZRPlayer::sharedPlayer().stop();
        ZRDownloader::sharedDownloader().cancelAllCurrentDownloadings();
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // The test object outlives the single tests, so observers left behind would add up and the
        // next test would count each missing cover twice.
        NotificationCenter::defaultCenter().removeObserver(this);
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_images.reset();
        m_imageCache.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    void aQueueOfTwelveShowsItsTracksNumberedInOrder()
    {
        const QList<CMusicPtr> queue = twelve();
        QCOMPARE(queue.size(), 12);
        QVERIFY(play(queue, 0));
        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        QCOMPARE(screen->table()->numberOfRowsInSection(0), 12);

        QStringList numbers;
        // Looks at the list from both ends. Together the two views have to cover all 12 rows, or
        // the comparison of the numbers fails.
        for (const int offset : {screen->table()->minimumContentOffset(), screen->table()->maximumContentOffset()}) {
            screen->table()->setContentOffset(QPoint(0, offset));
            for (const IndexPath &indexPath : screen->table()->indexPathsForVisibleRows()) {
                CTrackPlaylistCell *cell = cellAt(screen, indexPath.row);
                const CMusicPtr &music = queue.at(indexPath.row);
                // Rows seen from both ends are taken once. The order is that of first sight, so
                // the check also proves that numbers rise down the list.
                if (!numbers.contains(cell->rowNumberLabel()->text()))
                    numbers.append(cell->rowNumberLabel()->text());
                QCOMPARE(cell->titleLabel()->text(), music->title());
                QCOMPARE(cell->artistLabel()->text(), music->artist());
                QCOMPARE(cell->durationLabel()->text(), CMusic::durationStringFromSeconds(music->duration()));
                QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CTrackPlaylistCellID"));
            }
        }
        QCOMPARE(numbers, (QStringList{u"1."_s, u"2."_s, u"3."_s, u"4."_s, u"5."_s, u"6."_s, u"7."_s, u"8."_s,
                                       u"9."_s, u"10."_s, u"11."_s, u"12."_s}));
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::playingLabel), QList<int>{}); // row 0 is out of view now
        // Back to the top, where row 0 has a cell again and has to get its mark anew.
        screen->table()->setContentOffset(QPoint(0, screen->table()->minimumContentOffset()));
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::playingLabel), QList<int>{0});
    }

    // On appearing the header shows the current track with the current row on top, or, with no
    // track, gives way to the separator under the top bar; the player's later changes follow.
    void theHeaderFollowsTheCurrentTrack_data()
    {
        QTest::addColumn<int>("current"); // -1: the queue played and stopped
        QTest::newRow("no track") << -1;
        QTest::newRow("the first") << 0;
        QTest::newRow("in the middle") << 9;
        QTest::newRow("the last, as far as the list goes") << 100;
    }

    void theHeaderFollowsTheCurrentTrack()
    {
        QFETCH(int, current);
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const QList<CMusicPtr> queue = myAudio();
        QVERIFY(queue.size() > 20);
        // With 30 tracks 100 becomes 29, while 9 and -1 stay as they are. For -1 the next line
        // plays row 0, since the queue has to be played before it can be stopped.
        const int row = std::min(current, int(queue.size()) - 1);
        QVERIFY(play(queue, std::max(row, 0)));
        if (current < 0)
            player.stop();
        // Stopping drops the current track but keeps the queue, so the screen still has rows to
        // list when nothing plays.
        QVERIFY(player.currentPlayingMusicsArray() == queue);

        // Presented directly, because openQueue() would return only after the slide and the state
        // during it could not be checked.
        m_root->presentPlaylistViewController();
        CPlaylistViewController *screen = presented();
        QVERIFY(screen && m_root->isInTransition());
        // Scrolled and inset at once, while the screen still slides in.
        TableView *table = screen->table();
        // The top bar takes 64 points and the header another 100, so the rows start at 64 without
        // a track and at 164 with one.
        const int inset = current < 0 ? 64 : 164;
        QCOMPARE(table->contentInset(), QMargins(0, inset, 0, 0));
        QCOMPARE(table->scrollIndicatorInsets(), QMargins(0, inset, 0, 0));
        QVERIFY(current < 0 ? table->contentOffset().y() == -64 : rowAtTop(screen, row));
        QTRY_VERIFY(!m_root->isInTransition() && headerShown(screen, current >= 0));

        const CMusicPtr music = current < 0 ? nullptr : queue.at(row);
        QCOMPARE(screen->titleLabel()->text(), music ? music->title() : QString());
        QCOMPARE(screen->artistLabel()->text(), music ? music->artist() : QString());
        QCOMPARE(screen->durationLabel()->text(), music ? CMusic::durationStringFromSeconds(music->duration()) : u"0:00"_s);
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::playingLabel), music ? QList<int>{row} : QList<int>{});
        // Without a track the container is merely transparent: it is not hidden, so this holds in
        // both cases.
        QVERIFY(screen->currentPlayingInfoContainerView()->isVisibleTo(screen->view()));

        // The other way round while it is open: the insets at once, the header and separator fading.
        const bool starts = current < 0;
        if (starts)
            player.playMusicsArray(queue, 3);
        else
            player.stop();
        QCOMPARE(table->contentInset().top(), starts ? 164 : 64);
        QCOMPARE(table->scrollIndicatorInsets().top(), starts ? 164 : 64);
        // The test has not run the event loop since the change, so the fade has not moved and the
        // old opacities still stand exactly.
        QVERIFY(headerShown(screen, !starts)); // not yet
        QTRY_VERIFY(headerShown(screen, starts));
        QCOMPARE(screen->titleLabel()->text(), starts ? queue.at(3)->title() : QString());
        QCOMPARE(screen->durationLabel()->text(),
                 starts ? CMusic::durationStringFromSeconds(queue.at(3)->duration()) : u"0:00"_s);
    }

    // Only a track in the downloads playlist carries the mark; one downloading or waiting gains it
    // once its download is done.
    void theDownloadedMarkFollowsTheDownloader()
    {
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        const QList<CMusicPtr> queue = twelve();
        downloader.downloadMusic(queue.at(1));
        // Row 1 is finished before the stream is slowed, so it carries the mark from the moment
        // the screen opens.
        QTRY_COMPARE_WITH_TIMEOUT(downloader.getMusicDownloadingStateForMusic(queue.at(1)), ZRMusicDownloadingStateDownloaded,
                                  kWait);
        QVERIFY(play(queue, 0));
        // Slow answers from now on, so that the next two downloads are watched while they run.
        QVERIFY(m_standin.setFault(QStringLiteral("stream"), QJsonObject{{QStringLiteral("delayMs"), 1500}}));
        downloader.downloadMusic(queue.at(3));
        // Downloaded through a copy: row 5 has to gain its mark by mID, as the downloader holds
        // another record than the queue.
        downloader.downloadMusic(copyOf(queue.at(5)));
        // One download runs at a time, so the second waits. That gives both unfinished states to
        // check against the marks.
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(queue.at(3)), ZRMusicDownloadingStateDownloading);
        QCOMPARE(downloader.getMusicDownloadingStateForMusic(queue.at(5)), ZRMusicDownloadingStateWaiting);

        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::downloadedView), QList<int>{1});
        // Row 5 waited behind row 3, so once it is done both are.
        QTRY_COMPARE_WITH_TIMEOUT(downloader.getMusicDownloadingStateForMusic(queue.at(5)), ZRMusicDownloadingStateDownloaded,
                                  kWait);
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::downloadedView), (QList<int>{1, 3, 5}));

        // Taken out again: the mark goes.
        downloader.cancelDownloadingOrRemoveMusic(queue.at(3));
        // Compared without a wait: the mark has to be gone by the time the removal returns.
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::downloadedView), (QList<int>{1, 5}));
    }

    // A tap plays the queue itself from the row, unless the row is the very record that plays.
    void aTapPlaysTheQueueFromTheRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("plays");
        QTest::newRow("the playing row") << 2 << false;
        QTest::newRow("another row") << 5 << true;
        QTest::newRow("the playing track again, another record") << 7 << true;
    }

    void aTapPlaysTheQueueFromTheRow()
    {
        QFETCH(int, row);
        QFETCH(bool, plays);
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        QList<CMusicPtr> queue = twelve();
        // Row 7 is now the track of row 2 in another record. Both rows show the playing label, yet
        // a tap on row 7 still has to start it.
        queue[7] = copyOf(queue.at(2));
        QVERIFY(play(queue, 2));
        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        QCOMPARE(rowsShowing(screen, &CTrackPlaylistCell::playingLabel), (QList<int>{2, 7})); // by mID

        const CMusicPtr before = player.currentPlayingMusic();
        // Playing row 2 may already have asked for streams, so the check below looks for growth
        // over this number and not for a fixed count.
        const qsizetype streams = m_standin.recorded(QStringLiteral("stream")).size();
        int stateChanges = 0;
        QObject observer;
        // Registered only now, so that the changes caused by play() are not counted as the tap's.
        NotificationCenter::defaultCenter().addObserver(NTF_PLAYER_STATE_CHANGED, &observer,
                                                        [&](const Notification &) { ++stateChanges; });
        CTrackPlaylistCell *cell = cellAt(screen, row);
        m_finger->tap(cell, QPoint(120, CTrackPlaylistCell::kHeight / 2));

        QCOMPARE(stateChanges > 0, plays);
        QVERIFY(player.currentPlayingMusicsArray() == queue); // the same records, in the same order
        QVERIFY(player.currentPlayingMusic() == (plays ? queue.at(row) : before));
        // The tapped row does not stay selected, and the next line requires that the tap leaves
        // the queue open.
        QVERIFY(!screen->table()->indexPathForSelectedRow().has_value());
        QVERIFY(m_root->presentedViewController().get() == screen);
        if (plays) {
            QTRY_VERIFY_WITH_TIMEOUT(m_standin.recorded(QStringLiteral("stream")).size() > streams, kWait);
            QCOMPARE(screen->titleLabel()->text(), queue.at(row)->title());
        }
    }

    // What the header's cover shows on appearing: the track's own image, else its address loaded
    // over the placeholder, else the placeholder.
    void theCoverOnAppearing_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("address");
        QTest::newRow("its image") << true << true;
        QTest::newRow("its address") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void theCoverOnAppearing()
    {
        QFETCH(bool, image);
        QFETCH(bool, address);
        QVERIFY(findNoCovers());
        const QList<CMusicPtr> queue = twelve();
        QVERIFY(play(queue, 4));
        // Waits for the failed lookup to end. Its notification would otherwise arrive later and
        // put the placeholder over the cover under test.
        QTRY_VERIFY_WITH_TIMEOUT(m_coversNotFound > 0, kWait);
        const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
        QVERIFY(current->coverURLString().isEmpty() && current->coverImage().isNull());
        // Set on the record without a notification and before the screen exists, so the header can
        // learn of them only as it appears. With both set, the image has to win over the address.
        if (image)
            current->setCoverImage(solid(Qt::red));
        if (address)
            current->setCoverURLString(coverAddress());

        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        const QImage shown = screen->coverImageView()->image();
        if (image) {
            QCOMPARE(shown, solid(Qt::red));
        } else if (address) {
            QTRY_COMPARE_WITH_TIMEOUT(screen->coverImageView()->image().size(), QSize(300, 300), kWait);
        } else {
            QCOMPARE(shown, placeholder());
            QTest::qWait(300); // nothing comes
            QCOMPARE(screen->coverImageView()->image(), placeholder());
        }
        QCOMPARE(current->coverImage().isNull(), !image); // a loaded cover is not kept in the record
    }

    // The cover notifications act only for the current track, by its mID.
    void coverNotifications_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("whose");
        QTest::addColumn<bool>("acts");
        // Three notifications times four owners give twelve cases. Six of them act: those for the
        // current record and for a copy with its mID.
        for (const QString &name : {NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_COVER_DID_FIND, NTF_MUSIC_COVER_DID_NOT_FIND}) {
            const QString shortName = name.mid(QStringLiteral("NTF_MUSIC_COVER_DID_").size()).toLower();
            QTest::addRow("%s, the current track", qPrintable(shortName)) << name << u"current"_s << true;
            QTest::addRow("%s, another record of it", qPrintable(shortName)) << name << u"copy"_s << true;
            QTest::addRow("%s, another track", qPrintable(shortName)) << name << u"other"_s << false;
            QTest::addRow("%s, after a stop", qPrintable(shortName)) << name << u"stopped"_s << false;
        }
    }

    void coverNotifications()
    {
        QFETCH(QString, name);
        QFETCH(QString, whose);
        QFETCH(bool, acts);
        QVERIFY(findNoCovers());
        const QList<CMusicPtr> queue = twelve();
        QVERIFY(play(queue, 4));
        QTRY_VERIFY_WITH_TIMEOUT(m_coversNotFound > 0, kWait);
        const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
        // Red marks the untouched state: if it still shows after the notification, the queue
        // ignored it.
        current->setCoverImage(solid(Qt::red));
        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        QCOMPARE(screen->coverImageView()->image(), solid(Qt::red));

        // With row 4 playing, a copy has its mID and must act, while row 5 has another and must
        // not. After a stop there is no current track, so even the record that was playing matches
        // nothing.
        CMusicPtr music = current;
        if (whose == u"copy")
            music = copyOf(current);
        else if (whose == u"other")
            music = queue.at(5);
        else if (whose == u"stopped") {
            ZRPlayer::sharedPlayer().stop();
            QVERIFY(current->coverImage().isNull()); // no longer current, it let go of its cover
            current->setCoverImage(solid(Qt::red));  // so that what the queue does to it shows
        }
        // The address goes along with all three names, though only the found notification may load
        // it.
        NotificationCenter::defaultCenter().post(name, about(music, coverAddress("fedcba9876543210")));

        // A load shows the placeholder at once, so the picture tells at once whether one started.
        QCOMPARE(screen->coverImageView()->image(), acts ? placeholder() : solid(Qt::red));
        if (acts && name == NTF_MUSIC_COVER_DID_FIND)
            QTRY_COMPARE_WITH_TIMEOUT(screen->coverImageView()->image().size(), QSize(300, 300), kWait);
        // The queue leaves the record's cover alone (a found one is the player page's to store).
        if (name != NTF_MUSIC_COVER_DID_FIND)
            QVERIFY(current->coverImage() == solid(Qt::red));
    }

    // The next track's start, or a cover not found, cancels a cover still on its way: the late
    // picture of the track before never lands over the placeholder.
    void aLateCoverDoesNotLandOverThePlaceholder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("start finding") << NTF_MUSIC_COVER_DID_START_FINDING;
        QTest::newRow("not found") << NTF_MUSIC_COVER_DID_NOT_FIND;
    }

    void aLateCoverDoesNotLandOverThePlaceholder()
    {
        QFETCH(QString, name);
        QVERIFY(findNoCovers());
        const QList<CMusicPtr> queue = twelve();
        QVERIFY(play(queue, 4));
        QTRY_VERIFY_WITH_TIMEOUT(m_coversNotFound > 0, kWait);
        const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);

        // Slowed after the screen is open, which leaves 800 ms in which the load is surely still
        // running when the second notification comes.
        QVERIFY(m_standin.setFault(QStringLiteral("cover"), QJsonObject{{QStringLiteral("delayMs"), 800}}));
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.post(NTF_MUSIC_COVER_DID_FIND, about(current, coverAddress("00000000000000cc")));
        QTRY_VERIFY_WITH_TIMEOUT(coverRequests("00000000000000cc") > 0, kWait); // the page asks too
        // Carries an address too, so a screen that wrongly loaded it would end up with a picture
        // instead of the placeholder.
        center.post(name, about(current, coverAddress("00000000000000dd")));
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QTest::qWait(1500); // the late answer, decoded on a pool thread, has had its turn
        QCOMPARE(screen->coverImageView()->image(), placeholder());
    }

    // A new screen for every presentation, gone once dismissed with its observers, and nothing,
    // not even a cover arriving late, reaches it after.
    void eachPresentationIsANewScreenGoneAfterItsDismissal()
    {
        // Others observe some of these names as well, the test itself among them, so the counts
        // are compared with those taken before the first presentation.
        NotificationCenter &center = NotificationCenter::defaultCenter();
        QHash<QString, int> observers;
        for (const QString &name : kObserved)
            observers.insert(name, center.observerCount(name));
        const QList<CMusicPtr> queue = twelve();
        QVERIFY(play(queue, 0));
        const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();

        QPointer<CPlaylistViewController> first = openQueue();
        QVERIFY(first);
        for (const QString &name : kObserved)
            QCOMPARE(center.observerCount(name), observers.value(name) + 1);
        QVERIFY(closeQueue(first));
        // The screen may be destroyed a little after the dismissal ends, so its QPointer is given
        // time to become null.
        QTRY_VERIFY(first.isNull());
        for (const QString &name : kObserved)
            QCOMPARE(center.observerCount(name), observers.value(name));

        // Dismissed while its cover is still on the way.
        QVERIFY(m_standin.setFault(QStringLiteral("cover"), QJsonObject{{QStringLiteral("delayMs"), 800}}));
        QPointer<CPlaylistViewController> second = openQueue();
        QVERIFY(second);
        // The answer takes 800 ms, so the load is started and the screen closed while it is
        // pending.
        center.post(NTF_MUSIC_COVER_DID_FIND, about(current, coverAddress("00000000000000aa")));
        QVERIFY(closeQueue(second));
        QTRY_VERIFY(second.isNull());
        for (const QString &name : kObserved)
            center.post(name, about(current, coverAddress("00000000000000bb")));
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // The player page under the root may ask for a found cover too, once.
        QVERIFY(coverRequests("00000000000000aa") >= 1); // the queue's is the late one, answered to no one
        QVERIFY(coverRequests("00000000000000bb") <= 1); // none of the queue's
        QVERIFY(!m_root->presentedViewController());
    }

    // Saves three pictures for the eye: a long queue with a track playing, a pressed row, and no
    // track. Their pixels are not compared; the test fails only if a state is not reached or a
    // picture is not saved.
    void renderTheQueue()
    {
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        const QList<CMusicPtr> queue = myAudio();
        QVERIFY(queue.size() > 20);
        // Rows close to the playing row 10, so that downloaded marks and the playing label come
        // into the same picture.
        for (const int row : {9, 11, 14}) {
            downloader.downloadMusic(queue.at(row));
            QTRY_COMPARE_WITH_TIMEOUT(downloader.getMusicDownloadingStateForMusic(queue.at(row)),
                                      ZRMusicDownloadingStateDownloaded, kWait);
        }
        QVERIFY(play(queue, 10));
        // No fault is set here, so the track's real lookup has to find a cover address before the
        // screen opens.
        QTRY_VERIFY_WITH_TIMEOUT(!ZRPlayer::sharedPlayer().currentPlayingMusic()->coverURLString().isEmpty(), kWait);
        CPlaylistViewController *screen = openQueue();
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->coverImageView()->image() != placeholder() && headerShown(screen, true), kWait);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PlayQueue-longQueue")));

        CTrackPlaylistCell *cell = cellAt(screen, 12);
        // Held down while the picture is taken, and released before the Done button is tapped.
        m_finger->press(cell, QPoint(120, 20));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PlayQueue-pressed")));
        m_finger->release(cell, QPoint(120, 20));
        QVERIFY(closeQueue(screen));

        ZRPlayer::sharedPlayer().stop();
        screen = openQueue();
        QVERIFY(screen);
        QTRY_VERIFY(headerShown(screen, false));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PlayQueue-noTrack")));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc include has to follow it here.
ZARNIK_WIDGET_TEST_MAIN(PlayQueueTest)
#include "tst_playqueue.moc"
