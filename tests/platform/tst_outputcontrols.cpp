// Mouse events go through the windows, as the window system delivers them (the menu is a popup
// window of its own).
#define QTEST_QPA_MOUSE_HANDLING

#include "AppWindow.h"
#include "AudioFixtures.h"
#include "AudioQueuePlayer.h"
#include "DocumentsDirectory.h"
#include "NetworkActivity.h"
#include "RouteButton.h"
#include "Screenshot.h"
#include "SharedInstance.h"
#include "Slider.h"
#include "TestSoundServer.h"
#include "Theme.h"
#include "VolumeView.h"
#include "WidgetTestMain.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace {

// Upper limit in milliseconds for whatever depends on the sound server. The polling macros go on
// as soon as their condition holds, so a high limit costs time only on failure.
constexpr int kWait = 15000;
// The two looks differ only in colour, which lets a test tell the button's state from a single
// pixel.
const QColor kNormalColor(255, 255, 255);
const QColor kHighlightedColor(245, 160, 47);

// A screen over waves, like the images the page is given.
QPixmap routeImage(const QColor &color)
{
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.drawRoundedRect(QRectF(4, 5, 22, 15), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(9, 27), QPointF(21, 27), QPointF(15, 19)}));
    painter.fillRect(QRect(13, 12, 4, 4), color); // a solid middle to test the colour on
    return pixmap;
}

// For a 30 × 30 button this reads pixel (15, 14), inside the solid block that routeImage() paints
// over columns 13 to 16 and rows 12 to 15. Antialiased edges there would give mixed colours.
QColor middleColor(QWidget *widget)
{
    return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2 - 1);
}

QStringList titles(const QMenu *menu)
{
    QStringList result;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions)
        result.append(action->text());
    return result;
}

// Empty when nothing is checked, so comparing with a title also fails if the menu has lost its
// mark.
QString checkedTitle(const QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isChecked())
            return action->text();
    }
    return {};
}

// Matches the full text; null when there is no such entry, which choose() turns into a failure
// naming the title.
QAction *actionTitled(const QMenu *menu, const QString &title)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

// The route button and the volume view over a real player, playing through a private sound server
// whose null sinks stand for speakers and headphones.
class OutputControlsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    // Declared ahead of m_window so that it is there before the window is built and is destroyed
    // after it.
    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    std::unique_ptr<AppWindow> m_window;
    // Owned by the window's content area. It goes with the window in cleanup() and must not be
    // used until init() has made the next one.
    QWidget *m_host = nullptr;
    std::unique_ptr<AudioQueuePlayer> m_player;
    // Module of the headphones sink while it is loaded, otherwise -1. cleanup() relies on this to
    // know whether there is something to unload.
    int m_phonesModule = -1;
    QString m_track;

    void playTrack()
    {
        // The callback captures a copy of the path, so it does not depend on this object. The
        // playlist has one item, and its index can be ignored.
        const QString track = m_track;
        m_player->setItemSource([track](int) { return track; }, 1);
        m_player->fetchAndPlay(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_player->status(), AudioQueuePlayer::Status::Playing, kWait);
    }

    RouteButton *makeRouteButton()
    {
        auto *button = new RouteButton(m_host);
        button->setImage(routeImage(kNormalColor), RouteButton::Normal);
        // Every combination of highlighted and selected gets the orange image, leaving white for
        // the normal state alone. An orange middle after the mouse is released therefore means
        // selected.
        for (RouteButton::States states : {RouteButton::States(RouteButton::Highlighted),
                                           RouteButton::States(RouteButton::Selected),
                                           RouteButton::Highlighted | RouteButton::Selected})
            button->setImage(routeImage(kHighlightedColor), states);
        return button;
    }

    // Opens the menu and chooses the entry.
    void choose(RouteButton *button, const QString &title)
    {
        // The menu may be open already, as it is after the headphones are plugged in; the button
        // is clicked only to open a closed one.
        if (!button->menu()->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->menu()->isVisible());
        QAction *action = actionTitled(button->menu(), title);
        QVERIFY2(action, qPrintable(title));
        // The entry's rectangle is in the menu's own coordinates and the menu is a window of its
        // own, so the click goes to the menu, not to the button. The menu has to be visible by
        // then for its layout to be valid.
        QTest::mouseClick(button->menu(), Qt::LeftButton, {}, button->menu()->actionGeometry(action).center());
        QTRY_VERIFY(!button->menu()->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sound = std::make_unique<test::TestSoundServer>(); // before the first audio client
        QVERIFY2(m_sound->isRunning(), qPrintable(m_sound->errorString()));
        m_track = documentsDirectory() + QStringLiteral("/long.mp3");
        QVERIFY(test::writeFile(m_track, test::trackData(20)));
    }

    void init()
    {
        m_window = std::make_unique<AppWindow>();
        m_host = new QWidget(m_window->contentArea());
        m_host->setGeometry(m_window->contentArea()->rect());
        // A child widget does not paint its palette's window colour by itself. With this on, the
        // transparent parts of the images appear over the theme's ground.
        m_host->setAutoFillBackground(true);
        QPalette palette = m_host->palette();
        palette.setColor(QPalette::Window, Theme::ground());
        m_host->setPalette(palette);
        m_window->show();
        // Mouse events are sent through the window system here, so the window has to be on screen
        // before a test clicks anything.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_player = std::make_unique<AudioQueuePlayer>(AudioQueuePlayer::Handlers());
    }

    void cleanup()
    {
        // The window goes first, so its widgets are destroyed while the player they were given
        // still exists. A test that has already dropped the player is fine, as resetting an empty
        // pointer does nothing.
        m_window.reset();
        m_player.reset();
        // Reached with a module still loaded when a test stops before unplugging the headphones;
        // left in place, the sink would show up in the next test's menu.
        if (m_phonesModule >= 0)
            QVERIFY(m_sound->unloadModule(m_phonesModule));
        m_phonesModule = -1;
    }

    // The menu lists the player's outputs, also one plugged in while it is open; choosing one
    // moves what plays there and shows the button selected; choosing the default one again, or
    // unplugging the chosen one, brings the normal look back.
    void routeButtonChoosesTheOutput()
    {
        // Something has to be playing, because the test judges a switch by the sink on which the
        // server sees the stream, not only by what the player says.
        playTrack();
        QTRY_COMPARE_WITH_TIMEOUT(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_null")}, kWait);
        RouteButton *button = makeRouteButton();
        button->move(100, 400);
        button->show();
        // With no player there is no output to choose, so the button starts disabled.
        QVERIFY(!button->isEnabled());
        button->setPlayer(m_player.get());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->size(), QSize(30, 30));
        QCOMPARE(titles(button->menu()), QStringList{QStringLiteral("Speakers")});
        QCOMPARE(checkedTitle(button->menu()), QStringLiteral("Speakers"));
        QVERIFY(!button->isSelected());
        QCOMPARE(middleColor(button), kNormalColor);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->menu()->isVisible());
        m_phonesModule = m_sound->loadNullSink(QStringLiteral("zarnik_phones"), QStringLiteral("Headphones"));
        QVERIFY(m_phonesModule >= 0);
        // The server announces the new sink in its own time, so the entry is polled for. The menu
        // is not reopened: the open one has to take up the entry and stay visible.
        QTRY_COMPARE_WITH_TIMEOUT(titles(button->menu()).size(), 2, kWait);
        QVERIFY(titles(button->menu()).contains(QStringLiteral("Headphones")));
        QVERIFY(button->menu()->isVisible());
        QVERIFY(test::saveScreenshot(button->menu(), QStringLiteral("Controls-RouteMenu")));

        choose(button, QStringLiteral("Headphones"));
        // The device id is the sink's name, while the menu shows its description, Headphones.
        QCOMPARE(m_player->outputDevice().id, QStringLiteral("zarnik_phones"));
        // The player reports the new device at once, but the stream moves on the server, so that
        // part is polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_phones")}, kWait);
        QVERIFY(button->isSelected());
        QCOMPARE(checkedTitle(button->menu()), QStringLiteral("Headphones"));
        QCOMPARE(middleColor(button), kHighlightedColor);
        QVERIFY(test::saveScreenshot(button, QStringLiteral("Controls-RouteButton-selected")));

        // Back to the default: the player follows the system's default again.
        choose(button, QStringLiteral("Speakers"));
        QVERIFY(m_player->outputDevice().isDefault);
        QTRY_COMPARE_WITH_TIMEOUT(m_sound->sinksOfPlayback(), QStringList{QStringLiteral("zarnik_null")}, kWait);
        QVERIFY(!button->isSelected());
        QCOMPARE(middleColor(button), kNormalColor);
        QVERIFY(test::saveScreenshot(button, QStringLiteral("Controls-RouteButton")));

        // Headphones chosen and then unplugged.
        choose(button, QStringLiteral("Headphones"));
        QVERIFY(button->isSelected());
        QVERIFY(m_sound->unloadModule(m_phonesModule));
        // Forgotten here so that cleanup() does not unload the same module a second time.
        m_phonesModule = -1;
        // Nobody chooses an entry this time: losing the device alone has to bring back one checked
        // default entry and the normal image.
        QTRY_COMPARE_WITH_TIMEOUT(titles(button->menu()), QStringList{QStringLiteral("Speakers")}, kWait);
        QVERIFY(!button->isSelected());
        QCOMPARE(checkedTitle(button->menu()), QStringLiteral("Speakers"));
        QCOMPARE(middleColor(button), kNormalColor);
    }

    // The slider shows the player's volume whatever sets it, and the user's drag sets it. Once the
    // player is gone the view is left inert.
    void volumeViewFollowsThePlayerBothWays()
    {
        auto *view = new VolumeView(m_host);
        view->routeButton()->setImage(routeImage(kNormalColor), RouteButton::Normal);
        view->setGeometry(10, 400, 300, 44);
        view->show();
        Slider *slider = view->volumeSlider();
        QVERIFY(!slider->isEnabled());
        // The 30-pixel button sits at the right end of 300, so x = 270, and is centred in the
        // height: (44 − 30) / 2 = 7. The slider gets the remaining 270 less a gap of 8, which is
        // 262.
        QCOMPARE(view->routeButton()->geometry(), QRect(270, 7, 30, 30));
        QCOMPARE(slider->geometry(), QRect(0, 0, 262, 44));

        // Set before the player is attached, so the slider can show 0.5 only if the view reads the
        // current volume when it gets the player.
        m_player->setVolume(0.5f);
        view->setPlayer(m_player.get());
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->value(), 0.5f);
        QSignalSpy userChanges(slider, &Slider::valueChanged);
        m_player->setVolume(0.25f);
        QCOMPARE(slider->value(), 0.25f);
        // valueChanged stands for the user's changes only. If following the player emitted it too,
        // each volume change would be sent back to the player it came from.
        QCOMPARE(userChanges.count(), 0);
        QVERIFY(test::saveScreenshot(view, QStringLiteral("Controls-VolumeView")));

        QSignalSpy volumes(m_player.get(), &AudioQueuePlayer::volumeChanged);
        const int y = slider->height() / 2;
        // The value comes from where the pointer is, not from the distance to the knob: pressing
        // at 131 of 262 jumps from 0.25 straight to 0.5.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(131, y));
        QCOMPARE(m_player->volume(), 131.0f / 262.0f);
        // At y = 22 + 30 = 52 the pointer is below the 44-pixel slider, but the drag goes on
        // because it began inside. Only x counts: 200 / 262, about 0.76.
        QTest::mouseMove(slider, QPoint(200, y + 30));
        QCOMPARE(m_player->volume(), 200.0f / 262.0f);
        // x = 400 is beyond the right end, and the value stops at 1.
        QTest::mouseMove(slider, QPoint(400, y));
        QCOMPARE(m_player->volume(), 1.0f);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(400, y));
        // One change for the press and one for each of the two moves. The release is at the same
        // place as the last move and adds none.
        QCOMPARE(volumes.count(), 3);
        QCOMPARE(slider->value(), 1.0f);

        // With the slider hidden only the route button shows, at the left edge.
        view->setShowsVolumeSlider(false);
        QVERIFY(slider->isHidden());
        QCOMPARE(view->routeButton()->geometry(), QRect(0, 7, 30, 30));
        QVERIFY(test::saveScreenshot(view, QStringLiteral("Controls-VolumeView-routeButtonOnly")));
        view->setShowsVolumeSlider(true);

        // The player is destroyed while the view still has it. The view has to notice by itself,
        // and the clicks below must then reach nothing: no volume change on a dead player and no
        // menu.
        m_player.reset();
        QTRY_VERIFY(!slider->isEnabled());
        QTRY_VERIFY(!view->routeButton()->isEnabled());
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(20, y));
        QTest::mouseClick(view->routeButton(), Qt::LeftButton);
        QVERIFY(!view->routeButton()->menu()->isVisible());
    }
};

ZARNIK_WIDGET_TEST_MAIN(OutputControlsTest)
#include "tst_outputcontrols.moc"
