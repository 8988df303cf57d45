#include "ActionSheet.h"
#include "AlertView.h"
#include "AppConfig.h"
#include "AppWindow.h"
#include "CRootViewController.h"
#include "ComposeSheet.h"
#include "Finger.h"
#include "GlowButton.h"
#include "HTTPClient.h"
#include "ImageLoader.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "OpenURL.h"
#include "ProgressHUD.h"
#include "ScopedEnv.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "URLCatcher.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"

#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// The upper limit for waits on the server, the player and downloads. A QTRY wait ends as soon as
// its condition holds, so the full time is spent only when something fails.
constexpr int kWait = test::StandInSession::kWaitMs;
const QString kQuery = QStringLiteral("Полярный Трамвай");

// Buttons are both compared and chosen by these texts, so a change of wording in the sheets has to
// be repeated here.
const QString kAddFavourite = QStringLiteral("Добавить в Избранное");
const QString kRemoveFavourite = QStringLiteral("Удалить из Избранного");
const QString kAddToMyAudio = QStringLiteral("Добавить в Мои аудиозаписи");
const QString kShare = QStringLiteral("Поделиться");
const QString kCancel = QStringLiteral("Отмена");

// Builds the expected message from the track's artist and title at the moment of the call.
// socialSharing() relies on this: it renames the track first and still gets the matching text.
QString shareText(const CMusicPtr &music)
{
    return QStringLiteral("Я слушаю ") + music->artist() + QStringLiteral(" - ") + music->title()
           + QStringLiteral(" c помощью Zarnik #zarnik");
}

QJsonObject fault(const char *mode)
{
    return {{QStringLiteral("mode"), QLatin1String(mode)}};
}

} // namespace

// The more sheet and the three ways of sharing on the root screen in a shown window, over the
// real player, downloader and facade against the local stand-in of VK; the share pages are
// caught where the desktop's browser would get them.
class RootMenusTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    // Started once in initTestCase(). Its recorded requests are cleared in init() and its faults
    // in cleanup(), so neither carries over into the next test.
    test::StandInSession m_standin;
    // Optional, so that a test can have its own app, built and destroyed on demand. The image
    // loader below is built on this app's HTTP client and therefore has to be reset first.
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    // Built on the window's raw pointer, so it is released before the window.
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;
    QList<CMusicPtr> m_found;

    QJsonArray recorded(const QString &route) const { return m_standin.recorded(route); }

    // True once the launch view has been taken off, nothing is presented or moving and the network
    // activity count is back to zero. init() uses it to know that start-up is over, wallPost() to
    // know that the compose sheet has gone and the network is idle again.
    bool settled() const
    {
        return !m_root->launchView()->parent() && !m_root->presentedViewController() && !m_root->isInTransition()
               && NetworkActivity::shared().activityCount() == 0;
    }

    // The stand-in's search results, the first of them current.
    bool playFound(int index = 0)
    {
        m_found = test::searchVK(kQuery);
        // Tests use up to three tracks: moreSheetByDownloadState() reads index 2 directly. Fewer
        // results fail here instead of at an out-of-range access.
        if (m_found.size() < 3)
            return false;
        ZRPlayer::sharedPlayer().playMusicsArray(m_found, index);
        // The button is off without a track, so its being enabled shows that the screen has taken
        // up the new one. A tap sent before that would open nothing.
        return QTest::qWaitFor([&] { return m_root->moreButton()->isEnabled(); }, kWait);
    }
    static CMusicPtr current() { return ZRPlayer::sharedPlayer().currentPlayingMusic(); }
    static ZRMusicDownloadingState stateOf(const CMusicPtr &music)
    {
        return ZRDownloader::sharedDownloader().getMusicDownloadingStateForMusic(music);
    }

    // Callers check the result before using it, because a sheet that did not appear has to end the
    // test at that point.
    ActionSheet *openMoreSheet()
    {
        m_finger->tap(m_root->moreButton());
        return test::shownSheet();
    }
    // The more sheet's "Поделиться", then that target of the share sheet.
    bool shareVia(const QString &target)
    {
        ActionSheet *more = openMoreSheet();
        if (!more || !test::choose(*m_finger, more, kShare))
            return false;
        ActionSheet *share = test::shownSheet();
        // The title and the exact button order are checked before the tap, so a wrong share sheet
        // gives false and no target is chosen.
        return share && share->title() == QStringLiteral("Поделиться в")
               && share->buttonTitles() == QStringList({QStringLiteral("ВКонтакте"), QStringLiteral("Twitter"), QStringLiteral("Facebook"), kCancel})
               && test::choose(*m_finger, share, target);
    }

    // Waits for the presentation to finish as well as to begin, so that later taps do not aim at a
    // sheet still moving. The result is null on a timeout, and also when the presented controller
    // is of another type.
    std::shared_ptr<ComposeSheet> composeSheet() const
    {
        if (!QTest::qWaitFor([&] { return m_root->presentedViewController() && !m_root->isInTransition(); }, kWait))
            return nullptr;
        return std::dynamic_pointer_cast<ComposeSheet>(m_root->presentedViewController());
    }

    static AlertView *shownAlert()
    {
        if (!QTest::qWaitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, kWait))
            return nullptr;
        return AlertView::visibleAlerts().last();
    }
    // The QPointer turns null when the alert object is destroyed, so the wait proves that it is
    // gone and not merely hidden. The caller's pointer must not be used afterwards.
    void dismissAlert(AlertView *alert)
    {
        const QPointer<AlertView> guard(alert);
        m_finger->tap(alert->button(0));
        QTRY_VERIFY(!guard);
    }

    static bool hudGone() { return !ProgressHUD::view(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Registration lets Qt carry the track pointer in queued signals and variants by its type
        // name.
        qRegisterMetaType<CMusicPtr>();
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        // The sign-in and the launch flag come before the root controller is created, so that its
        // start-up already finds them.
        m_standin.signIn();
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        // Waits until the window system really shows the window, since the finger's taps depend on
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
        // Drops the requests made during start-up. Tests compare exact counts, such as one
        // "audio.add", and these must cover only what the test itself caused.
        QVERIFY(m_standin.clearRecorded());
    }

    // Runs after a failed test too, so it cannot assume that sheets, alerts or the HUD were
    // closed, or that downloads have ended.
    void cleanup()
    {
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        // Closes through the cancel index, so clearing up does not set off one of the sheet's
        // actions.
        for (ActionSheet *sheet : ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
        ProgressHUD::dismiss();
        QTRY_VERIFY(hudGone());
        ZRPlayer::sharedPlayer().stop();
        // A stalled download would never end by itself, and the wait for zero network activity
        // below would run into its limit. Hence downloads are cancelled and faults cleared first.
        ZRDownloader::sharedDownloader().cancelAllCurrentDownloadings();
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // The catcher is a local of the test and is already destroyed here. A test that stopped
        // halfway may have left its handler registered.
        unsetURLHandler(QStringLiteral("https"));
        // The finger goes before the window it taps, and the image loader before the app whose
        // HTTP client it was given.
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_found.clear();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // Without a current track the button is off and the operation shows nothing.
    void nothingWithoutATrack()
    {
        QVERIFY(!m_root->moreButton()->isEnabled());
        m_finger->tap(m_root->moreButton());
        // A tap on a disabled button does not reach the handler, so the handler is also called
        // directly to check that it holds back by itself.
        m_root->moreButtonTapped(nullptr);
        // Waits for the length of a slide, so that a sheet opened by mistake would have had time
        // to appear.
        QTest::qWait(ActionSheet::kSlideMs);
        QVERIFY(ActionSheet::visibleSheets().isEmpty());
    }

    // The favourite button by the current track's downloading state, and what choosing it does:
    // a running download is cancelled, a waiting one leaves the queue, a favourite goes.
    void moreSheetByDownloadState_data()
    {
        // Only a track with no download at all offers adding. The running and waiting rows already
        // offer removal although their files are not complete.
        QTest::addColumn<ZRMusicDownloadingState>("state");
        QTest::addColumn<QString>("favouriteButton");
        QTest::newRow("none") << ZRMusicDownloadingStateNone << kAddFavourite;
        QTest::newRow("downloading") << ZRMusicDownloadingStateDownloading << kRemoveFavourite;
        QTest::newRow("downloaded") << ZRMusicDownloadingStateDownloaded << kRemoveFavourite;
        QTest::newRow("waiting") << ZRMusicDownloadingStateWaiting << kRemoveFavourite;
    }

    void moreSheetByDownloadState()
    {
        QFETCH(ZRMusicDownloadingState, state);
        QFETCH(QString, favouriteButton);
        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        const bool inQueue = state == ZRMusicDownloadingStateDownloading || state == ZRMusicDownloadingStateWaiting;
        // The fault is set before the download is requested, so it is in force when the stream is
        // asked for. The "downloaded" row must run without it, or it would never reach its state.
        if (inQueue) // downloads that never end
            QVERIFY(m_standin.setFault(QStringLiteral("stream"), fault("stall")));
        QVERIFY(playFound());
        const CMusicPtr music = current();
        const CMusicPtr ahead = m_found.at(2);
        // Another track is requested first and, stalled, keeps the downloader busy. The current
        // track, requested second, therefore stays waiting.
        if (state == ZRMusicDownloadingStateWaiting)
            downloader.downloadMusic(ahead);
        if (state != ZRMusicDownloadingStateNone)
            downloader.downloadMusic(music);
        // The row's state has to be reached before the sheet opens, because the favourite button's
        // title depends on it.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(music), state, kWait);

        ActionSheet *sheet = openMoreSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->title().isEmpty());
        QCOMPARE(sheet->buttonTitles(), QStringList({favouriteButton, kAddToMyAudio, kShare, kCancel}));
        QCOMPARE(sheet->cancelButtonIndex(), 3);
        if (state == ZRMusicDownloadingStateNone || state == ZRMusicDownloadingStateDownloaded)
            QVERIFY(test::saveScreenshot(m_window.get(), state == ZRMusicDownloadingStateNone
                                                             ? QStringLiteral("Root-more-sheet-add")
                                                             : QStringLiteral("Root-more-sheet-remove")));

        QVERIFY(test::choose(*m_finger, sheet, favouriteButton));
        // The button works in opposite directions: from no download it must end with a file on
        // disk, from the other three states with no download and no file.
        if (state == ZRMusicDownloadingStateNone) {
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(music), ZRMusicDownloadingStateDownloaded, kWait);
            QVERIFY(QFile::exists(music->filePath()));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(music), ZRMusicDownloadingStateNone, kWait);
            QVERIFY(!QFile::exists(music->filePath()));
        }
        // Taking the waiting track out of the queue must not touch the one being fetched ahead of
        // it.
        if (state == ZRMusicDownloadingStateWaiting)
            QCOMPARE(stateOf(ahead), ZRMusicDownloadingStateDownloading); // the other download runs on
        if (state == ZRMusicDownloadingStateDownloading)
            QVERIFY(!downloader.currentDownloadingMusic());
    }

    // The buttons read the current track when chosen: a track change while the sheet is up moves
    // the action to the new track, and with no track left the action does nothing.
    void theActionFollowsTheCurrentTrack()
    {
        QVERIFY(playFound(0));
        const CMusicPtr first = current();
        ActionSheet *sheet = openMoreSheet();
        QVERIFY(sheet);
        // The track changes behind the open sheet, which still shows the buttons made for the
        // first one.
        ZRPlayer::sharedPlayer().playNextMusic();
        QTRY_VERIFY(current() && current() != first);
        const CMusicPtr second = current();
        QVERIFY(test::choose(*m_finger, sheet, kAddFavourite));
        // Waiting for the second track to finish comes first, so that the check on the first one
        // is made after the action has had its effect.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(second), ZRMusicDownloadingStateDownloaded, kWait);
        QCOMPARE(stateOf(first), ZRMusicDownloadingStateNone);

        sheet = openMoreSheet();
        QVERIFY(sheet);
        ZRPlayer::sharedPlayer().playNextMusic();
        QTRY_VERIFY(current() && current() != second);
        const CMusicPtr third = current();
        QVERIFY(test::choose(*m_finger, sheet, kAddToMyAudio));
        QTRY_VERIFY_WITH_TIMEOUT(hudGone(), kWait);
        const QJsonArray added = recorded(QStringLiteral("audio.add"));
        QCOMPARE(added.size(), 1);
        // The request must name the track that is current at the tap, by both its own id and its
        // owner's, not the one that was playing when the sheet opened.
        QCOMPARE(test::StandInSession::parameter(added.at(0), QStringLiteral("aid")), third->mID());
        QCOMPARE(test::StandInSession::parameter(added.at(0), QStringLiteral("oid")), third->ownerID());

        // The queue runs out while the sheets are up: every button does nothing.
        ZRPlayer &player = ZRPlayer::sharedPlayer();
        // With looping off, a queue of one track ends with no current track instead of starting
        // over.
        player.setLoopMode(ZRPlayerLoopModeOff);
        for (const QString &title : {kAddFavourite, kAddToMyAudio, QStringLiteral("ВКонтакте"), QStringLiteral("Twitter"),
                                     QStringLiteral("Facebook")}) {
            // The previous round used up the queue, so a new one with the single track is started,
            // and it must really be playing before the seek.
            player.playMusicsArray({third}, 0);
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
            // The "audio.add" from the earlier part of the test would otherwise still be counted
            // in the check for an empty list below.
            QVERIFY(m_standin.clearRecorded());
            test::URLCatcher catcher;
            setURLHandler(QStringLiteral("https"), &catcher, "open");
            ActionSheet *sheet = openMoreSheet();
            QVERIFY(sheet);
            // The three share targets sit on the second sheet, which has to be opened while there
            // is still a track. Only then does the queue run out.
            if (title != kAddFavourite && title != kAddToMyAudio) {
                QVERIFY(test::choose(*m_finger, sheet, kShare));
                sheet = test::shownSheet();
                QVERIFY(sheet);
            }
            player.seekToTime(third->duration()); // the stand-in's tone is shorter still
            QTRY_VERIFY_WITH_TIMEOUT(!current(), kWait);
            QVERIFY(test::choose(*m_finger, sheet, title));
            QTest::qWait(ActionSheet::kSlideMs); // time for anything the tap might have opened
            QVERIFY(hudGone());
            QVERIFY(ActionSheet::visibleSheets().isEmpty());
            QVERIFY(AlertView::visibleAlerts().isEmpty());
            QVERIFY(!m_root->presentedViewController());
            // The handler is removed while the catcher still exists, since the catcher is
            // destroyed at the end of this round.
            unsetURLHandler(QStringLiteral("https"));
            QVERIFY(catcher.opened.isEmpty());
            QCOMPARE(stateOf(third), ZRMusicDownloadingStateNone);
            QVERIFY(recorded(QStringLiteral("audio.add")).isEmpty());
        }
    }

    // The HUD spins, keeping every click from the window, until VK's answer; then it flashes the
    // outcome and goes. A stalled server ends in the error once the client's timeout passes.
    void addToMyAudio_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("flash");
        // The delay of 600 ms keeps the HUD in its first state long enough to be checked and
        // pictured before the answer arrives.
        QTest::newRow("added") << QJsonObject{{QStringLiteral("delayMs"), 600}} << QStringLiteral("Добавлено");
        QTest::newRow("connection closed") << fault("close") << QStringLiteral("Ошибка");
        QTest::newRow("stalled") << fault("stall") << QStringLiteral("Ошибка");
        QTest::newRow("server error") << QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("busy")}}
                                      << QStringLiteral("Ошибка");
    }

    void addToMyAudio()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, flash);
        // At 1500 ms the stalled row gives up and shows the error, while the "added" row with its
        // 600 ms delay still gets its answer in time.
        m_app->httpClient().setInactivityTimeout(1500);
        QVERIFY(m_standin.setFault(QStringLiteral("audio.add"), answer));
        QVERIFY(playFound());
        int updates = 0;
        QObject observer;
        // Counts the announcements that the user's music has changed: one is due after a success
        // and none after an error.
        NotificationCenter::defaultCenter().addObserver(NTF_MY_MUSICS_UPDATED, &observer,
                                                        [&](const Notification &) { ++updates; });
        ActionSheet *sheet = openMoreSheet();
        QVERIFY(sheet);
        QVERIFY(test::choose(*m_finger, sheet, kAddToMyAudio));
        // Checked without polling: the HUD has to be up as soon as the choice has been made, or
        // further taps could get through.
        QVERIFY(ProgressHUD::isVisible());
        QCOMPARE(ProgressHUD::status(), QStringLiteral("Добавление"));
        if (QTest::currentDataTag() == QByteArrayLiteral("added")) {
            QTest::qWait(ProgressHUD::kFadeMs + 100); // faded in, for the picture
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-hud-adding")));
        }
        m_finger->tap(m_root->moreButton()); // blocked by the HUD
        QTest::qWait(ActionSheet::kSlideMs);
        QVERIFY(ActionSheet::visibleSheets().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(ProgressHUD::status(), flash, kWait);
        QVERIFY(ProgressHUD::isVisible());
        // Derived from the expected text, so the three error rows share one branch whatever kind
        // of failure they cause.
        const bool added = flash == u"Добавлено";
        if (QTest::currentDataTag() == QByteArrayLiteral("added") || QTest::currentDataTag() == QByteArrayLiteral("server error"))
            QVERIFY(test::saveScreenshot(m_window.get(), added ? QStringLiteral("Root-hud-added") : QStringLiteral("Root-hud-error")));
        // Read while the outcome is still showing, so the notification must have been sent by the
        // time the HUD changes its text.
        QCOMPARE(updates, added ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(hudGone(), kWait);
        const QJsonArray requests = recorded(QStringLiteral("audio.add"));
        // Exactly one request also holds for the error rows: a failure is reported and not tried
        // again.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(test::StandInSession::parameter(requests.at(0), QStringLiteral("aid")), current()->mID());
        m_finger->tap(m_root->moreButton()); // the window takes clicks again
        QVERIFY(test::shownSheet());
    }

    // The VK compose sheet: the text as the user edited it is the message, the store link goes as
    // an attachment beside the track; a failed post says so; a cancelled sheet posts nothing.
    void wallPost_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("alert"); // empty: none
        QTest::newRow("posted") << true << QJsonObject() << QString();
        QTest::newRow("failed") << true << fault("close") << QStringLiteral("Не удалось опубликовать сообщение");
        QTest::newRow("cancelled") << false << QJsonObject() << QString();
    }

    void wallPost()
    {
        QFETCH(bool, post);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, alert);
        if (!answer.isEmpty())
            QVERIFY(m_standin.setFault(QStringLiteral("wall.post"), answer));
        QVERIFY(playFound());
        const CMusicPtr music = current();
        QVERIFY(shareVia(QStringLiteral("ВКонтакте")));
        const std::shared_ptr<ComposeSheet> sheet = composeSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), QStringLiteral("ВКонтакте"));
        // The sheet shows no attachment although the request will carry the track and the link;
        // those are checked in the recorded post below.
        QVERIFY(!sheet->hasAttachment());
        QCOMPARE(sheet->text(), shareText(music));
        // The widgets are found by object name, so these three names have to stay the same in the
        // compose sheet.
        auto *edit = sheet->view()->findChild<QPlainTextEdit *>(QStringLiteral("composeText"));
        auto *postButton = sheet->view()->findChild<QPushButton *>(QStringLiteral("composePostButton"));
        auto *cancelButton = sheet->view()->findChild<QPushButton *>(QStringLiteral("composeCancelButton"));
        QCOMPARE(postButton->text(), QStringLiteral("Опублик."));
        QCOMPARE(cancelButton->text(), kCancel);
        QTRY_VERIFY(edit->hasFocus());
        // The typed words are expected at the very end of the message, so the sheet has to open
        // with the cursor after the prepared text.
        QTest::keyClicks(edit, QStringLiteral(" Listen!"));
        if (post && alert.isEmpty())
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-compose-vk")));
        m_finger->tap(post ? postButton : cancelButton);
        // Waits for the sheet to close and the network to fall idle, so that the count of posts
        // below is final. For the cancelled row that count is zero.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);

        const QJsonArray posts = recorded(QStringLiteral("wall.post"));
        QCOMPARE(posts.size(), post ? 1 : 0);
        if (post) {
            const QString message = test::StandInSession::parameter(posts.at(0), QStringLiteral("message"));
            QCOMPARE(message, shareText(music) + QStringLiteral(" Listen!"));
            QVERIFY(!message.contains(AppConfig::storeLink()));
            // The attachments are one comma-separated value. Owner 12 and track 34 would give
            // "audio12_34," followed by the store link.
            QCOMPARE(test::StandInSession::parameter(posts.at(0), QStringLiteral("attachments")),
                     QStringLiteral("audio") + music->ownerID() + u'_' + music->mID() + u',' + AppConfig::storeLink());
        }
        if (alert.isEmpty()) {
            QVERIFY(AlertView::visibleAlerts().isEmpty());
            return;
        }
        AlertView *shown = shownAlert();
        QVERIFY(shown);
        QCOMPARE(shown->title(), QStringLiteral("Ошибка"));
        QCOMPARE(shown->message(), alert);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-alert-post-failed")));
        dismissAlert(shown);
    }

    // Twitter's and Facebook's share pages get the text and the link whole, percent-encoded; with
    // nowhere to open them each says so in its own words.
    void socialSharing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("unavailable");
        QTest::newRow("Twitter") << QStringLiteral("Twitter") << QStringLiteral("Невозможно отправить твит");
        QTest::newRow("Facebook") << QStringLiteral("Facebook") << QStringLiteral("Невозможно опубликовать сообщение");
    }

    void socialSharing()
    {
        QFETCH(QString, target);
        QFETCH(QString, unavailable);
        QVERIFY(playFound());
        const CMusicPtr music = current();
        // These names are full of characters with a meaning in URLs. Left as they are, the "&"
        // would end the text parameter early and the "#" would cut off the rest of the query.
        music->setArtist(QStringLiteral("AC/DC & Queen"));
        music->setTitle(QStringLiteral("Я?#=%"));

        test::URLCatcher catcher;
        setURLHandler(QStringLiteral("https"), &catcher, "open");
        // Twitter's row takes the steps of shareVia() one by one, to get a picture of the share
        // sheet between the two choices.
        if (target == u"Twitter") {
            ActionSheet *more = openMoreSheet();
            QVERIFY(more && test::choose(*m_finger, more, kShare));
            QVERIFY(test::shownSheet());
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-share-sheet")));
            QVERIFY(test::choose(*m_finger, ActionSheet::visibleSheets().last(), target));
        } else {
            QVERIFY(shareVia(target));
        }
        QTRY_COMPARE(catcher.opened.size(), 1);
        const QUrl page = catcher.opened.first();
        const QByteArray encoded = page.toEncoded();
        // Looks at the encoded form because a decoded value no longer tells whether the slash was
        // escaped as %2F. The whole URL is printed if the check fails.
        QVERIFY2(!encoded.contains("AC/DC") && !encoded.contains("& Queen"), encoded.constData());
        const QUrlQuery query(page);
        if (target == u"Twitter") {
            // Full decoding turns %25 back into "%" and %26 into "&", so the comparison shows that
            // the text survived the round trip unchanged.
            QCOMPARE(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), shareText(music));
            QCOMPARE(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), AppConfig::storeLink());
        } else {
            QCOMPARE(query.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), AppConfig::storeLink());
        }
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        // Without the handler the next share goes to the desktop's own way of opening links, which
        // is then made to fail.
        unsetURLHandler(QStringLiteral("https"));

        // No browser anywhere.
        QTemporaryDir emptyPath;
        // PATH names an empty directory, so no program can be found by name, and the two variables
        // that could name a browser are emptied. These objects live until the end of the test and
        // so cover the whole second share.
        test::ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
        test::ScopedEnv browser("BROWSER", QByteArray());
        test::ScopedEnv defaultBrowser("DEFAULT_BROWSER", QByteArray());
        QVERIFY(shareVia(target));
        AlertView *alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("Ошибка"));
        QCOMPARE(alert->message(), unavailable);
        QCOMPARE(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Root-alert-") + target));
        dismissAlert(alert);
        // Still one URL, the one from the first share: the failed attempt did not reach the
        // catcher.
        QCOMPARE(catcher.opened.size(), 1);
    }
};

// The Q_OBJECT class is defined in a source file, so moc's output has to be included after it for
// the test slots to be found.
ZARNIK_WIDGET_TEST_MAIN(RootMenusTest)
#include "tst_rootmenus.moc"
