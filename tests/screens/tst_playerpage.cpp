// Mouse events go through the windows, as the window system delivers them: a scrub far below the
// bar still reaches the bar, and the route menu is a popup window of its own.
#define QTEST_QPA_MOUSE_HANDLING

#include "AppWindow.h"
#include "AudioFixtures.h"
#include "AudioQueuePlayer.h"
#include "Button.h"
#include "CAboutView.h"
#include "CPlayerViewController.h"
#include "CRecommendationsView.h"
#include "CRootViewController.h"
#include "CSimilarArtistsView.h"
#include "DocumentsDirectory.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "NowPlayingInfoCenter.h"
#include "PagingScrollView.h"
#include "RouteButton.h"
#include "Screenshot.h"
#include "ScrubbingSlider.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "VolumeView.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;
constexpr int kLongTrackSeconds = 245;

// Animation completions run from the event loop in the order they were queued: once one queued
// now has run, every one queued before it has run too.
bool flushAnimationCompletions()
{
    QWidget probe;
    bool done = false;
    UIAnimation::animateOpacity(&probe, 0, UIAnimation::Timing(0), [&](bool) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 5000);
}

// Lets the panel fades play out (0.3 s in, 0.2 s out).
bool letAnimationsRun()
{
    QWidget probe;
    bool done = false;
    UIAnimation::animateOpacity(&probe, 0, UIAnimation::Timing(450), [&](bool) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 5000) && flushAnimationCompletions();
}

bool shows(const Button *button, const QString &image)
{
    return button->currentImage().cacheKey() == imageNamed(image).cacheKey();
}

bool sameImage(const QImage &a, const QImage &b)
{
    return !a.isNull() && !b.isNull() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

QImage coverPlaceholder()
{
    return imageNamed(QStringLiteral("placeholder_cover.png")).toImage();
}

// One who takes the player's reports instead of the page, as car mode does.
class OtherDelegate : public ZRPlayerDelegate
{
public:
    void playerUpdateUIForTimer(QTimer *, float, float) override { ++reports; }
    void playerUpdateReceivedTime(float, float) override {}
    int reports = 0;
};

} // namespace

// The player page on the root screen in a shown window, over the real player, facade and MPRIS
// service, against the local stand-in of VK and Last.fm: the progress and buffering bars under the
// player's reports and the mouse's scrubs, repeat and shuffle, the panels through the lookups of
// the current track and of others, the cover of a track that is no longer current, the player's
// delegate slot after a presented screen, the volume both ways, and screenshots of its states.
class PlayerPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::StandInSession m_standin;
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;

    CPlayerViewController *page() const { return m_root->playerViewController().get(); }
    ZRPlayer &player() const { return ZRPlayer::sharedPlayer(); }

    // Every finished search pages the root back to the browse page; the tests look at the player.
    QList<CMusicPtr> search(const QString &query)
    {
        const QList<CMusicPtr> found = searchOnly(query);
        flushAnimationCompletions();
        m_root->scrollView()->setContentOffset(QPoint(AppWindow::kWidth, 0));
        return found;
    }
    QList<CMusicPtr> searchOnly(const QString &query)
    {
        QList<CMusicPtr> result;
        bool done = false;
        ZRService::sharedService().vkSearchString(query, [&](const QList<CMusicPtr> &musics) { result = musics, done = true; },
                                                  [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            qWarning("no answer from the stand-in");
        return result;
    }

    bool playing(const CMusicPtr &music) const
    {
        return QTest::qWaitFor([&] { return player().state() == ZRPlayerStatePlaying && player().currentPlayingMusic() == music; },
                               kWait);
    }

    // A favourite of 245 s, played from its file: long enough to seek into.
    CMusicPtr longTrack()
    {
        auto music = std::make_shared<CMusic>();
        music->setMID(QStringLiteral("2718281_456239017"));
        music->setArtist(QStringLiteral("Полярный Трамвай"));
        music->setTitle(QStringLiteral("Про ночь"));
        music->setDuration(kLongTrackSeconds);
        music->setUrlString(m_standin.base() + QStringLiteral("/audio/none.mp3"));
        if (!test::writeFile(music->filePath(), test::wavData(kLongTrackSeconds + 5, 8000)))
            return nullptr;
        ZRDownloader::sharedDownloader().downloadsPlaylist()->addMusic(*music);
        return music;
    }

    // The page's lookups settled: nothing running.
    bool settled() const
    {
        return QTest::qWaitFor([] { return NetworkActivity::shared().activityCount() == 0; }, kWait)
               && flushAnimationCompletions();
    }

    void post(const QString &name, const CMusicPtr &music, const QVariantMap &more = {}) const
    {
        QVariantMap payload = more;
        payload.insert(QStringLiteral("music"), QVariant::fromValue(music));
        NotificationCenter::defaultCenter().post(name, payload);
    }

    QList<Button *> enabledPanelButtons() const
    {
        QList<Button *> enabled;
        for (Button *button : {page()->aboutButton(), page()->similarArtistsButton(), page()->recommendationsButton()})
            if (button->isEnabled())
                enabled.append(button);
        return enabled;
    }
    QList<Button *> selectedPanelButtons() const
    {
        QList<Button *> selected;
        for (Button *button : {page()->aboutButton(), page()->similarArtistsButton(), page()->recommendationsButton()})
            if (button->isSelected())
                selected.append(button);
        return selected;
    }
    // The panel whose alpha is 1 (the others' 0); null when that does not hold.
    QWidget *openPanel() const
    {
        QWidget *open = nullptr;
        for (QWidget *panel : {static_cast<QWidget *>(page()->aboutView()), static_cast<QWidget *>(page()->similarArtistsView()),
                               static_cast<QWidget *>(page()->recommendationsView())}) {
            const qreal alpha = UIAnimation::opacity(panel);
            if (alpha == 1.0 && !open)
                open = panel;
            else if (alpha != 0.0)
                return nullptr;
        }
        return open;
    }
    qreal containerAlpha() const { return UIAnimation::opacity(page()->contentContainerView()); }

    QPoint onBar(qreal value, int below = 0) const
    {
        ScrubbingSlider *bar = page()->progressSlider();
        return QPoint(int(std::lround(2 + value * (bar->width() - 4))), bar->height() / 2 + below);
    }

    static bool setMPRISVolume(double volume)
    {
        QProcess process;
        process.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.mpris.MediaPlayer2.zarnik"),
                       QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                       QStringLiteral("string:org.mpris.MediaPlayer2.Player"), QStringLiteral("string:Volume"),
                       QStringLiteral("variant:double:%1").arg(volume)});
        if (!process.waitForStarted(5000))
            return false;
        QSignalSpy finished(&process, &QProcess::finished);
        return finished.wait(20000) && process.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CMusicPtr>();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty(), "install dbus");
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
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->launchView()->parent(), kWait);
        QVERIFY(settled());
        m_root->scrollView()->setContentOffset(QPoint(AppWindow::kWidth, 0));
    }

    void cleanup()
    {
        ZRPlayer::sharedPlayer().stop();
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // The layout's state until the first track: no panel to open, the container clear.
    void theLayoutBeforeAnyTrack()
    {
        QCOMPARE(enabledPanelButtons(), QList<Button *>());
        QCOMPARE(selectedPanelButtons(), QList<Button *>());
        QCOMPARE(containerAlpha(), 0.0);
        QVERIFY(!page()->progressSlider()->isEnabled());
        QVERIFY(!page()->playlistButton()->isEnabled());
        QCOMPARE(page()->progressLabel()->text(), QStringLiteral("0:00"));
        QCOMPARE(page()->durationLabel()->text(), QStringLiteral("0:00"));
        QVERIFY(player().delegate().get() == static_cast<ZRPlayerDelegate *>(page()));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-stopped")));
    }

    // The player's reports: elapsed time cut to whole seconds and the bar's fraction; without a
    // duration only the bar is disabled. The buffered part glides to its fraction, 0 without a
    // duration.
    void progressReports_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<float>("duration");
        QTest::addColumn<QString>("label");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("61.9 of 245") << 61.9f << 245.0f << "1:01" << 61.9f / 245.0f << true;
        QTest::newRow("the start") << 0.0f << 245.0f << "0:00" << 0.0f << true;
        QTest::newRow("the end") << 245.0f << 245.0f << "4:05" << 1.0f << true;
        QTest::newRow("an hour") << 3599.9f << 3600.0f << "59:59" << 3599.9f / 3600.0f << true;
        QTest::newRow("no duration") << 12.0f << 0.0f << "0:30" << 0.125f << false;
    }

    void progressReports()
    {
        QFETCH(float, progress);
        QFETCH(float, duration);
        QFETCH(QString, label);
        QFETCH(float, value);
        QFETCH(bool, enabled);
        page()->playerUpdateUIForTimer(nullptr, 30.6f, 244.8f); // 0:30, 0.125
        page()->playerUpdateUIForTimer(nullptr, progress, duration);
        QCOMPARE(page()->progressLabel()->text(), label);
        QVERIFY(std::abs(page()->progressSlider()->value() - value) < 1e-6f);
        QCOMPARE(page()->progressSlider()->isEnabled(), enabled);
        QVERIFY(std::abs(61.9f / 245.0f - 0.2527f) < 1e-4f);

        page()->playerUpdateReceivedTime(duration / 2, duration);
        QTRY_COMPARE(page()->loadingProgressSlider()->value(), duration > 0 ? 0.5f : 0.0f);
    }

    // The real player and the mouse: a scrub shows the target time in orange, the player's reports
    // move nothing meanwhile, and the release seeks there; past the end shows the duration.
    void scrubbingSeeks()
    {
        const CMusicPtr music = longTrack();
        QVERIFY(music);
        player().playMusicsArray({music}, 0);
        QVERIFY(playing(music));
        player().pause();
        player().seekToTime(0);
        ScrubbingSlider *bar = page()->progressSlider();
        QTRY_VERIFY_WITH_TIMEOUT(bar->isEnabled() && bar->value() == 0.0f && page()->progressLabel()->text() == u"0:00", kWait);
        QCOMPARE(page()->durationLabel()->text(), QStringLiteral("4:05"));

        m_finger->press(bar, onBar(0.1));
        m_finger->move(bar, onBar(0.35));
        m_finger->move(bar, onBar(0.6));       // +0.5 at full speed
        QCOMPARE(bar->value(), 0.5f);
        QCOMPARE(page()->progressLabel()->text(), QStringLiteral("2:02"));
        QCOMPARE(page()->progressLabel()->palette().color(QPalette::WindowText), Theme::accent());
        QTest::qWait(350);                      // a few of the player's reports
        page()->playerUpdateUIForTimer(nullptr, 10, kLongTrackSeconds);
        QCOMPARE(bar->value(), 0.5f);
        QCOMPARE(page()->progressLabel()->text(), QStringLiteral("2:02"));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-scrubbing")));
        m_finger->release(bar, onBar(0.6, 80)); // outside
        QCOMPARE(page()->progressLabel()->palette().color(QPalette::WindowText), Theme::white());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player().player()->currentPlaybackTime() - 122.5) < 0.5, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(page()->progressLabel()->text(), QStringLiteral("2:02"), kWait);

        // Beyond the end.
        m_finger->press(bar, onBar(0.5));
        m_finger->move(bar, onBar(0.8));
        m_finger->move(bar, QPoint(bar->width() + 40, bar->height() / 2));
        QCOMPARE(bar->value(), 1.0f);
        QCOMPARE(page()->progressLabel()->text(), QStringLiteral("4:05"));
        m_finger->release(bar, QPoint(bar->width() + 40, bar->height() / 2));

        // No track: the target is 0:00 and nothing is sought.
        player().stop();
        bar->setValue(0.5f);
        page()->progressSliderMoved(bar);
        QCOMPARE(page()->progressLabel()->text(), QStringLiteral("0:00"));
        page()->progressSliderMoveFinished(bar);
        QCOMPARE(player().currentPlayingMusic(), CMusicPtr());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isEnabled(), kWait); // the next report has no duration
    }

    // On the page's bar, along one drag: 60 points below at half the speed, 200 below at a tenth,
    // above the bar at full speed.
    void scrubSpeedsAlongAPath()
    {
        ScrubbingSlider *bar = page()->progressSlider();
        page()->playerUpdateUIForTimer(nullptr, 0, kLongTrackSeconds);
        const qreal point = 1.0 / (bar->width() - 4);
        QVERIFY(bar->isEnabled());
        m_finger->press(bar, QPoint(20, bar->height() / 2));
        m_finger->move(bar, QPoint(20, -30));
        m_finger->move(bar, QPoint(60, -30));
        QVERIFY(std::abs(bar->value() - 40 * point) < 1e-5);
        m_finger->move(bar, QPoint(60, bar->height() / 2 + 60));
        m_finger->move(bar, QPoint(100, bar->height() / 2 + 60));
        QVERIFY(std::abs(bar->value() - 60 * point) < 1e-5);
        m_finger->move(bar, QPoint(100, bar->height() / 2 + 200));
        m_finger->move(bar, QPoint(140, bar->height() / 2 + 200));
        QVERIFY(std::abs(bar->value() - 64 * point) < 1e-5);
        m_finger->release(bar, QPoint(140, bar->height() / 2 + 200));
    }

    // From all: one, off, all, each icon once the player has posted the change; shuffle flips.
    void repeatAndShuffle()
    {
        GlowButton *loop = page()->loopButton();
        QCOMPARE(player().loopMode(), ZRPlayerLoopModeAll);
        const std::pair<ZRPlayerLoopMode, const char *> steps[] = {
            {ZRPlayerLoopModeOne, "icon_repeat_one.png"}, {ZRPlayerLoopModeOff, "icon_repeat.png"}, {ZRPlayerLoopModeAll, "icon_repeat_all.png"}};
        for (const auto &[mode, icon] : steps) {
            m_finger->tap(loop);
            QCOMPARE(player().loopMode(), mode);
            QVERIFY2(shows(loop, QLatin1String(icon)), icon);
        }
        m_finger->tap(page()->shuffleButton());
        QVERIFY(player().randomMode());
        QVERIFY(shows(page()->shuffleButton(), QStringLiteral("icon_shuffle-enabled.png")));
        m_finger->tap(page()->shuffleButton());
        QVERIFY(!player().randomMode());
        QVERIFY(shows(page()->shuffleButton(), QStringLiteral("icon_shuffle.png")));

        // A mode the player keeps without knowing it leaves the icon.
        player().setLoopMode(7);
        QVERIFY(shows(loop, QStringLiteral("icon_repeat_all.png")));
        m_finger->tap(loop);
        QCOMPARE(player().loopMode(), ZRPlayerLoopMode(7));
        player().setLoopMode(ZRPlayerLoopModeAll);
    }

    // What the info lookup brings enables the panels that have content; a lookup about another
    // track, or a payload of the wrong kind, changes nothing of the others.
    void infoFound_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<QVariant>("infoDict");
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("artists");
        const QVariantList two{QVariantMap{{QStringLiteral("name"), QStringLiteral("Glass Harbour")}},
                               QVariantMap{{QStringLiteral("name"), QStringLiteral("Kite Theory")}}};
        const QString bio = QStringLiteral("Группа из Петербурга.");
        QTest::newRow("empty text, two artists") << true
                                                 << QVariant(QVariantMap{{QStringLiteral("info"), QString()}, {QStringLiteral("similarArtists"), two}})
                                                 << false << true;
        QTest::newRow("text, no artists") << true << QVariant(QVariantMap{{QStringLiteral("info"), bio}, {QStringLiteral("similarArtists"), QVariantList()}})
                                          << true << false;
        QTest::newRow("another track") << false
                                       << QVariant(QVariantMap{{QStringLiteral("info"), bio}, {QStringLiteral("similarArtists"), two}})
                                       << false << false;
        QTest::newRow("not a dictionary") << true << QVariant(bio) << false << false;
        QTest::newRow("fields of the wrong kind") << true
                                                  << QVariant(QVariantMap{{QStringLiteral("info"), 42},
                                                                          {QStringLiteral("similarArtists"), QVariantMap{{QStringLiteral("name"), bio}}}})
                                                  << false << false;
        QTest::newRow("a 1 MB biography") << true
                                          << QVariant(QVariantMap{{QStringLiteral("info"), QString(1024 * 1024, u'ж')}, {QStringLiteral("similarArtists"), two}})
                                          << true << true;
    }

    void infoFound()
    {
        QFETCH(bool, current);
        QFETCH(QVariant, infoDict);
        QFETCH(bool, about);
        QFETCH(bool, artists);
        const QList<CMusicPtr> found = search(QStringLiteral("Кассета 90"));
        QVERIFY(found.size() > 2);
        player().playMusicsArray(found, 0);
        QVERIFY(playing(found.at(0)));
        QVERIFY(settled());
        const QString before = page()->aboutView()->aboutTextView()->toPlainText();
        post(NTF_MUSIC_INFO_DID_START_FINDING, found.at(0));
        QVERIFY(!page()->aboutButton()->isEnabled() && !page()->similarArtistsButton()->isEnabled());

        auto other = std::make_shared<CMusic>(*found.at(0));
        other->setMID(found.at(0)->mID() + u'0');
        post(NTF_MUSIC_INFO_DID_FIND, current ? found.at(0) : other, {{QStringLiteral("infoDict"), infoDict}});
        QCOMPARE(page()->aboutButton()->isEnabled(), about);
        QCOMPARE(page()->similarArtistsButton()->isEnabled(), artists);
        const QString text = page()->aboutView()->aboutTextView()->toPlainText();
        if (about)
            QCOMPARE(text, infoDict.toMap().value(QStringLiteral("info")).toString().left(20000));
        else
            QCOMPARE(text, before);
        if (artists)
            QCOMPARE(page()->similarArtistsView()->label2()->text(), QStringLiteral("Kite Theory"));

        // The other lookups about another track change nothing either.
        const bool recommendations = page()->recommendationsButton()->isEnabled();
        post(NTF_MUSIC_SIMILAR_DID_START_FINDING, other);
        post(NTF_MUSIC_SIMILAR_DID_FIND, other, {{QStringLiteral("similarMusics"), QVariantList{QVariantMap()}}});
        post(NTF_MUSIC_COVER_DID_FIND, other, {{QStringLiteral("coverImageURLString"), QStringLiteral("http://127.0.0.1:9/x.png")}});
        QCOMPARE(page()->recommendationsButton()->isEnabled(), recommendations);
        post(NTF_MUSIC_SIMILAR_DID_FIND, found.at(0), {{QStringLiteral("similarMusics"), QStringLiteral("not a list")}});
        QCOMPARE(page()->recommendationsButton()->isEnabled(), recommendations);
    }

    // The panels over a real track's lookups: one opens, another takes its place at once, its own
    // button closes it, and a start of the lookups for the current track closes whatever is open.
    void panelsOpenSwitchAndClose()
    {
        const QList<CMusicPtr> found = search(QStringLiteral("Полярный Трамвай"));
        QVERIFY(found.size() > 2);
        player().playMusicsArray(found, 0);
        QVERIFY(playing(found.at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(enabledPanelButtons().size(), 3, kWait);
        QVERIFY(settled());
        QTRY_VERIFY_WITH_TIMEOUT(!sameImage(page()->coverImageView()->image(), coverPlaceholder()), kWait);
        QVERIFY(sameImage(found.at(0)->coverImage(), page()->coverImageView()->image()));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-playing")));

        m_finger->tap(page()->aboutButton());
        QCOMPARE(selectedPanelButtons(), QList<Button *>{page()->aboutButton()});
        QCOMPARE(openPanel(), static_cast<QWidget *>(page()->aboutView()));
        QVERIFY(letAnimationsRun());
        QCOMPARE(containerAlpha(), 1.0);
        QVERIFY(!page()->aboutView()->aboutTextView()->toPlainText().isEmpty());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-about")));

        m_finger->tap(page()->similarArtistsButton());
        QCOMPARE(selectedPanelButtons(), QList<Button *>{page()->similarArtistsButton()});
        QCOMPARE(openPanel(), static_cast<QWidget *>(page()->similarArtistsView()));
        QCOMPARE(containerAlpha(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(letAnimationsRun());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-similarArtists")));

        m_finger->tap(page()->recommendationsButton());
        QCOMPARE(openPanel(), static_cast<QWidget *>(page()->recommendationsView()));
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QVERIFY(letAnimationsRun());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Player-recommendations")));

        m_finger->tap(page()->recommendationsButton());
        QCOMPARE(selectedPanelButtons(), QList<Button *>());
        QVERIFY(letAnimationsRun());
        QCOMPARE(containerAlpha(), 0.0);
        QCOMPARE(openPanel(), static_cast<QWidget *>(page()->recommendationsView())); // its alpha stays

        // A start for the current track while a panel is open.
        m_finger->tap(page()->similarArtistsButton());
        QVERIFY(letAnimationsRun());
        post(NTF_MUSIC_SIMILAR_DID_START_FINDING, found.at(0));
        QCOMPARE(selectedPanelButtons(), QList<Button *>());
        QCOMPARE(enabledPanelButtons(), (QList<Button *>{page()->aboutButton(), page()->similarArtistsButton()}));
        QVERIFY(letAnimationsRun());
        QCOMPARE(containerAlpha(), 0.0);

        // A disabled button opens nothing.
        m_finger->tap(page()->recommendationsButton());
        QCOMPARE(selectedPanelButtons(), QList<Button *>());

        // The next track's lookups close the panels and disable their buttons until they find.
        m_finger->tap(page()->aboutButton());
        player().playNextMusic();
        QTRY_VERIFY_WITH_TIMEOUT(player().currentPlayingMusic() == found.at(1), kWait);
        QCOMPARE(selectedPanelButtons(), QList<Button *>());
        QVERIFY(settled());
        QVERIFY(letAnimationsRun());
        QCOMPARE(containerAlpha(), 0.0);

        // Each panel open and empty.
        page()->aboutView()->aboutTextView()->setPlainText(QString());
        page()->similarArtistsView()->configWithArray({});
        page()->recommendationsView()->configWithArray({});
        const std::pair<void (CPlayerViewController::*)(Button *), const char *> empties[] = {
            {&CPlayerViewController::aboutButtonTapped, "Player-about-empty"},
            {&CPlayerViewController::similarArtistsButtonTapped, "Player-similarArtists-empty"},
            {&CPlayerViewController::recommendationsButtonTapped, "Player-recommendations-empty"}};
        for (const auto &[open, name] : empties) {
            (page()->*open)(nullptr);
            QVERIFY(letAnimationsRun());
            QVERIFY(test::saveScreenshot(m_window.get(), QLatin1String(name)));
        }
    }

    // A's picture held back by the server while B, whose own cover lookup is slower still, becomes
    // current: when A's picture has come, neither B's view, nor any track's cover, nor the desktop's
    // art has it.
    void aLateCoverLandsNowhere()
    {
        const QList<CMusicPtr> withCovers = search(QStringLiteral("Glass Harbour"));
        const QList<CMusicPtr> withoutCovers = search(QStringLiteral("Hollow Pines"));
        QVERIFY(!withCovers.isEmpty() && !withoutCovers.isEmpty());
        const CMusicPtr a = withCovers.first();
        const CMusicPtr b = withoutCovers.first();
        // A loader that has seen no picture yet: A's is fetched, not taken from a cache.
        QTemporaryDir pictures;
        m_images.reset();
        ImageLoader::Options fresh;
        fresh.diskCacheDirectory = pictures.path();
        m_images.emplace(m_app->httpClient(), fresh);
        player().setLoopMode(ZRPlayerLoopModeOne);

        // Long enough for B to become current first; the test waits for it to pass.
        constexpr int kHeldBackMs = 5000;
        QElapsedTimer heldBack;
        heldBack.start();
        QVERIFY(m_standin.setFault(QStringLiteral("cover"), {{QStringLiteral("delayMs"), kHeldBackMs}}));
        player().playMusicsArray({a, b}, 0);
        QVERIFY(playing(a));
        QTRY_VERIFY_WITH_TIMEOUT(!m_standin.recorded(QStringLiteral("cover")).isEmpty(), kWait);
        QVERIFY(m_standin.clearFaults());
        QVERIFY(m_standin.setFault(QStringLiteral("track.search"), {{QStringLiteral("delayMs"), 2 * kHeldBackMs}}));
        player().playNextMusic();
        QVERIFY(playing(b));
        QVERIFY2(!heldBack.hasExpired(kHeldBackMs - 500), "B became current after A's picture was sent");
        QTest::qWait(int(kHeldBackMs + 700 - heldBack.elapsed())); // A's picture has been sent
        QVERIFY(flushAnimationCompletions());
        QVERIFY(player().currentPlayingMusic() == b);
        QVERIFY(sameImage(page()->coverImageView()->image(), coverPlaceholder()));
        QVERIFY(a->coverImage().isNull());
        QVERIFY(b->coverImage().isNull());
        QVERIFY(!NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().contains(MPMediaItemPropertyArtwork));
        QVERIFY(!NowPlayingInfoCenter::defaultCenter().metadata().contains(QStringLiteral("mpris:artUrl")));
        player().setLoopMode(ZRPlayerLoopModeAll);
    }

    // A screen the root presents takes the page's place on screen; after it is dismissed, the page
    // holds the player's delegate slot again, whoever took it meanwhile, and its time moves.
    void thePageTakesTheReportsBackAfterAPresentedScreen()
    {
        const QList<CMusicPtr> found = search(QStringLiteral("Кассета 90"));
        QVERIFY(!found.isEmpty());
        player().playMusicsArray(found, 0);
        QVERIFY(playing(found.at(0)));
        QVERIFY(settled());

        auto covering = std::make_shared<ViewController>();
        m_root->present(covering, false);
        QTRY_VERIFY(!m_root->isInTransition());
        const auto other = std::make_shared<OtherDelegate>();
        player().setDelegate(other);
        QTRY_VERIFY_WITH_TIMEOUT(other->reports > 2, kWait);
        page()->progressLabel()->setText(QStringLiteral("—"));
        m_root->dismiss(false);
        QTRY_VERIFY(!m_root->presentedViewController());
        QVERIFY(player().delegate().get() == static_cast<ZRPlayerDelegate *>(page()));
        QTRY_VERIFY_WITH_TIMEOUT(page()->progressLabel()->text() != QStringLiteral("—"), kWait);
    }

    // The slider follows the output's volume set from the desktop over MPRIS, and sets it; the route
    // button lists the outputs.
    void volumeBothWaysAndTheRouteMenu()
    {
        const QList<CMusicPtr> found = search(QStringLiteral("Кассета 90"));
        QVERIFY(!found.isEmpty());
        player().playMusicsArray(found, 0);
        QVERIFY(playing(found.at(0)));
        QVERIFY(settled());
        AudioQueuePlayer *output = player().player();
        QCOMPARE(page()->volumeView()->player(), output);

        QVERIFY(setMPRISVolume(0.25));
        QTRY_COMPARE_WITH_TIMEOUT(output->volume(), 0.25f, kWait);
        QCOMPARE(page()->volumeSliderView()->value(), 0.25f);

        Slider *slider = page()->volumeSliderView();
        const int y = slider->height() / 2;
        m_finger->press(slider, QPoint(slider->width() / 2, y));
        m_finger->move(slider, QPoint(slider->width() * 3 / 4, y));
        m_finger->release(slider, QPoint(slider->width() * 3 / 4, y));
        QVERIFY(std::abs(output->volume() - 0.75f) < 0.02f);
        QCOMPARE(output->volume(), slider->value());
        QTRY_COMPARE_WITH_TIMEOUT(NowPlayingInfoCenter::defaultCenter().volume(), double(output->volume()), kWait);

        RouteButton *route = page()->volumeView()->routeButton();
        QVERIFY(route->isVisibleTo(page()->view()));
        QVERIFY(!page()->volumeView()->volumeSlider()->isVisibleTo(page()->view()));
        if (output->outputDevices().isEmpty())
            QSKIP("no output device to list");
        m_finger->tap(route);
        QTRY_VERIFY(route->menu()->isVisible());
        QVERIFY(!route->menu()->actions().isEmpty());
        QVERIFY(test::saveScreenshot(route->menu(), QStringLiteral("Player-routeMenu")));
        route->menu()->hide();
    }
};

ZARNIK_WIDGET_TEST_MAIN(PlayerPageTest)
#include "tst_playerpage.moc"
