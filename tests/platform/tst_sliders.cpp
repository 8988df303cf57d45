// Mouse events go through the window, as the window system delivers them: a drag far below the
// bar still reaches the slider that was pressed.
#define QTEST_QPA_MOUSE_HANDLING

#include "AppWindow.h"
#include "NetworkActivity.h"
#include "PagingScrollView.h"
#include "ScrubbingSlider.h"
#include "SharedInstance.h"
#include "Screenshot.h"
#include "Slider.h"
#include "Theme.h"
#include "WidgetTestMain.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QList<ScrubbingSpeed>)

namespace {

// The player's bars: from this many points below the line on, this fraction of the speed.
const QList<ScrubbingSpeed> kPlayerSpeeds{{0, 1.0f}, {50, 0.5f}, {125, 0.25f}, {175, 0.1f}};

QPixmap fill(const QColor &color, int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// Columns of colours, one per pixel, each as tall as the image.
QPixmap columns(const QList<QColor> &colors, int height)
{
    QPixmap pixmap(int(colors.size()), height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int x = 0; x < colors.size(); ++x)
        painter.fillRect(x, 0, 1, height, colors[x]);
    return pixmap;
}

QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Theme::ground());
    widget->render(&image);
    return image;
}

QList<float> values(const QSignalSpy &spy)
{
    QList<float> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.first().toFloat());
    return result;
}

} // namespace

// The sliders of the player page and car mode, driven by the mouse in a shown window.
class SlidersTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    std::unique_ptr<AppWindow> m_window;
    QWidget *m_host = nullptr;

    // A slider 300 wide and 30 tall whose centre line is at y = 120 in the window.
    template<typename T>
    T *makeSlider()
    {
        auto *slider = new T(m_host);
        slider->setGeometry(10, 105, 300, 30);
        slider->show();
        return slider;
    }

    QPoint at(Slider *slider, float value, int below = 0) const
    {
        return QPoint(int(std::round(value * slider->width())), slider->height() / 2 + below);
    }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<AppWindow>();
        m_host = new QWidget(m_window->contentArea());
        m_host->setGeometry(m_window->contentArea()->rect());
        m_host->setAutoFillBackground(true);
        QPalette palette = m_host->palette();
        palette.setColor(QPalette::Window, Theme::ground());
        m_host->setPalette(palette);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // A press beside the thumb puts it there; a drag moves it; the release ends inside. Nothing is
    // announced for a value set from code, also in the middle of a drag. A slider that is not
    // continuous announces the drag's change once, at the release.
    void actionsComeOnlyFromTheUser_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<QList<float>>("announced");
        QTest::newRow("continuous") << true << QList<float>{0.5f, 0.8f};
        QTest::newRow("at the release") << false << QList<float>{0.8f};
    }

    void actionsComeOnlyFromTheUser()
    {
        QFETCH(bool, continuous);
        QFETCH(QList<float>, announced);
        auto *slider = makeSlider<Slider>();
        slider->setContinuous(continuous);
        QSignalSpy changed(slider, &Slider::valueChanged);
        QSignalSpy down(slider, &Slider::touchDown);
        QSignalSpy inside(slider, &Slider::touchUpInside);
        QSignalSpy outside(slider, &Slider::touchUpOutside);

        slider->setValue(0.25f);
        slider->setMaximumValue(2.0f);
        slider->setMaximumValue(1.0f);
        QCOMPARE(slider->value(), 0.25f);
        slider->setValue(7.0f);
        QCOMPARE(slider->value(), 1.0f);
        slider->setValue(0.25f);

        QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, 0.5f));
        QCOMPARE(down.count(), 1);
        QVERIFY(slider->isTracking());
        QCOMPARE(slider->value(), 0.5f);
        slider->setValue(0.6f);
        QTest::mouseMove(slider, at(slider, 0.8f));
        QCOMPARE(slider->value(), 0.8f);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, 0.8f));
        QCOMPARE(values(changed), announced);
        QCOMPARE(inside.count(), 1);
        QCOMPARE(outside.count(), 0);
        QVERIFY(!slider->isTracking());

        // A click that leaves the value where it was announces nothing, continuous or not.
        changed.clear();
        QTest::mouseClick(slider, Qt::LeftButton, {}, at(slider, 0.8f));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(down.count(), 2);
        QCOMPARE(inside.count(), 2);

        // Disabled, or with interaction off, the slider takes no part.
        slider->setEnabled(false);
        QTest::mouseClick(slider, Qt::LeftButton, {}, at(slider, 0.1f));
        slider->setEnabled(true);
        slider->setUserInteractionEnabled(false);
        QTest::mouseClick(slider, Qt::LeftButton, {}, at(slider, 0.1f));
        QCOMPARE(slider->value(), 0.8f);
        QCOMPARE(down.count(), 2);
        QCOMPARE(changed.count(), 0);
    }

    // Pressed on the thumb, the thumb stays under the pointer where it was taken, without a jump.
    void theThumbIsHeldWhereItIsPressed()
    {
        auto *slider = makeSlider<Slider>();
        slider->setThumbImage(fill(Qt::white, 20, 20));
        slider->setValue(0.5f);
        QCOMPARE(slider->thumbCentre(), 150.0);
        QSignalSpy changed(slider, &Slider::valueChanged);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(156, 15));
        QCOMPARE(changed.count(), 0);
        QTest::mouseMove(slider, QPoint(184, 40));
        // The thumb moves over 280 points for the whole range.
        QCOMPARE(slider->value(), 0.5f + 28.0f / 280.0f);
        QVERIFY(qAbs(slider->thumbCentre() - 178.0) < 1e-3);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(184, 40));
        QCOMPARE(values(changed), QList<float>{slider->value()});
    }

    // Each track keeps one point at either end as it is and stretches the middle, at any width;
    // the minimum track ends at the thumb's centre and the maximum track begins there. Tracks are as
    // tall as their images and centred.
    void trackImagesStretchBetweenTheirCaps_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("120") << 120;
        QTest::newRow("240") << 240;
    }

    void trackImagesStretchBetweenTheirCaps()
    {
        QFETCH(int, width);
        auto *slider = makeSlider<Slider>();
        slider->resize(width, 31);
        const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
        const QColor yellow(255, 255, 0), cyan(0, 255, 255), magenta(255, 0, 255);
        slider->setMinimumTrackImage(columns({red, green, Qt::white, blue}, 3), QMargins(1, 0, 1, 0));
        slider->setMaximumTrackImage(columns({yellow, cyan, magenta}, 3), QMargins(1, 0, 1, 0));
        slider->setThumbImage(fill(Qt::transparent, 10, 10));
        slider->setValue(0.5f);

        const QImage image = render(slider);
        const int centre = 5 + (width - 10) / 2;
        auto row = [&image](int y, int from, int to) {
            QList<QColor> colors;
            for (int x = from; x < to; ++x)
                colors.append(image.pixelColor(x, y));
            return colors;
        };
        // The middle of the image (green, white) spreads over the middle of the bar.
        QCOMPARE(image.pixelColor(0, 15), red);
        QCOMPARE(image.pixelColor(centre - 1, 15), blue);
        const QList<QColor> middle = row(15, 1, centre - 1);
        QCOMPARE(middle.count(green) + middle.count(QColor(Qt::white)), middle.size());
        QVERIFY(std::abs(middle.count(green) - middle.count(QColor(Qt::white))) <= 1);
        QCOMPARE(image.pixelColor(centre, 15), yellow);
        QCOMPARE(row(15, centre + 1, width - 1), QList<QColor>(width - centre - 2, cyan));
        QCOMPARE(image.pixelColor(width - 1, 15), magenta);
        // Three points tall, centred in 31; the clear thumb hides nothing.
        QCOMPARE(image.pixelColor(0, 14), red);
        QCOMPARE(image.pixelColor(0, 16), red);
        QCOMPARE(image.pixelColor(0, 13), Theme::ground());
        QCOMPARE(image.pixelColor(width - 1, 17), Theme::ground());
    }

    // While dragging, the value moves by the horizontal motion times the speed of the largest
    // listed distance the pointer has reached below the bar's centre line; above the line counts as
    // on it. The drag ends inside the slider or outside it.
    void scrubbingSpeedByDistanceBelowTheBar_data()
    {
        QTest::addColumn<QList<ScrubbingSpeed>>("speeds");
        QTest::addColumn<int>("below");
        QTest::addColumn<float>("speed");
        QTest::addColumn<bool>("releasedInside");
        QTest::newRow("40 above") << kPlayerSpeeds << -40 << 1.0f << false;
        QTest::newRow("10 above") << kPlayerSpeeds << -10 << 1.0f << true;
        QTest::newRow("on the line") << kPlayerSpeeds << 0 << 1.0f << true;
        QTest::newRow("49 below") << kPlayerSpeeds << 49 << 1.0f << false;
        QTest::newRow("50 below") << kPlayerSpeeds << 50 << 0.5f << false;
        QTest::newRow("60 below") << kPlayerSpeeds << 60 << 0.5f << false;
        QTest::newRow("124 below") << kPlayerSpeeds << 124 << 0.5f << false;
        QTest::newRow("125 below") << kPlayerSpeeds << 125 << 0.25f << false;
        QTest::newRow("174 below") << kPlayerSpeeds << 174 << 0.25f << false;
        QTest::newRow("175 below") << kPlayerSpeeds << 175 << 0.1f << false;
        QTest::newRow("200 below") << kPlayerSpeeds << 200 << 0.1f << false;
        const QList<ScrubbingSpeed> unsorted{{125, 0.25f}, {0, 1.0f}, {175, 0.1f}, {50, 0.5f}};
        QTest::newRow("listed in any order") << unsorted << 130 << 0.25f << false;
        const QList<ScrubbingSpeed> fromFifty{{50, 0.5f}};
        QTest::newRow("no distance reached") << fromFifty << 10 << 1.0f << true;
        QTest::newRow("above, first distance 0") << QList<ScrubbingSpeed>{{0, 0.8f}} << -30 << 0.8f << false;
    }

    void scrubbingSpeedByDistanceBelowTheBar()
    {
        QFETCH(QList<ScrubbingSpeed>, speeds);
        QFETCH(int, below);
        QFETCH(float, speed);
        QFETCH(bool, releasedInside);
        auto *slider = makeSlider<ScrubbingSlider>();
        slider->setScrubbingSpeeds(speeds);
        slider->setValue(0.5f);
        QSignalSpy changed(slider, &Slider::valueChanged);
        QSignalSpy inside(slider, &Slider::touchUpInside);
        QSignalSpy outside(slider, &Slider::touchUpOutside);

        // Pressed away from the value: a scrub does not jump.
        QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, 0.2f));
        QCOMPARE(slider->value(), 0.5f);
        QTest::mouseMove(slider, at(slider, 0.2f, below));
        QCOMPARE(slider->value(), 0.5f);
        QCOMPARE(slider->scrubbingSpeed(), speed);
        QTest::mouseMove(slider, at(slider, 0.4f, below));
        QCOMPARE(slider->scrubbingSpeed(), speed);
        QVERIFY(qAbs(slider->value() - (0.5f + 0.2f * speed)) < 1e-5f);
        QCOMPARE(values(changed), QList<float>{slider->value()});
        QCOMPARE(inside.count() + outside.count(), 0);

        QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, 0.4f, below));
        QCOMPARE(inside.count(), releasedInside ? 1 : 0);
        QCOMPARE(outside.count(), releasedInside ? 0 : 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!slider->isTracking());
    }

    // The speed follows the pointer within one drag; small steps at a tenth of the speed add up,
    // and the value stops at the ends and goes back from there at once.
    void oneDragAtChangingSpeeds()
    {
        auto *slider = makeSlider<ScrubbingSlider>();
        slider->setScrubbingSpeeds(kPlayerSpeeds);
        slider->setValue(0.5f);
        QSignalSpy changed(slider, &Slider::valueChanged);
        QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, 0.5f));
        QTest::mouseMove(slider, at(slider, 0.6f));            // +30 at full speed
        QTest::mouseMove(slider, at(slider, 0.6f, 60));
        QTest::mouseMove(slider, at(slider, 0.7f, 60));        // +30 at half
        QCOMPARE(slider->scrubbingSpeed(), 0.5f);
        for (int x = 211; x <= 240; ++x)                       // +30 in single points at a tenth
            QTest::mouseMove(slider, QPoint(x, 15 + 180));
        QCOMPARE(slider->scrubbingSpeed(), 0.1f);
        QVERIFY(qAbs(slider->value() - (0.5f + 0.1f + 0.05f + 0.01f)) < 1e-5f);
        QCOMPARE(changed.count(), 32);

        QTest::mouseMove(slider, QPoint(100, 15));
        QTest::mouseMove(slider, QPoint(10, 15));
        QCOMPARE(slider->value(), 0.0f);
        const qsizetype atTheEnd = changed.count();
        QTest::mouseMove(slider, QPoint(5, 15));
        QCOMPARE(changed.count(), atTheEnd);
        QTest::mouseMove(slider, QPoint(35, 15));
        QCOMPARE(slider->value(), 0.1f);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(35, 15));
        QCOMPARE(slider->scrubbingSpeed(), 1.0f);
    }

    // The player disables its bar when a report comes without a duration, also during a scrub:
    // the drag still ends with its release, so the screen leaves its scrubbing state.
    void aDragEndsWithItsReleaseWhenDisabledMeanwhile_data()
    {
        QTest::addColumn<int>("releaseBelow");
        QTest::addColumn<bool>("releasedInside");
        QTest::newRow("inside") << 0 << true;
        QTest::newRow("outside") << 80 << false;
    }

    void aDragEndsWithItsReleaseWhenDisabledMeanwhile()
    {
        QFETCH(int, releaseBelow);
        QFETCH(bool, releasedInside);
        auto *slider = makeSlider<ScrubbingSlider>();
        slider->setScrubbingSpeeds(kPlayerSpeeds);
        QSignalSpy inside(slider, &Slider::touchUpInside);
        QSignalSpy outside(slider, &Slider::touchUpOutside);
        QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, 0.1f));
        QTest::mouseMove(slider, at(slider, 0.3f));
        slider->setEnabled(false);
        QTest::mouseMove(slider, at(slider, 0.4f, releaseBelow));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, 0.4f, releaseBelow));
        QCOMPARE(inside.count(), releasedInside ? 1 : 0);
        QCOMPARE(outside.count(), releasedInside ? 0 : 1);
        QVERIFY(!slider->isTracking());
        QTest::mouseClick(slider, Qt::LeftButton, {}, at(slider, 0.9f));
        QCOMPARE(inside.count() + outside.count(), 1);
    }

    // On a page of a pager a sideways drag is the slider's: its value moves and the pages stay.
    void aDragOnAPageIsTheSliders()
    {
        auto *pager = new PagingScrollView(m_host);
        pager->setGeometry(0, 100, 320, 60);
        pager->setPagingEnabled(true);
        pager->setContentSize(QSize(640, 60));
        auto *slider = new ScrubbingSlider(pager->contentView());
        slider->setGeometry(330, 15, 300, 30);
        pager->setContentOffset(QPoint(320, 0));
        pager->show();
        QSignalSpy changed(slider, &Slider::valueChanged);
        QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, 0.2f));
        for (float value : {0.25f, 0.3f, 0.35f, 0.4f})
            QTest::mouseMove(slider, at(slider, value));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, 0.4f));
        QVERIFY(qAbs(slider->value() - 0.2f) < 1e-5f);
        QCOMPARE(pager->contentOffset(), QPoint(320, 0));
        QVERIFY(!pager->isDragging());
        QCOMPARE(changed.count(), 4);
    }

    // The bars as the player page and car mode dress them, on the dark ground.
    void screenshots()
    {
        m_host->resize(320, 200);
        auto *plain = makeSlider<Slider>();
        plain->setGeometry(10, 10, 300, 30);
        plain->setValue(0.35f);

        // The player page: the buffered part lies under the progress bar, whose rest is clear.
        auto *loading = makeSlider<Slider>();
        loading->setGeometry(10, 50, 300, 30);
        loading->setMinimumTrackImage(fill(QColor(255, 255, 255, 51), 3, 3), QMargins(1, 0, 1, 0));
        loading->setMaximumTrackImage(fill(QColor(255, 255, 255, 26), 3, 3), QMargins(1, 0, 1, 0));
        loading->setThumbImage(fill(Qt::transparent, 1, 1));
        loading->setValue(0.7f);
        auto *progress = makeSlider<ScrubbingSlider>();
        progress->setGeometry(10, 50, 300, 30);
        progress->setMinimumTrackImage(fill(Theme::accent(), 3, 3), QMargins(1, 0, 1, 0));
        progress->setMaximumTrackImage(fill(Qt::transparent, 3, 3), QMargins(1, 0, 1, 0));
        progress->setThumbImage(fill(Qt::transparent, 1, 1));
        progress->setValue(0.4f);

        auto *volume = makeSlider<Slider>();
        volume->setGeometry(10, 90, 300, 30);
        volume->setMinimumTrackImage(fill(Theme::accent(), 3, 3), QMargins(1, 0, 1, 0));
        volume->setMaximumTrackImage(fill(QColor(255, 255, 255, 26), 3, 3), QMargins(1, 0, 1, 0));
        volume->setThumbImage(fill(Qt::transparent, 1, 1));
        volume->setValue(0.6f);

        // Car mode's taller bars.
        auto *carLoading = makeSlider<Slider>();
        carLoading->setGeometry(10, 140, 300, 40);
        carLoading->setMinimumTrackImage(fill(QColor(170, 170, 170), 3, 8), QMargins(1, 0, 1, 0));
        carLoading->setMaximumTrackImage(fill(QColor(70, 70, 70), 3, 8), QMargins(1, 0, 1, 0));
        carLoading->setValue(0.8f);
        auto *carProgress = makeSlider<ScrubbingSlider>();
        carProgress->setGeometry(10, 140, 300, 40);
        carProgress->setMinimumTrackImage(fill(Theme::accent(), 3, 8), QMargins(1, 0, 1, 0));
        carProgress->setMaximumTrackImage(fill(Qt::transparent, 3, 8), QMargins(1, 0, 1, 0));
        carProgress->setValue(0.3f);

        QVERIFY(test::saveScreenshot(m_host, QStringLiteral("Controls-Sliders")));
    }
};

ZARNIK_WIDGET_TEST_MAIN(SlidersTest)
#include "tst_sliders.moc"
