/*
 * Checks how ImageView paints by grabbing a widget's pixels and comparing single points with
 * expected colours. The first two tests lay the view over a white parent, so a white pixel means
 * the view left that spot unpainted. The data function supplies content modes with probe points,
 * and the other tests cover corner rounding and repainting after a change of size or image. Each
 * pixel check makes a new grab, except that the corner and inside probes share one.
 */
#include "ImageView.h"
#include "WidgetTestMain.h"

#include <QPainter>

// The image view's drawing: how a picture goes into a rectangle of other proportions.
class ImageViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, then runs viewDrawsByItsContentMode() for each row.
    void viewDrawsByItsContentMode_data()
    {
        QTest::addColumn<ImageView::ContentMode>("mode");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("colour");
        // A 200 x 100 picture: a green band at the far left, red, then blue from the middle; drawn
        // into 100 x 100 on white.
        using Mode = ImageView::ContentMode;
        // Filling scales by max(100/200, 100/100) = 1, so 50 columns are cut from either side:
        // view x 3 is picture x 53, past the green band that ends at 20.
        QTest::newRow("fill: left edge is cropped") << Mode::AspectFill << QPoint(3, 50) << QColor(Qt::red);
        QTest::newRow("fill: right") << Mode::AspectFill << QPoint(96, 50) << QColor(Qt::blue);
        QTest::newRow("fill: covers the top") << Mode::AspectFill << QPoint(20, 2) << QColor(Qt::red);
        // Fitting scales by 0.5 to 100 x 50, which leaves rows 0-24 and 75-99 clear; view x 2 is
        // picture x 4, inside the band.
        QTest::newRow("fit: band at the left") << Mode::AspectFit << QPoint(2, 50) << QColor(Qt::green);
        QTest::newRow("fit: clear above") << Mode::AspectFit << QPoint(50, 10) << QColor(Qt::white);
        QTest::newRow("fit: clear below") << Mode::AspectFit << QPoint(50, 90) << QColor(Qt::white);
        // Stretching halves only the width, so (2, 5) is still green although fitting would leave
        // that row white.
        QTest::newRow("stretch: band at the left") << Mode::ScaleToFill << QPoint(2, 5) << QColor(Qt::green);
        QTest::newRow("stretch: right") << Mode::ScaleToFill << QPoint(96, 95) << QColor(Qt::blue);
    }

    void viewDrawsByItsContentMode()
    {
        QFETCH(ImageView::ContentMode, mode);
        QFETCH(QPoint, probe);
        QFETCH(QColor, colour);
        QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 20, 100, Qt::green);
        painter.fillRect(100, 0, 100, 100, Qt::blue);
        painter.end();

        QWidget ground;
        ground.setGeometry(0, 0, 100, 100);
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, Qt::white);
        ground.setPalette(palette);
        // The parent owns the view and deletes it at the end of the test.
        auto *view = new ImageView(&ground);
        view->setGeometry(ground.rect());
        view->setContentMode(mode);
        view->setImage(picture);
        ground.show();
        QCOMPARE(ground.grab().toImage().pixelColor(probe), colour);
        // Cleared, it shows what lies behind it.
        view->setImage({});
        QCOMPARE(ground.grab().toImage().pixelColor(probe), QColor(Qt::white));
    }

    void roundedCornersShowWhatLiesBehind()
    {
        QImage red(40, 40, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QWidget ground;
        ground.setGeometry(0, 0, 40, 40);
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, Qt::white);
        ground.setPalette(palette);
        auto *view = new ImageView(&ground);
        view->setGeometry(ground.rect());
        view->setImage(red);
        ground.show();
        // Red here shows that the white corners below come from the radius alone.
        QCOMPARE(ground.grab().toImage().pixelColor(1, 1), QColor(Qt::red));

        view->setCornerRadius(20); // a circle
        const QImage round = ground.grab().toImage();
        // Pixel (1, 1) lies about 26 from the centre, outside the radius of 20; (20, 1) lies about
        // 18.5 from it, inside.
        for (const QPoint corner : {QPoint(1, 1), QPoint(38, 1), QPoint(1, 38), QPoint(38, 38)})
            QCOMPARE(round.pixelColor(corner), QColor(Qt::white));
        for (const QPoint inside : {QPoint(20, 20), QPoint(20, 1), QPoint(1, 20), QPoint(38, 20)})
            QCOMPARE(round.pixelColor(inside), QColor(Qt::red));
    }

    void redrawnForANewImageOrSize()
    {
        QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        QPainter(&picture).fillRect(100, 0, 100, 100, Qt::blue);
        ImageView view;
        view.setContentMode(ImageView::ContentMode::ScaleToFill);
        view.resize(100, 100);
        view.setImage(picture);
        view.show();
        // At width 100, x 75 shows picture x 150, which is blue; at width 200 it shows x 75, which
        // is red. A stale drawing would fail the next comparison.
        QCOMPARE(view.grab().toImage().pixelColor(75, 50), QColor(Qt::blue));
        view.resize(200, 100);
        QCOMPARE(view.grab().toImage().pixelColor(75, 50), QColor(Qt::red));
        QImage green(10, 10, QImage::Format_ARGB32_Premultiplied);
        green.fill(Qt::green);
        view.setImage(green);
        QCOMPARE(view.grab().toImage().pixelColor(75, 50), QColor(Qt::green));
        QCOMPARE(view.sizeHint(), QSize(10, 10));
    }
};

ZARNIK_WIDGET_TEST_MAIN(ImageViewTest)
#include "tst_imageview.moc"
