#include "ActionSheet.h"
#include "AppConfig.h"
#include "AppWindow.h"
#include "CConnectToUsViewController.h"
#include "CInformationViewController.h"
#include "CLastFMLoginViewController.h"
#include "CPlayerViewController.h"
#include "CRootViewController.h"
#include "CSettingsViewController.h"
#include "CSwitchTableViewCell.h"
#include "CTextTableViewCell.h"
#include "CTutorialViewController.h"
#include "CWebViewController.h"
#include "DocumentsDirectory.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "KQVKLogin.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "MailComposer.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "OpenURL.h"
#include "PagingScrollView.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "Switch.h"
#include "TestRoot.h"
#include "TestSoundServer.h"
#include "Theme.h"
#include "URLCatcher.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"
#include "ZRSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;
const QString kQuery = QStringLiteral("Полярный Трамвай");
const QString kLastFMName = QStringLiteral("zarnik_demo");
const QString kLastFMPassword = QStringLiteral("standin-demo");

// The flag's key depends on the application version, so the tests compute it the way the
// application does. The flag decides whether section 0 has its storage row.
QString configuredKey()
{
    return ZRService::configuredKey(AppConfig::shortVersionString());
}

// Reads the palette role that a QLabel draws its plain text with, so the colour tests compare the
// colour set on the label and need no pixels.
QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// The settings presented by the signed-in root screen in a shown window, over the real services,
// player, keyring and store, against the local stand-in: the storage row, the two switches with
// the Last.fm sign-in and sign-out, the rows' taps, the tell-friends mail, and the VK sign-out.
class SettingsScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::StandInSession m_standin;
    // Optional, so that init() can build a new root in place and cleanup() can destroy it at a
    // chosen point, after everything that uses it.
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    // Works on the raw pointer of m_window, so it is made after the window and reset before it.
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;
    test::URLCatcher m_catcher;

    // Null while the root presents nothing, or presents something other than a navigation
    // controller such as the tutorial. The result shares ownership: a test that waits for the
    // settings to be destroyed must not hold on to it.
    std::shared_ptr<NavigationController> stack() const
    {
        return std::dynamic_pointer_cast<NavigationController>(m_root->presentedViewController());
    }
    // The bottom controller of the stack, so it is still found when another page has been pushed
    // on top. value(0) yields a null pointer for an empty stack instead of asserting.
    std::shared_ptr<CSettingsViewController> settings() const
    {
        const auto nav = stack();
        return nav ? std::dynamic_pointer_cast<CSettingsViewController>(nav->viewControllers().value(0)) : nullptr;
    }
    // Dereferences settings() without a check, so it may be called only while the settings are
    // presented.
    TableView *table() const { return settings()->table(); }

    // The cell of a row, scrolled into view first.
    TableViewCell *cell(int section, int row) const
    {
        table()->scrollToRowAtIndexPath(IndexPath{section, row}, false);
        return table()->cellForRowAtIndexPath(IndexPath{section, row});
    }
    // Null when the row holds another kind of cell, which is what the QVERIFY(row) checks in the
    // tests rely on.
    CTextTableViewCell *textCell(int section, int row) const { return qobject_cast<CTextTableViewCell *>(cell(section, row)); }
    // The switches sit in row 0 of their sections: 1 is loading information, 2 is Last.fm
    // scrobbling. Any other kind of cell gives null.
    Switch *switchOf(int section) const
    {
        auto *switchCell = qobject_cast<CSwitchTableViewCell *>(cell(section, 0));
        return switchCell ? switchCell->cellSwitch() : nullptr;
    }

    // Quiet means three things at once: the launch overlay has been taken out of its parent, no
    // transition runs, and no request is counted as active. With one of them left out, a tap could
    // land on the overlay or a late answer could disturb a test.
    bool settled() const
    {
        return !m_root->launchView()->parent() && !m_root->isInTransition() && NetworkActivity::shared().activityCount() == 0;
    }

    // Through the player page's settings button, as the user opens them.
    void presentSettings()
    {
        // The player is the second page of the root's scroll view, one page width to the right:
        // for a view 320 wide the offset is (320, 0). Without the scroll the settings button would
        // not be under the finger.
        m_root->scrollView()->setContentOffset(QPoint(m_root->scrollView()->width(), 0), false);
        m_finger->tap(m_root->playerViewController()->settingsButton());
        // Waits for the end of the transition as well as for the stack, because the tests tap rows
        // straight after this returns.
        QTRY_VERIFY(stack() && !m_root->isInTransition());
        QVERIFY(settings());
        QCOMPARE(settings()->rootRevealController(), m_root);
    }

    // A real mobile session of the stand-in, kept as the sign-in screen keeps it.
    bool signInToLastFM()
    {
        // Set by both callbacks, so a refused sign-in ends the wait at once instead of running
        // into the timeout.
        bool done = false;
        LastFMClient &client = LastFMClient::sharedClient();
        client.getSessionForUser(kLastFMName, kLastFMPassword, [&](const QVariantMap &reply) {
            // The client is filled first and the stored values are read back from it, so the
            // memory and the two stores hold the same session and name.
            client.setSession(reply.value(QStringLiteral("key")).toString());
            client.setUsername(reply.value(QStringLiteral("name")).toString());
            Keychain::standard().setValue(UD_LAST_FM_SESSION, *client.session());
            UserDefaults::standard().setString(UD_LAST_FM_USER_NAME, *client.username());
            done = true;
        }, [&](const LastFMError &) { done = true; });
        // An error also sets done, so only the session tells success from refusal.
        return QTest::qWaitFor([&] { return done; }, kWait) && client.session().has_value();
    }

    // Asks the client's memory, the keyring and the defaults together, since a sign-in has to
    // reach all three.
    static bool lastFMSignedIn()
    {
        return LastFMClient::sharedClient().session() && Keychain::standard().value(UD_LAST_FM_SESSION)
               && UserDefaults::standard().hasKey(UD_LAST_FM_USER_NAME);
    }
    // Not the plain negation of lastFMSignedIn(): if just one of the values were left behind, both
    // functions would return false. That is why the sign-out test compares both.
    static bool lastFMSignedOut()
    {
        return !LastFMClient::sharedClient().session() && !LastFMClient::sharedClient().username()
               && !Keychain::standard().value(UD_LAST_FM_SESSION) && !UserDefaults::standard().hasKey(UD_LAST_FM_USER_NAME);
    }

    // Turns the asynchronous search into a blocking one. An empty list can mean no match, an error
    // or a timeout, so callers check the size before they index it; only the timeout leaves a
    // warning.
    QList<CMusicPtr> search(const QString &query)
    {
        QList<CMusicPtr> result;
        bool done = false;
        ZRService::sharedService().vkSearchString(query, [&](const QList<CMusicPtr> &musics) { result = musics, done = true; },
                                                  [&] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            qWarning("no answer from the stand-in");
        return result;
    }

    // Plays one track of the list until the stand-in has seen its cover looked up: the player
    // asks for it in the same turn as it scrobbles.
    bool play(const QList<CMusicPtr> &musics, int index)
    {
        // Counted before playback starts, so that only a new lookup ends the wait: with 3 already
        // recorded, the fourth is the one waited for.
        const qsizetype covers = m_standin.recorded(QStringLiteral("track.search")).size();
        ZRPlayer::sharedPlayer().playMusicsArray(musics, index);
        return QTest::qWaitFor([&] {
            // The player must be playing this very track, compared by pointer. The state alone
            // would already be true when another track was playing before the call.
            return ZRPlayer::sharedPlayer().state() == ZRPlayerStatePlaying
                   && ZRPlayer::sharedPlayer().currentPlayingMusic() == musics.at(index)
                   && m_standin.recorded(QStringLiteral("track.search")).size() > covers;
        }, kWait);
    }
    // Counts from the point where init() emptied the record, so each test starts from zero.
    qsizetype scrobbles() const { return m_standin.recorded(QStringLiteral("track.scrobble")).size(); }

    // Null for several sheets as well as for none, so QTRY_VERIFY(sheet()) also proves that
    // exactly one sheet is up.
    static ActionSheet *sheet()
    {
        const QList<ActionSheet *> sheets = ActionSheet::visibleSheets();
        return sheets.size() == 1 ? sheets.first() : nullptr;
    }
    // Chooses a sheet's button by its title, with the finger, once the sheet has slid in.
    bool choose(const QString &title)
    {
        ActionSheet *shown = sheet();
        if (!shown)
            return false;
        // While the sheet is sliding its buttons move, and a tap aimed at one could miss. The 50
        // ms are a margin on top of the animation.
        QTest::qWait(ActionSheet::kSlideMs + 50);
        // indexOf() gives -1 for a title the sheet does not have, and the choice then fails
        // without a tap.
        const int index = shown->buttonTitles().indexOf(title);
        if (index < 0)
            return false;
        // A QPointer turns null when its object is destroyed, so the wait can watch the sheet go
        // without touching freed memory. Once choose() has returned true, the effects of the
        // button can be checked.
        const QPointer<ActionSheet> leaving(shown);
        m_finger->tap(shown->button(index));
        // The button's handler runs once the sheet has slid away, and the sheet goes with it.
        return QTest::qWaitFor([&] { return !leaving; }, 5000);
    }

    // Downloaded tracks whose files take that many megabytes in all, in files of real sizes.
    static void storeFilesOfMB(double megabytes)
    {
        UserDefaults::standard().setBool(configuredKey(), false); // favourites without a download
        // Large totals are split: 9500 MB becomes three files of about 3167 MB each, while 1234.9
        // MB stays a single file of about 1 234 900 000 bytes. A megabyte is a million bytes here;
        // counted by 1 048 576 the same file would read 1177 and not the expected 1234.
        const int files = megabytes > 4000 ? 3 : 1;
        for (int i = 0; i < files; ++i) {
            auto music = std::make_shared<CMusic>();
            // The running number gives each track its own MID: 2718281_990000, then 2718281_990001
            // and so on.
            music->setMID(QStringLiteral("2718281_%1").arg(990000 + i));
            music->setTitle(QStringLiteral("Запись %1").arg(i));
            music->setArtist(QStringLiteral("Исполнитель"));
            ZRDownloader::sharedDownloader().downloadMusic(music);
            // cleanup() removes the whole documents directory, so it may not exist at this point.
            // mkpath() also succeeds when it does.
            QDir().mkpath(documentsDirectory());
            QFile file(music->filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sparse: the size counts, not the blocks.
            QVERIFY(file.resize(qint64(megabytes * 1000000.0 / files)));
        }
        // Leaves the flag on whatever it was before. theStorageRow() sets its own value
        // afterwards, while renderSettings() counts on this one for its second set of pictures.
        UserDefaults::standard().setBool(configuredKey(), true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Lets the pointer type travel in queued signals and in QVariant. Once per process is
        // enough.
        qRegisterMetaType<CMusicPtr>();
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    // The order matters: the image loader needs the root's HTTP client, the sign-in and the launch
    // flag must be in place before the root controller starts, and the finger needs an existing
    // window. The test body begins only when the screen has settled.
    void init()
    {
        m_catcher.opened.clear();
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        // Emptied after the sign-in and before the root controller exists, so the record holds the
        // requests of this test's screen and none of the sign-in's.
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
    }

    // Runs after every data row, also after a failed or skipped one, so it undoes things whether
    // or not the test did them. Both URL schemes are released first, then playback is stopped so
    // that it starts no further requests.
    void cleanup()
    {
        unsetURLHandler(QStringLiteral("https"));
        unsetURLHandler(QStringLiteral("mailto"));
        ZRPlayer::sharedPlayer().stop();
        QVERIFY(m_standin.clearFaults());
        // Requests under way are allowed to finish while the screen and services that may receive
        // their answers still exist.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        Keychain::standard().removeValue(UD_LAST_FM_SESSION);
        // The removal has to reach the keyring before the application root goes and the next test
        // starts; a leftover session would make that test begin signed in to Last.fm.
        Keychain::standard().waitForPendingWrites();
        UserDefaults::standard().removeObjectForKey(UD_LAST_FM_USER_NAME);
        UserDefaults::standard().removeObjectForKey(UD_IS_NOT_TO_LOAD_INFO);
        // Takes the files of storeFilesOfMB() with it. Otherwise the next storage test would add
        // them to its own total.
        QDir(documentsDirectory()).removeRecursively();
        // The loader was built on the HTTP client of m_app, so it goes first.
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // Without the flag the list starts with the information switch under no gap; with it, the
    // storage row reads the downloaded files' whole megabytes, up to the fixed capacity.
    void theStorageRow_data()
    {
        // The detail text is a whole number cut off, not rounded: 1234.9 reads 1234. Above the
        // capacity it is capped, so 9500 reads 8000. The row without the flag leaves the text
        // empty, as its test returns before the comparison.
        QTest::addColumn<bool>("configured");
        QTest::addColumn<double>("megabytes");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no flag") << false << 0.0 << QString();
        QTest::newRow("nothing downloaded") << true << 0.0 << QStringLiteral("0MB / 8000MB");
        QTest::newRow("a part of a megabyte is not counted") << true << 1234.9 << QStringLiteral("1234MB / 8000MB");
        QTest::newRow("more than the capacity") << true << 9500.0 << QStringLiteral("8000MB / 8000MB");
    }

    void theStorageRow()
    {
        QFETCH(bool, configured);
        QFETCH(double, megabytes);
        QFETCH(QString, detail);
        if (megabytes > 0)
            storeFilesOfMB(megabytes);
        // Set after storeFilesOfMB(), which leaves the flag on, and before the list is presented.
        UserDefaults::standard().setBool(configuredKey(), configured);
        presentSettings();

        QCOMPARE(table()->numberOfSections(), 5);
        // Without the flag section 0 stays but has no rows and no header height, so the numbers of
        // the other sections are the same in both cases.
        QCOMPARE(table()->numberOfRowsInSection(0), configured ? 1 : 0);
        QCOMPARE(settings()->heightForHeaderInSection(table(), 0), configured ? 30 : 0);
        for (int section = 1; section < 5; ++section)
            QCOMPARE(settings()->heightForHeaderInSection(table(), section), 30);
        if (!configured) {
            // The first row in view is the information switch, straight under the bar.
            QCOMPARE(table()->indexPathsForVisibleRows().value(0), (IndexPath{1, 0}));
            // The 30 is the header of section 1 alone: section 0 adds 0 for its header and 0 for
            // its rows.
            QCOMPARE(table()->rectForRowAtIndexPath(IndexPath{1, 0}).top(), 30);
            return;
        }
        CTextTableViewCell *row = textCell(0, 0);
        QVERIFY(row);
        QCOMPARE(row->textLabel()->text(), QStringLiteral("Занято"));
        QCOMPARE(row->detailedTextLabel()->text(), detail);
        QVERIFY(row->detailedTextLabel()->isVisibleTo(row));
        QVERIFY(!row->disclosureIndicatorImageView()->isVisibleTo(row));
        QVERIFY(row->unselectable());
        QCOMPARE(row->selectionStyle(), TableViewCell::SelectionStyleNone);
    }

    // Every row of the list, as it is dressed.
    void theRows()
    {
        presentSettings();
        struct Row {
            int section, row;
            QString title;
            bool arrow;
            bool unselectable;
        };
        const QList<Row> rows{{3, 0, QStringLiteral("Оценить приложение"), false, true},
                              {3, 1, QStringLiteral("Рассказать друзьям"), false, false},
                              {3, 2, QStringLiteral("Связаться с нами"), true, false},
                              {4, 0, QStringLiteral("Информация"), true, false},
                              {4, 1, QStringLiteral("Просмотреть руководство"), false, false},
                              {4, 2, QStringLiteral("Выйти"), false, false}};
        for (const Row &expected : rows) {
            CTextTableViewCell *row = textCell(expected.section, expected.row);
            QVERIFY(row);
            QCOMPARE(row->textLabel()->text(), expected.title);
            QCOMPARE(row->disclosureIndicatorImageView()->isVisibleTo(row), expected.arrow);
            QCOMPARE(row->unselectable(), expected.unselectable);
            // The top separator belongs to the first row of a section; the rows below it must have
            // it hidden, even in a reused cell.
            QCOMPARE(row->topSeparatorImageView()->isVisibleTo(row), expected.row == 0);
            QVERIFY(!row->detailedTextLabel()->isVisibleTo(row));
            // Only the rate row has a colour of its own, also in a reused cell.
            QCOMPARE(textColor(row->textLabel()), expected.unselectable ? Theme::accent() : Theme::white());
        }
        auto *info = qobject_cast<CSwitchTableViewCell *>(cell(1, 0));
        auto *scrobbling = qobject_cast<CSwitchTableViewCell *>(cell(2, 0));
        QCOMPARE(info->textLabel()->text(), QStringLiteral("Загружать информацию"));
        QCOMPARE(scrobbling->textLabel()->text(), QStringLiteral("Скробблинг в Last.fm"));
        QCOMPARE(scrobbling->cellSwitch()->onColor(), QColor(196, 30, 35));
        QVERIFY(!info->swtch() && !scrobbling->swtch());
        QCOMPARE(info->reuseIdentifier(), QStringLiteral("CSwitchTableViewCellID"));
    }

    // Pressed, a row turns orange until it is let go; the storage and rate rows keep theirs.
    void theRowsUnderTheFinger_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("pressed");
        QTest::addColumn<QColor>("atRest");
        // The storage and rate rows have equal colours pressed and at rest, the other two change
        // from white to the accent and back.
        QTest::newRow("storage") << 0 << 0 << Theme::white() << Theme::white();
        QTest::newRow("rate") << 3 << 0 << Theme::accent() << Theme::accent();
        QTest::newRow("tell friends") << 3 << 1 << Theme::accent() << Theme::white();
        QTest::newRow("sign out") << 4 << 2 << Theme::accent() << Theme::white();
    }

    void theRowsUnderTheFinger()
    {
        QFETCH(int, section);
        QFETCH(int, row);
        QFETCH(QColor, pressed);
        QFETCH(QColor, atRest);
        presentSettings();
        CTextTableViewCell *target = textCell(section, row);
        m_finger->press(target, QPoint(100, 20));
        // Asked of all four rows: the two that keep their colour are highlighted as well, so the
        // unchanged text is not just a press that missed.
        QVERIFY(target->isHighlighted());
        QCOMPARE(textColor(target->textLabel()), pressed);
        m_finger->move(target, QPoint(100, 200)); // away: a drag, not a tap
        m_finger->release(target, QPoint(100, 200));
        QTRY_VERIFY(!target->isHighlighted());
        QCOMPARE(textColor(target->textLabel()), atRest);
    }

    // Loading the list, again and again and with its cells reused, sends no switch action; then
    // one click sends its own row's action once.
    void theSwitchesShowTheSettings_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("notToLoadInfo");
        // Between them the two rows show each switch both on and off. The first has both on, the
        // second has both off.
        QTest::newRow("signed in, loading information") << true << false;
        QTest::newRow("signed out, not loading information") << false << true;
    }

    void theSwitchesShowTheSettings()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, notToLoadInfo);
        if (signedIn)
            QVERIFY(signInToLastFM());
        ZRSettings::sharedSettings().setIsNotToLoadInfo(notToLoadInfo);
        presentSettings();
        // Scrolling between the far ends puts the switch cells through reuse, and each reload sets
        // their state again. A switch that took being set for being clicked would change a
        // setting, open a sheet or bring the sign-in here.
        for (int i = 0; i < 3; ++i) {
            table()->scrollToRowAtIndexPath(IndexPath{4, 2}, false);
            table()->scrollToRowAtIndexPath(IndexPath{1, 0}, false);
            table()->reloadData();
        }
        // The setting is stored negated: the switch is on when isNotToLoadInfo() is false.
        QCOMPARE(switchOf(1)->isOn(), !notToLoadInfo);
        QCOMPARE(switchOf(2)->isOn(), signedIn);
        QCOMPARE(ZRSettings::sharedSettings().isNotToLoadInfo(), notToLoadInfo);
        QCOMPARE(LastFMClient::sharedClient().session().has_value(), signedIn);
        QVERIFY(ActionSheet::visibleSheets().isEmpty());
        QCOMPARE(stack()->presentedViewController(), nullptr);

        // One tap must flip the setting exactly once, since a doubled action would bring it back
        // to its old value. The checks that follow show that the scrobbling switch's action did
        // not run with it.
        m_finger->tap(switchOf(1));
        QCOMPARE(ZRSettings::sharedSettings().isNotToLoadInfo(), !notToLoadInfo);
        QCOMPARE(UserDefaults::standard().boolForKey(UD_IS_NOT_TO_LOAD_INFO), !notToLoadInfo);
        QVERIFY(ActionSheet::visibleSheets().isEmpty());
        QCOMPARE(stack()->presentedViewController(), nullptr);
        QCOMPARE(LastFMClient::sharedClient().session().has_value(), signedIn);
        m_finger->tap(switchOf(1));
        QCOMPARE(ZRSettings::sharedSettings().isNotToLoadInfo(), notToLoadInfo);
    }

    // Turned on, the switch brings the sign-in; closed without signing in, it shows off again.
    void scrobblingOnAsksForTheSignIn()
    {
        presentSettings();
        // Kept to show that a tap on the scrobbling switch does not also send the action of the
        // information switch.
        const bool notToLoadInfo = ZRSettings::sharedSettings().isNotToLoadInfo();
        m_finger->tap(switchOf(2));
        // The page must have finished its transition before its cancel button can be tapped
        // reliably.
        QTRY_VERIFY(std::dynamic_pointer_cast<CLastFMLoginViewController>(stack()->presentedViewController())
                    && !stack()->isInTransition());
        auto login = std::dynamic_pointer_cast<CLastFMLoginViewController>(stack()->presentedViewController());
        QVERIFY(ActionSheet::visibleSheets().isEmpty());
        QCOMPARE(ZRSettings::sharedSettings().isNotToLoadInfo(), notToLoadInfo);
        m_finger->tap(login->cancelButton());
        // Gives up the test's own reference, so it does not keep the closed page alive.
        login.reset();
        QTRY_VERIFY(!stack()->presentedViewController() && !stack()->isInTransition());
        QVERIFY(!switchOf(2)->isOn());
        QVERIFY(lastFMSignedOut());
    }

    // Turned off, the switch asks first: cancelling (by the button or Escape) turns it on again
    // and keeps the session; confirming forgets the session and both keys.
    void scrobblingOffAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stillSignedIn");
        QTest::newRow("Отмена") << "cancel" << true;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("Отключить скробблинг") << "sign out" << false;
    }

    void scrobblingOffAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, stillSignedIn);
        QVERIFY(signInToLastFM());
        presentSettings();
        Switch *control = switchOf(2);
        QVERIFY(control->isOn());
        m_finger->tap(control);
        // The switch moves at once, while the session is still intact until the sheet is answered.
        // From here on the display is ahead of the real state, and cancelling has to bring it
        // back.
        QVERIFY(!control->isOn());
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->title(), QString());
        QCOMPARE(sheet()->buttonTitles(), (QStringList{QStringLiteral("Отключить скробблинг"), QStringLiteral("Отмена")}));
        QCOMPARE(sheet()->destructiveButtonIndex(), 0);
        QVERIFY(lastFMSignedIn());

        if (answer == u"cancel") {
            QVERIFY(choose(QStringLiteral("Отмена")));
        } else if (answer == u"escape") {
            // Here choose() cannot be used, as no button is tapped, so the wait for the slide and
            // the watch on the sheet's end are repeated by hand.
            QTest::qWait(ActionSheet::kSlideMs + 50);
            const QPointer<ActionSheet> leaving(sheet());
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!leaving);
        } else {
            QVERIFY(choose(QStringLiteral("Отключить скробблинг")));
        }
        // For the cancel and escape rows the switch is on and all the values are kept; for the
        // sign-out row it is off and all of them are gone.
        QCOMPARE(control->isOn(), stillSignedIn);
        QCOMPARE(lastFMSignedIn(), stillSignedIn);
        QCOMPARE(lastFMSignedOut(), !stillSignedIn);
        if (!stillSignedIn) // written through
            QVERIFY(!UserDefaults(UserDefaults::standard().filePath()).hasKey(UD_LAST_FM_USER_NAME));
        QVERIFY(stack()->viewControllers().size() == 1 && !stack()->presentedViewController());
    }

    // A track scrobbles while signed in; once signed out in the settings, the next one does not.
    void theNextTrackAfterTheSignOutIsNotScrobbled()
    {
        QVERIFY(signInToLastFM());
        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(found.size() >= 2);
        QVERIFY(play(found, 0));
        // The first scrobble proves that the session works. Without it, the missing second one
        // would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(scrobbles(), 1, kWait);

        presentSettings();
        m_finger->tap(switchOf(2));
        QTRY_VERIFY(sheet());
        QVERIFY(choose(QStringLiteral("Отключить скробблинг")));
        QVERIFY(play(found, 1));
        // The absence of a request cannot be waited for, so the time is fixed.
        QTest::qWait(500); // what was sent with the cover lookup has arrived by now
        QCOMPARE(scrobbles(), 1);
    }

    void theRowsTaps_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("pushed");
        QTest::newRow("Связаться с нами") << 3 << 2 << "CConnectToUsViewController";
        QTest::newRow("Информация") << 4 << 0 << "CInformationViewController";
        // An empty class name marks the row that opens the store link instead of pushing a page.
        QTest::newRow("Оценить приложение") << 3 << 0 << QString();
    }

    void theRowsTaps()
    {
        QFETCH(int, section);
        QFETCH(int, row);
        QFETCH(QString, pushed);
        // Installed for the pushing rows too, so that the last check can show they open no link.
        setURLHandler(QStringLiteral("https"), &m_catcher, "open");
        presentSettings();
        m_finger->tap(cell(section, row));
        QVERIFY(!table()->indexPathForSelectedRow());
        if (pushed.isEmpty()) {
            QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(AppConfig::storeLink())});
            QCOMPARE(stack()->viewControllers().size(), 1);
            return;
        }
        QTRY_COMPARE(stack()->viewControllers().size(), 2);
        // Compares the name of the object's own class, so a base class or a subclass of the
        // expected page would not pass.
        QCOMPARE(QString::fromLatin1(stack()->topViewController()->metaObject()->className()), pushed);
        QVERIFY(m_catcher.opened.isEmpty());
    }

    // Told about, friends get the application's name with its dash in the subject and the
    // store link in the body; without a mail client the row does nothing.
    void tellingFriends_data()
    {
        QTest::addColumn<bool>("mailClient");
        QTest::newRow("a mail client") << true;
        QTest::newRow("none") << false;
    }

    void tellingFriends()
    {
        QFETCH(bool, mailClient);
        test::URLCatcher catcher;
        if (mailClient)
            setURLHandler(QStringLiteral("mailto"), &catcher, "open");
        presentSettings();
        // With no handler installed the desktop may still offer its own mail client, and then the
        // case without one cannot be produced.
        if (!mailClient && MailComposer::canSendMail())
            QSKIP("this desktop names a mail client of its own");
        m_finger->tap(cell(3, 1));
        QVERIFY(!table()->indexPathForSelectedRow());
        if (!mailClient) {
            // Allows the time a presentation would take, so that a composer arriving late would
            // still be caught.
            QTest::qWait(ViewController::kTransitionMs + 50);
            QVERIFY(!stack()->presentedViewController());
            return;
        }
        const auto composer = std::dynamic_pointer_cast<MailComposer>(stack()->presentedViewController());
        QVERIFY(composer);
        QTRY_VERIFY(!stack()->isInTransition());
        QVERIFY(composer->toRecipients().isEmpty());
        m_finger->tap(composer->view()->findChild<QPushButton *>(QStringLiteral("mailSendButton")));
        QCOMPARE(catcher.opened.size(), 1);
        const QUrl mail = catcher.opened.first();
        // In a mailto address the recipients stand in the path, so an empty path means that none
        // were filled in.
        QCOMPARE(mail.path(), QString());
        // Full decoding turns the percent escapes back into the dash, the Cyrillic letters and the
        // line break, so the text is compared as the friend would read it.
        QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Zarnik – удобный музыкальный проигрыватель для iPhone"));
        QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QStringLiteral("Скачай Zarnik - удобное приложение для проигрывания музыки из ВКонтакте\r\n"
                                "Доступно в AppStore (%1)")
                     .arg(AppConfig::storeLink()));
        QTRY_VERIFY(!stack()->presentedViewController());
        QCOMPARE(m_root->presentedViewController(), stack()); // the settings stay
    }

    // The tutorial comes once the settings have gone.
    void theTutorialAfterTheSettings()
    {
        presentSettings();
        // Weak on purpose: a shared pointer would keep the settings alive, and the check for their
        // expiry could never succeed.
        const std::weak_ptr<NavigationController> gone = stack();
        bool tutorialWhileSettingsShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const auto shown = gone.lock();
            if (shown && shown->view()->parent() && std::dynamic_pointer_cast<CTutorialViewController>(m_root->presentedViewController()))
                tutorialWhileSettingsShown = true;
        });
        // A zero interval fires on every pass of the event loop, so even a short overlap of the
        // two screens would be noticed. Looking only at the end would miss it.
        watch.start(0);
        m_finger->tap(cell(4, 1));
        QTRY_VERIFY(std::dynamic_pointer_cast<CTutorialViewController>(m_root->presentedViewController()));
        QVERIFY(gone.expired());
        QVERIFY(!tutorialWhileSettingsShown);
    }

    // Cancelling the sign-out sheet changes nothing. Confirming it closes the settings, and only
    // then signs out of VK, pauses playback and says so, in that order; the root brings back its
    // overlay and the sign-in page.
    void theVKSignOut()
    {
        const QList<CMusicPtr> found = search(kQuery);
        QVERIFY(!found.isEmpty());
        // Playback has to be running, or there would be no pause for the sign-out to announce.
        QVERIFY(play(found, 0));
        presentSettings();

        m_finger->tap(cell(4, 2));
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->buttonTitles(), (QStringList{QStringLiteral("Выйти из ВКонтакте"), QStringLiteral("Отмена")}));
        QVERIFY(choose(QStringLiteral("Отмена")));
        // Leaves time for a wrongly started dismissal to finish before the checks that nothing has
        // changed.
        QTest::qWait(ViewController::kTransitionMs + 50);
        QVERIFY(settings());
        QVERIFY(Keychain::standard().value(UD_TOKEN_VK));
        QCOMPARE(ZRPlayer::sharedPlayer().state(), ZRPlayerStatePlaying);

        // Each entry is a snapshot taken inside the notification, so it shows what had already
        // happened at that moment: whether the settings were gone, the token removed and the
        // player stopped from playing.
        QStringList events;
        const auto note = [&](const QString &what) {
            events.append(QStringLiteral("%1 settings:%2 token:%3 playing:%4")
                              .arg(what)
                              .arg(m_root->presentedViewController() ? u"shown" : u"gone")
                              .arg(Keychain::standard().value(UD_TOKEN_VK) ? u"kept" : u"gone")
                              .arg(ZRPlayer::sharedPlayer().state() == ZRPlayerStatePlaying ? u"yes" : u"no"));
        };
        // Stands for both registrations below. Declared after the list and the lambda they use, it
        // is destroyed before them.
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(NTF_PLAYER_STATE_CHANGED, &observer, [&](const Notification &) {
            // Several state changes in a row are noted once, with the snapshot of the first. The
            // comparison then does not depend on how many states the player passes through.
            if (events.isEmpty() || !events.last().startsWith(u"state"))
                note(QStringLiteral("state"));
        });
        NotificationCenter::defaultCenter().addObserver(NTF_USER_LOGGED_OUT, &observer,
                                                        [&](const Notification &) { note(QStringLiteral("logged out")); });
        m_finger->tap(cell(4, 2));
        QTRY_VERIFY(sheet());
        QVERIFY(choose(QStringLiteral("Выйти из ВКонтакте")));
        QTRY_VERIFY(events.size() >= 2);
        // The pause is announced before the sign-out, and in both entries the settings and the
        // token are already gone. A player paused too late would show playing:yes or change the
        // order.
        QCOMPARE(events, (QStringList{QStringLiteral("state settings:gone token:gone playing:no"),
                                      QStringLiteral("logged out settings:gone token:gone playing:no")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.recorded(QStringLiteral("logout")).size(), 1, kWait);
        // The launch overlay is back once it has the root's view as its parent again, the reverse
        // of what settled() waits for.
        QTRY_VERIFY(m_root->launchView()->parent() == m_root->view());
        // The null check comes first: before the sign-in page exists both sides could be null and
        // would compare equal.
        QTRY_VERIFY_WITH_TIMEOUT(webViewController(KQVK::sharedVK())
                                     && m_root->presentedViewController() == webViewController(KQVK::sharedVK()),
                                 kWait);
    }

    // Takes pictures of the list without the flag, then with stored files and a Last.fm session,
    // and of both sheets. Each sheet is cancelled, so the state stays the same for the next
    // picture.
    void renderSettings()
    {
        UserDefaults::standard().setBool(configuredKey(), false);
        presentSettings();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Settings-noFlag")));
        settings()->doneButton()->click();
        // The first presentation must be gone completely, or the next presentSettings() would take
        // the old stack for the new one.
        QTRY_VERIFY(!m_root->presentedViewController() && !m_root->isInTransition());

        storeFilesOfMB(1234.9);
        // Needed for the scrobbling sheet further down: signed out, the same tap would bring the
        // Last.fm sign-in instead.
        QVERIFY(signInToLastFM());
        presentSettings();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Settings")));
        table()->setContentOffset(QPoint(0, table()->maximumContentOffset()));
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Settings-scrolled")));

        m_finger->tap(switchOf(2));
        QTRY_VERIFY(sheet());
        QTest::qWait(ActionSheet::kSlideMs + 50);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Settings-scrobblingSheet")));
        QVERIFY(choose(QStringLiteral("Отмена")));

        m_finger->tap(cell(4, 2));
        QTRY_VERIFY(sheet());
        QTest::qWait(ActionSheet::kSlideMs + 50);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Settings-signOutSheet")));
        QVERIFY(choose(QStringLiteral("Отмена")));
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included at the end of this same file, after the class.
ZARNIK_WIDGET_TEST_MAIN(SettingsScreenTest)
#include "tst_settingsscreen.moc"
