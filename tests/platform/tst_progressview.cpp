/*
 * Checks a progress bar by grabbing the widget as an image and reading single pixels. Track and
 * progress images are solid colours, so the column where one gives way to the other shows the
 * value drawn. Each test gets a new window and bar, sets the scale first and the progress after
 * it, and then looks at columns near the expected edge.
 */
#include "ProgressView.h"
#include "WidgetTestMain.h"

#include <QTest>

namespace {

const QColor kTrack(200, 0, 0);
const QColor kDone(0, 200, 0);

// The image's height of 2 is the bar's height at scale 1; its width has to be stretched to the
// widget's.
QPixmap solid(const QColor &color)
{
    QPixmap pixmap(4, 2);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

// The band: a track image with the progress image over the part done, scaled about the centre.
class ProgressViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window and deleted with it in cleanup().
    ProgressView *m_band = nullptr;

    QImage look() const { return m_band->grab().toImage(); }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(320, 100);
        m_band = new ProgressView(m_window.get());
        // A width of 320 puts the edges of the tested values on whole pixels: 0.25 gives 80, 0.5
        // gives 160 and 0.75 gives 240.
        m_band->setGeometry(0, 10, 320, 44);
        m_band->setTrackImage(solid(kTrack));
        m_band->setProgressImage(solid(kDone));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Scaled 60 times vertically the bar fills a row; unscaled it is a thin line across the middle.
    void drawsTheDonePartOverTheTrack_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<qreal>("scaleY");
        QTest::addColumn<float>("shown");
        QTest::newRow("empty, filling the row") << 0.0f << qreal(60) << 0.0f;
        QTest::newRow("half, filling the row") << 0.5f << qreal(60) << 0.5f;
        QTest::newRow("full, filling the row") << 1.0f << qreal(60) << 1.0f;
        // Values outside 0 to 1 are limited, both in what progress() returns and in what is drawn.
        QTest::newRow("beyond full") << 1.5f << qreal(60) << 1.0f;
        QTest::newRow("below empty") << -0.5f << qreal(60) << 0.0f;
        QTest::newRow("a quarter, a thin bar") << 0.25f << qreal(1) << 0.25f;
    }

    void drawsTheDonePartOverTheTrack()
    {
        QFETCH(float, progress);
        QFETCH(qreal, scaleY);
        QFETCH(float, shown);
        m_band->setScale(1, scaleY);
        m_band->setProgress(progress, false);
        QCOMPARE(m_band->progress(), shown);
        const QImage image = look();
        // The first column that still shows the track. For 0.25 it is 80: columns 0 to 79 are done
        // and 80 to 319 are not.
        const int edge = qRound(320 * shown);
        // Scaled by 60 the 2-pixel bar would be 120 high and covers all 44 rows, so top, middle
        // and bottom are sampled. Unscaled and centred it takes up rows 21 and 22 only.
        const QList<int> rows = scaleY > 1 ? QList<int>{0, 21, 43} : QList<int>{21, 22};
        for (int y : rows) {
            // At 0 and at 320 one side of the edge lies outside the image, so only the side that
            // exists is read.
            if (edge > 0)
                QCOMPARE(image.pixelColor(edge - 1, y), kDone);
            if (edge < 320)
                QCOMPARE(image.pixelColor(edge, y), kTrack);
            QCOMPARE(image.pixelColor(0, y), edge > 0 ? kDone : kTrack);
            QCOMPARE(image.pixelColor(319, y), edge == 320 ? kDone : kTrack);
        }
        // Rows 20 and 23 lie directly next to the thin bar and have to show the window behind it.
        if (scaleY == 1) {
            const QColor ground = m_window->palette().color(QPalette::Window);
            QCOMPARE(image.pixelColor(10, 0), ground);
            QCOMPARE(image.pixelColor(10, 20), ground);
            QCOMPARE(image.pixelColor(10, 23), ground);
        }
    }

    // An animated change reports its value at once and draws its way there; a change without
    // animation ends one under way.
    void animatedProgress()
    {
        m_band->setScale(1, 60);
        m_band->setProgress(0.75f, true);
        QCOMPARE(m_band->progress(), 0.75f);
        // Column 100 will be done at the end (0.75 × 320 = 240) but is still track right after the
        // call, so the drawing has not jumped ahead.
        QCOMPARE(look().pixelColor(100, 22), kTrack);
        QTRY_COMPARE(look().pixelColor(239, 22), kDone);
        QCOMPARE(look().pixelColor(240, 22), kTrack);

        m_band->setProgress(0.0f, true);
        // Comes while the bar is still on its way to 0, and its edge at 80 has to show at once.
        m_band->setProgress(0.25f, false);
        QCOMPARE(look().pixelColor(79, 22), kDone);
        QCOMPARE(look().pixelColor(80, 22), kTrack);
        // Waits longer than a whole animation, so that one still running towards 0 would have
        // moved the edge by now.
        QTest::qWait(ProgressView::kAnimationMs + 100);
        QCOMPARE(look().pixelColor(79, 22), kDone);
        QCOMPARE(look().pixelColor(80, 22), kTrack);
    }
};

ZARNIK_WIDGET_TEST_MAIN(ProgressViewTest)
#include "tst_progressview.moc"
