#include "AppWindow.h"
#include "AudioQueuePlayer.h"
#include "CCarModeViewController.h"
#include "CPlaylistViewController.h"
#include "CPlayerViewController.h"
#include "CRootViewController.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "Images.h"
#include "MarqueeLabel.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "PagingScrollView.h"
#include "RemoteControlEvents.h"
#include "ScrubbingSlider.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "Theme.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRPlayer.h"
#include "ZRService.h"

#include <QLabel>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;
const QString kQuery = QStringLiteral("Полярный Трамвай");
// The stand-in's tones last five seconds, whatever the catalogue says; the tracks played here
// are given that length so that seeks land inside them.
constexpr int kToneSeconds = 5;

using test::playerctl;

QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Car mode presented over the root screen in a shown window, over the real player and its
// MPRIS service against the local stand-in of VK: the stopped look, the reports and scrubbing,
// the double taps that open the queue, the remote-control events and the volume.
class CarModeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::StandInSession m_standin;
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;
    QList<CMusicPtr> m_found;

    std::shared_ptr<CCarModeViewController> carMode() const
    {
        return std::dynamic_pointer_cast<CCarModeViewController>(m_root->presentedViewController());
    }
    bool rootSettled() const
    {
        return !m_root->launchView()->parent() && !m_root->presentedViewController() && !m_root->isInTransition()
               && NetworkActivity::shared().activityCount() == 0;
    }

    std::shared_ptr<CCarModeViewController> presentCarMode()
    {
        m_root->presentCarModeViewController();
        if (!QTest::qWaitFor([&] { return carMode() && !m_root->isInTransition(); }, kWait))
            return nullptr;
        return carMode();
    }

    // The stand-in's search results playing from that one on.
    bool playFound(int index)
    {
        bool done = false;
        ZRService::sharedService().vkSearchString(kQuery, [&](const QList<CMusicPtr> &musics) { m_found = musics, done = true; },
                                                  [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait) || m_found.size() < 3)
            return false;
        for (const CMusicPtr &music : std::as_const(m_found))
            music->setDuration(kToneSeconds);
        ZRPlayer::sharedPlayer().playMusicsArray(m_found, index);
        return QTest::qWaitFor([] { return ZRPlayer::sharedPlayer().state() == ZRPlayerStatePlaying; }, kWait);
    }

    static bool showsImage(GlowButton *button, const QString &name)
    {
        return button->currentImage().cacheKey() == imageNamed(name).cacheKey();
    }

    // The transport row between two areas of one height.
    static bool areasEqual(const CCarModeViewController &screen)
    {
        const QRect progress = screen.progressSliderContainerView()->geometry();
        const QRect buttons = screen.buttonsContainerView()->geometry();
        const QRect volume = screen.volumeContainerView()->geometry();
        return progress.top() == 0 && progress.height() == buttons.top() && volume.top() == buttons.bottom() + 1
               && volume.height() == progress.height();
    }

    // Where the thumb of the progress bar stands, in the bar's coordinates.
    static QPoint thumb(const CCarModeViewController &screen)
    {
        return QPoint(qRound(screen.progressSlider()->thumbCentre()), screen.progressSlider()->height() / 2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CMusicPtr>();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "install playerctl");
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(rootSettled(), kWait);
    }

    void cleanup()
    {
        ZRPlayer::sharedPlayer().stop();
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_found.clear();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // Nothing played yet: zero times, empty lines, the transport off, no queue to open.
    void theStoppedLook()
    {
        const auto screen = presentCarMode();
        QVERIFY(screen);
        QCOMPARE(screen->durationLabel()->text(), QStringLiteral("0:00"));
        QCOMPARE(screen->progressLabel()->text(), QStringLiteral("0:00"));
        QCOMPARE(screen->titleLabel()->text(), QString());
        QCOMPARE(screen->artistLabel()->text(), QString());
        for (GlowButton *button : {screen->rewButton(), screen->playButton(), screen->fwdButton()})
            QVERIFY(!button->isEnabled());
        QVERIFY(showsImage(screen->playButton(), QStringLiteral("icon_play_large.png")));
        QVERIFY(!screen->playlistButton()->isEnabled());
        QVERIFY(areasEqual(*screen));
        QCOMPARE(RemoteControlEvents::shared().firstResponder(), screen.get());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("CarMode-stopped")));

        for (QWidget *area : {screen->progressSliderContainerView(), screen->volumeContainerView()})
            m_finger->doubleTap(area, QPoint(10, 10));
        QTest::qWait(100);
        QVERIFY(!screen->presentedViewController());

        m_finger->tap(screen->doneButton());
        QTRY_VERIFY_WITH_TIMEOUT(rootSettled(), kWait);
        QCOMPARE(RemoteControlEvents::shared().firstResponder(), m_root.get());
    }

    // Playing: the track, its length and the pause image; a report without a length turns only
    // the bar off; while the bar is held the reports leave it and the orange time alone, the time
    // stays inside the track, and the release seeks.
    void reportsAndScrubbing()
    {
        QVERIFY(playFound(1));
        const auto screen = presentCarMode();
        QVERIFY(screen);
        const CMusicPtr music = m_found.at(1);
        QCOMPARE(screen->titleLabel()->text(), music->title());
        QCOMPARE(screen->artistLabel()->text(), music->artist());
        QCOMPARE(screen->durationLabel()->text(), QStringLiteral("0:05"));
        QVERIFY(showsImage(screen->playButton(), QStringLiteral("icon_pause_large.png")));
        for (GlowButton *button : {screen->rewButton(), screen->playButton(), screen->fwdButton()})
            QVERIFY(button->isEnabled());
        QVERIFY(screen->playlistButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(screen->progressSlider()->isEnabled(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(screen->loadingProgressSlider()->value() > 0, kWait);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("CarMode-playing")));

        ZRPlayer &player = ZRPlayer::sharedPlayer();
        player.pause();
        QTRY_COMPARE(player.state(), ZRPlayerStatePaused);
        screen->playerUpdateUIForTimer(nullptr, 2.5f, 0);
        QVERIFY(!screen->progressSlider()->isEnabled());
        QCOMPARE(screen->durationLabel()->text(), QStringLiteral("0:05"));
        screen->playerUpdateReceivedTime(3.0f, 0); // nothing known of a track without a length
        QTRY_COMPARE(screen->loadingProgressSlider()->value(), 0.0f);
        screen->playerUpdateReceivedTime(4.0f, 5);
        QTRY_COMPARE(screen->loadingProgressSlider()->value(), 0.8f);
        screen->playerUpdateUIForTimer(nullptr, 2.5f, 5);
        QVERIFY(screen->progressSlider()->isEnabled());
        QCOMPARE(screen->progressLabel()->text(), QStringLiteral("0:02"));
        QCOMPARE(screen->progressSlider()->value(), 0.5f);

        // Held and dragged past the end: the whole length, in orange; a report moves nothing.
        ScrubbingSlider *bar = screen->progressSlider();
        const QPoint start = thumb(*screen);
        m_finger->press(bar, start);
        m_finger->move(bar, start + QPoint(bar->width(), 0));
        QVERIFY(screen->progressScrolling());
        QCOMPARE(screen->progressLabel()->text(), QStringLiteral("0:05"));
        QCOMPARE(textColor(screen->progressLabel()), QColor(245, 160, 47));
        const float held = bar->value();
        screen->playerUpdateUIForTimer(nullptr, 1.0f, 5);
        QCOMPARE(bar->value(), held);
        QCOMPARE(screen->progressLabel()->text(), QStringLiteral("0:05"));
        // And before the start: never below zero.
        m_finger->move(bar, start - QPoint(2 * bar->width(), 0));
        QCOMPARE(screen->progressLabel()->text(), QStringLiteral("0:00"));
        // Half the bar to the right again and let go: the player seeks to the middle.
        const QPoint end = start - QPoint(2 * bar->width(), 0) + QPoint(bar->width() / 2, 0);
        m_finger->move(bar, end);
        const double target = double(bar->value()) * kToneSeconds;
        QVERIFY2(target > 2.0 && target < 3.0, qPrintable(QString::number(target)));
        m_finger->release(bar, end);
        QVERIFY(!screen->progressScrolling());
        QCOMPARE(textColor(screen->progressLabel()), Theme::white());
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(screen->progressLabel()->text(),
                                  CMusic::durationStringFromSeconds(qint32(target)), kWait);
    }

    // A double tap on either area around the transport row opens the queue over car mode; a
    // single one does nothing. The areas stay equal once the queue has gone.
    void doubleTapsOpenTheQueue_data()
    {
        QTest::addColumn<bool>("volumeArea");
        QTest::addColumn<int>("taps");
        QTest::newRow("progress area, double") << false << 2;
        QTest::newRow("volume area, double") << true << 2;
        QTest::newRow("progress area, single") << false << 1;
        QTest::newRow("volume area, single") << true << 1;
    }

    void doubleTapsOpenTheQueue()
    {
        QFETCH(bool, volumeArea);
        QFETCH(int, taps);
        QVERIFY(playFound(0));
        const auto screen = presentCarMode();
        QVERIFY(screen);
        QWidget *area = volumeArea ? screen->volumeContainerView() : screen->progressSliderContainerView();
        if (taps == 2)
            m_finger->doubleTap(area, QPoint(12, 12));
        else
            m_finger->tap(area, QPoint(12, 12));
        if (taps == 1) {
            QTest::qWait(500);
            QVERIFY(!screen->presentedViewController());
            return;
        }
        QTRY_VERIFY(std::dynamic_pointer_cast<CPlaylistViewController>(screen->presentedViewController())
                    && !screen->isInTransition());
        screen->dismiss(true);
        QTRY_VERIFY(!screen->presentedViewController() && !screen->isInTransition());
        QVERIFY(areasEqual(*screen));
    }

    // While car mode shows, the media keys and the desktop's controls reach it and not the root;
    // play and pause toggle, stop does nothing. Under the queue nobody hears them.
    void remoteControl_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<quint32>("state");
        QTest::addColumn<int>("current"); // index of the current track afterwards
        QTest::newRow("play while playing pauses") << "play" << quint32(ZRPlayerStatePaused) << 1;
        QTest::newRow("pause") << "pause" << quint32(ZRPlayerStatePaused) << 1;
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
        QVERIFY(playFound(1));
        const auto screen = presentCarMode();
        QVERIFY(screen);
        QCOMPARE(RemoteControlEvents::shared().firstResponder(), screen.get());
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        QVERIFY(playerctl({command}));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentPlayingMusic() == m_found.at(current), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), state, kWait);
        if (state == ZRPlayerStatePaused) {
            QVERIFY(playerctl({QStringLiteral("play")}));
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
        }

        if (QByteArray(QTest::currentDataTag()) != "toggle")
            return;
        m_finger->tap(screen->playlistButton());
        QTRY_VERIFY(screen->presentedViewController() && !screen->isInTransition());
        QVERIFY(playerctl({QStringLiteral("play-pause")}));
        QCOMPARE(player.state(), ZRPlayerStatePlaying);
        QVERIFY(!RemoteControlEvents::shared().isReceivingRemoteControlEvents());
    }

    // The player reports to one screen: the page, then car mode while it shows; once car mode has
    // gone the page takes the reports back and car mode, held by nothing else, is destroyed.
    void theReportsGoToOneScreen()
    {
        QVERIFY(playFound(0));
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        const std::shared_ptr<CPlayerViewController> page = m_root->playerViewController();
        const auto reportsTo = [&](const void *screen) { return player.delegate().get() == screen; };
        QVERIFY(reportsTo(static_cast<ZRPlayerDelegate *>(page.get())));

        m_root->scrollView()->setContentOffset(QPoint(m_root->scrollView()->width(), 0), false);
        m_finger->tap(page->carModeButton());
        QTRY_VERIFY_WITH_TIMEOUT(carMode() && !m_root->isInTransition(), kWait);
        std::weak_ptr<CCarModeViewController> weak = carMode();
        const QPointer<CCarModeViewController> guard(carMode().get());
        QVERIFY(reportsTo(static_cast<ZRPlayerDelegate *>(carMode().get())));
        QTRY_COMPARE_WITH_TIMEOUT(carMode()->progressLabel()->text(), QStringLiteral("0:01"), kWait);

        m_finger->tap(carMode()->doneButton());
        QTRY_VERIFY_WITH_TIMEOUT(rootSettled(), kWait);
        QVERIFY(weak.expired());
        QVERIFY(!guard);
        QVERIFY(reportsTo(static_cast<ZRPlayerDelegate *>(page.get())));
        NotificationCenter::defaultCenter().post(NTF_PLAYER_STATE_CHANGED); // reaches no destroyed screen
        player.seekToTime(0);
        QTRY_COMPARE_WITH_TIMEOUT(page->progressLabel()->text(), QStringLiteral("0:02"), kWait);
    }

    // The slider follows the output's volume whoever set it (here the desktop, over MPRIS), and
    // dragging it sets the output's.
    void volume()
    {
        QVERIFY(playFound(0));
        const auto screen = presentCarMode();
        QVERIFY(screen);
        AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player();
        QVERIFY(output);
        QVERIFY(screen->volumeSlider()->isEnabled());
        QCOMPARE(screen->volumeSlider()->value(), output->volume());

        QVERIFY(playerctl({QStringLiteral("volume"), QStringLiteral("0.3")}));
        QTRY_COMPARE(output->volume(), 0.3f);
        QCOMPARE(screen->volumeSlider()->value(), 0.3f);

        Slider *slider = screen->volumeSlider();
        const QPoint from(qRound(slider->thumbCentre()), slider->height() / 2);
        m_finger->drag(slider, from, QPoint(slider->width() + 40, from.y()));
        QCOMPARE(slider->value(), 1.0f);
        QCOMPARE(output->volume(), 1.0f);
    }
};

ZARNIK_WIDGET_TEST_MAIN(CarModeTest)
#include "tst_carmode.moc"
