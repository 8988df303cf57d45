#include "ActivityIndicator.h"
#include "AppWindow.h"
#include "Button.h"
#include "GlowButton.h"
#include "MarqueeLabel.h"
#include "NetworkActivity.h"
#include "PageControl.h"
#include "PagingScrollView.h"
#include "SharedInstance.h"
#include "TapGestureRecognizer.h"
#include "Theme.h"
#include "Screenshot.h"
#include "WidgetTestMain.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QSlider>
#include <QWindow>

namespace {

// A filled shape of one colour, so that a test can tell which image a button draws.
QPixmap icon(const QColor &color, QSize size = QSize(20, 20), bool square = false)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (square) {
        painter.drawRect(pixmap.rect());
    } else {
        QPainterPath triangle;
        triangle.moveTo(size.width() * 0.2, 0);
        triangle.lineTo(size.width() * 0.95, size.height() / 2.0);
        triangle.lineTo(size.width() * 0.2, size.height());
        triangle.closeSubpath();
        painter.drawPath(triangle);
    }
    return pixmap;
}

// The counter titles of the browse page's tabs: the number large, a word under it.
StyledText counterTitle(const QString &number, const QString &word, const QColor &color)
{
    StyledText text(number + QStringLiteral("\n ") + word);
    text.setFont(Theme::medium(15), 0, number.size());
    text.setFont(Theme::medium(12), number.size(), text.length() - number.size());
    text.setColor(color, 0, text.length());
    text.setAlignment(Qt::AlignHCenter);
    return text;
}

// The bounding box of the pixels of a colour (within a tolerance) in an image.
QRect pixelsLike(const QImage &image, const QColor &color, int tolerance = 40)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) <= tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A marquee of the root screen's title: 30 points a second, fades of 4, linear, centred.
MarqueeLabel *titleMarquee(const QRect &frame, qreal fontSize = 12)
{
    auto *label = new MarqueeLabel(frame, 30, 4);
    label->setMarqueeType(MarqueeLabel::MarqueeType::Continuous);
    label->setAnimationCurve(QEasingCurve::Linear);
    label->setFont(Theme::medium(fontSize));
    label->setTextColor(QColor::fromRgbF(0.4, 0.4, 0.4));
    label->setTextAlignment(Qt::AlignCenter);
    return label;
}

const QString kLongTitle = QStringLiteral("Прекрасное далёко (из фильма «Гостья из будущего»)");

class Receiver : public QObject
{
    Q_OBJECT
public:
    int taps = 0;
    QObject *lastSender = nullptr;
    void tapped(QObject *sender)
    {
        ++taps;
        lastSender = sender;
    }
    void tappedWithoutSender() { ++taps; }
};

} // namespace

// The controls, driven by real mouse events through a shown window.
class ControlsTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the window's status bar follows it
    std::unique_ptr<AppWindow> m_window;
    QWidget *m_stage = nullptr;

    QWindow *handle() const { return m_window->windowHandle(); }
    QPoint inWindow(QWidget *widget, QPoint pos) const { return widget->mapTo(m_window.get(), pos); }
    void press(QWidget *widget, QPoint pos) { QTest::mousePress(handle(), Qt::LeftButton, {}, inWindow(widget, pos)); }
    void move(QWidget *widget, QPoint pos, int delay = -1) { QTest::mouseMove(handle(), inWindow(widget, pos), delay); }
    void release(QWidget *widget, QPoint pos) { QTest::mouseRelease(handle(), Qt::LeftButton, {}, inWindow(widget, pos)); }
    void click(QWidget *widget) { QTest::mouseClick(handle(), Qt::LeftButton, {}, inWindow(widget, widget->rect().center())); }

    // Pressed at a point of a widget, moved by delta in steps of msPerStep each, held still for
    // holdMs and let go.
    // The path is fixed in the window: the widget may move with the drag.
    void drag(QWidget *widget, QPoint from, QPoint delta, int steps, int msPerStep, int holdMs = 0)
    {
        const QPoint start = inWindow(widget, from);
        QTest::mousePress(handle(), Qt::LeftButton, {}, start);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(handle(), start + delta * i / steps, msPerStep);
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, start + delta, std::max(1, holdMs));
    }

    // A pager of the tutorial's kind: pages of the window's width, each with a wide button.
    struct Pager {
        PagingScrollView *view = nullptr;
        QList<Button *> buttons;
        QList<QPoint> offsets; // at each didScroll
        int clicks = 0;
    };
    std::unique_ptr<Pager> makePager(int pages)
    {
        auto pager = std::make_unique<Pager>();
        pager->view = place(new PagingScrollView, QRect(0, 0, 320, 400));
        pager->view->setPagingEnabled(true);
        pager->view->setContentSize(QSize(pages * 320, 400));
        for (int k = 0; k < pages; ++k) {
            auto *page = new QWidget(pager->view->contentView());
            page->setGeometry(k * 320, 0, 320, 400);
            auto *button = new Button(page);
            button->setGeometry(20, 180, 280, 44);
            button->setTitle(QStringLiteral("Страница %1").arg(k + 1));
            button->addAction(nullptr, QStringLiteral("count"), [p = pager.get()](Button *) { ++p->clicks; });
            pager->buttons.append(button);
            page->show();
        }
        connect(pager->view, &PagingScrollView::didScroll, this,
                [p = pager.get()] { p->offsets.append(p->view->contentOffset()); });
        return pager;
    }

    template <class T>
    T *place(T *widget, const QRect &frame)
    {
        widget->setParent(m_stage);
        widget->setGeometry(frame);
        widget->show();
        return widget;
    }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<AppWindow>();
        m_stage = new QWidget(m_window->contentArea());
        m_stage->setGeometry(0, StatusBar::kHeight, AppWindow::kWidth, AppWindow::kHeight - StatusBar::kHeight);
        m_stage->setAutoFillBackground(true);
        QPalette palette = m_stage->palette();
        palette.setColor(QPalette::Window, Theme::ground());
        m_stage->setPalette(palette);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Which state's image a button draws: its own state's, else the selected state's while
    // selected, else the normal one.
    void buttonImageFollowsTheState_data()
    {
        QTest::addColumn<QList<unsigned>>("imageStates"); // states with an image of their own
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<unsigned>("shown");
        const unsigned N = ControlStateNormal, H = ControlStateHighlighted, S = ControlStateSelected, D = ControlStateDisabled;
        const QList<unsigned> all{N, H, S, D, H | S};
        QTest::newRow("normal") << all << false << true << false << N;
        QTest::newRow("pressed") << all << false << true << true << H;
        QTest::newRow("selected") << all << true << true << false << S;
        QTest::newRow("selected and pressed") << all << true << true << true << (H | S);
        QTest::newRow("disabled") << all << false << false << false << D;
        QTest::newRow("pressed without an image of its own") << QList<unsigned>{N, S} << false << true << true << N;
        QTest::newRow("selected and pressed falls back to selected") << QList<unsigned>{N, S} << true << true << true << S;
        QTest::newRow("selected without an image of its own") << QList<unsigned>{N, H} << true << true << false << N;
        QTest::newRow("disabled without an image of its own") << QList<unsigned>{N, H} << false << false << false << N;
    }

    void buttonImageFollowsTheState()
    {
        QFETCH(QList<unsigned>, imageStates);
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(unsigned, shown);
        auto *button = place(new Button, QRect(20, 20, 60, 44));
        QHash<unsigned, qint64> keys;
        for (unsigned state : imageStates) {
            const QPixmap image = icon(QColor::fromHsv(int(state) * 50, 255, 255));
            keys.insert(state, image.cacheKey());
            button->setImage(image, state);
        }
        button->setSelected(selected);
        button->setEnabled(enabled);
        if (pressed)
            press(button, button->rect().center());
        QCOMPARE(button->isHighlighted(), pressed);
        QCOMPARE(button->currentImage().cacheKey(), keys.value(shown));
        if (pressed)
            release(button, button->rect().center());
        QVERIFY(!button->isHighlighted());
    }

    // Actions run on a click that ends inside; nothing set from code runs them.
    void buttonActionsRunOnACompletedClickOnly()
    {
        auto *button = place(new Button, QRect(20, 20, 60, 44));
        button->setImage(icon(Qt::white));
        Receiver receiver;
        QVERIFY(button->addTarget(&receiver, &Receiver::tapped));

        click(button);
        QCOMPARE(receiver.taps, 1);
        QCOMPARE(receiver.lastSender, button);

        // Pressed, dragged off and let go outside: the highlight goes with the mouse, no action.
        press(button, QPoint(30, 22));
        QVERIFY(button->isHighlighted());
        move(button, QPoint(200, 22));
        QVERIFY(!button->isHighlighted());
        release(button, QPoint(200, 22));
        QCOMPARE(receiver.taps, 1);

        button->setSelected(true);
        button->setSelected(false);
        button->setEnabled(false);
        button->setImage(icon(Qt::red), ControlStateDisabled);
        button->setTitle(QStringLiteral("Готово"));
        QCOMPARE(receiver.taps, 1);
        click(button); // disabled
        QCOMPARE(receiver.taps, 1);
        button->setEnabled(true);
        click(button);
        QCOMPARE(receiver.taps, 2);
    }

    // The same action attached twice runs once; different actions each run.
    void buttonActionRegisteredTwiceRunsOnce()
    {
        auto *button = place(new Button, QRect(20, 20, 60, 44));
        Receiver first;
        Receiver second;
        int named = 0;
        QVERIFY(button->addTarget(&first, &Receiver::tapped));
        QVERIFY(!button->addTarget(&first, &Receiver::tapped));
        QVERIFY(button->addTarget(&first, &Receiver::tappedWithoutSender));
        QVERIFY(button->addTarget(&second, &Receiver::tapped));
        QVERIFY(button->addAction(&first, QStringLiteral("done"), [&](Button *) { ++named; }));
        QVERIFY(!button->addAction(&first, QStringLiteral("done"), [&](Button *) { named += 100; }));
        QVERIFY(button->addAction(&second, QStringLiteral("done"), [&](Button *) { ++named; }));
        QCOMPARE(button->actionCount(), 5);

        click(button);
        QCOMPARE(first.taps, 2); // tapped and tappedWithoutSender
        QCOMPARE(second.taps, 1);
        QCOMPARE(named, 2);

        button->removeAction(&second, QStringLiteral("done"));
        auto *gone = new Receiver;
        button->addTarget(gone, &Receiver::tapped);
        delete gone; // its action goes with it
        QCOMPARE(button->actionCount(), 4);
        click(button);
        QCOMPARE(first.taps, 4);
        QCOMPARE(second.taps, 2);
        QCOMPARE(named, 3);
    }

    // A tab: a two-line styled title, white at rest and orange when selected, every line shown.
    void buttonStyledTitlePerState()
    {
        auto *button = place(new Button, QRect(20, 20, 100, 60));
        button->setTitleNumberOfLines(0);
        button->setStyledTitle(counterTitle(QStringLiteral("200"), QStringLiteral("Найдено"), Theme::white()), ControlStateNormal);
        button->setStyledTitle(counterTitle(QStringLiteral("200"), QStringLiteral("Найдено"), Theme::accent()), ControlStateSelected);
        QCOMPARE(button->currentTitle(), QStringLiteral("200\n Найдено"));

        const QRect white = pixelsLike(button->grab().toImage(), Theme::white());
        QVERIFY(!white.isEmpty());
        QVERIFY(pixelsLike(button->grab().toImage(), Theme::accent()).isEmpty());
        // Two lines: taller than one line of the larger face.
        QVERIFY2(white.height() > QFontMetrics(Theme::medium(15)).height(), qPrintable(QString::number(white.height())));

        button->setSelected(true);
        const QRect orange = pixelsLike(button->grab().toImage(), Theme::accent());
        // The same place; only which edge pixels come near each colour may differ.
        const QMargins apart(orange.left() - white.left(), orange.top() - white.top(),
                             orange.right() - white.right(), orange.bottom() - white.bottom());
        QVERIFY2(std::max({std::abs(apart.left()), std::abs(apart.top()), std::abs(apart.right()), std::abs(apart.bottom())}) <= 1,
                 qPrintable(QStringLiteral("white %1,%2 %3x%4, orange %5,%6 %7x%8")
                                .arg(white.x()).arg(white.y()).arg(white.width()).arg(white.height())
                                .arg(orange.x()).arg(orange.y()).arg(orange.width()).arg(orange.height())));
        QVERIFY(pixelsLike(button->grab().toImage(), Theme::white(), 10).isEmpty());

        // One line only: the word under the number is not drawn.
        button->setTitleNumberOfLines(1);
        const QRect oneLine = pixelsLike(button->grab().toImage(), Theme::accent());
        QVERIFY(oneLine.height() < orange.height());
    }

    // The plain title takes the state's colour; a disabled button without its own look is dimmed.
    void buttonPlainTitleColours()
    {
        auto *button = place(new Button, QRect(20, 20, 120, 44));
        button->setTitle(QStringLiteral("Начать"));
        button->setTitleColor(Theme::white());
        button->setTitleColor(Theme::accent(), ControlStateHighlighted);
        QVERIFY(!pixelsLike(button->grab().toImage(), Theme::white(), 10).isEmpty());

        press(button, button->rect().center());
        QCOMPARE(button->currentTitleColor(), Theme::accent());
        QVERIFY(!pixelsLike(button->grab().toImage(), Theme::accent(), 10).isEmpty());
        release(button, button->rect().center());

        button->setEnabled(false);
        QVERIFY(pixelsLike(button->grab().toImage(), Theme::white(), 60).isEmpty());
        QVERIFY(!pixelsLike(button->grab().toImage(), QColor(89, 89, 89), 40).isEmpty());
    }

    // The halo is drawn only while the button is pressed and only when it is asked to glow.
    void glowShowsOnlyWhilePressed_data()
    {
        QTest::addColumn<QColor>("glow");
        QTest::addColumn<bool>("glows");
        QTest::newRow("orange play button") << QColor::fromRgbF(245 / 255.0, 160 / 255.0, 47 / 255.0, 0.12) << true;
        QTest::newRow("white at 0.2") << QColor::fromRgbF(1, 1, 1, 0.2) << true;
        QTest::newRow("grey") << QColor::fromRgbF(0.4, 0.4, 0.4, 0.12) << true;
        QTest::newRow("not asked to glow") << QColor::fromRgbF(1, 1, 1, 0.2) << false;
    }

    void glowShowsOnlyWhilePressed()
    {
        QFETCH(QColor, glow);
        QFETCH(bool, glows);
        auto *button = place(new GlowButton, QRect(20, 20, 64, 64));
        button->setImage(icon(QColor(40, 40, 200), QSize(20, 20), true));
        button->setGlowColor(glow);
        button->setGlowsWhenHighlighted(glows);
        // Just outside the image's right edge, inside the halo.
        const QPoint inHalo(32 + 10 + 4, 32);
        auto haloPixel = [&] { return button->grab().toImage().pixelColor(inHalo); };

        QCOMPARE(haloPixel(), Theme::ground());
        press(button, QPoint(32, 32));
        QCOMPARE(button->isGlowing(), glows);
        const QColor lit = haloPixel();
        if (glows) {
            QVERIFY2(lit.red() + lit.green() + lit.blue() > 60, qPrintable(lit.name()));
            // The halo is of the glow colour: its channels keep the colour's order.
            QCOMPARE(lit.red() >= lit.blue(), glow.red() >= glow.blue());
            QCOMPARE(lit.green() > lit.blue() + 10, glow.green() > glow.blue() + 10);
        } else {
            QCOMPARE(lit, Theme::ground());
        }
        release(button, QPoint(32, 32));
        QVERIFY(!button->isGlowing());
        QCOMPARE(haloPixel(), Theme::ground());
    }

    // Only a text wider than the label moves; one that fits stands still where its alignment puts it.
    void marqueeScrollsOnlyWhenTheTextDoesNotFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MarqueeLabel::MarqueeType>("type");
        QTest::addColumn<bool>("labelize");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("long, continuous") << kLongTitle << MarqueeLabel::MarqueeType::Continuous << false << true;
        QTest::newRow("long, left and right") << kLongTitle << MarqueeLabel::MarqueeType::LeftRight << false << true;
        QTest::newRow("long, labelized") << kLongTitle << MarqueeLabel::MarqueeType::Continuous << true << false;
        QTest::newRow("short") << QStringLiteral("Кино") << MarqueeLabel::MarqueeType::Continuous << false << false;
        QTest::newRow("empty") << QString() << MarqueeLabel::MarqueeType::Continuous << false << false;
    }

    void marqueeScrollsOnlyWhenTheTextDoesNotFit()
    {
        QFETCH(QString, text);
        QFETCH(MarqueeLabel::MarqueeType, type);
        QFETCH(bool, labelize);
        QFETCH(bool, scrolls);
        auto *label = place(titleMarquee(QRect(60, 40, 200, 20)), QRect(60, 40, 200, 20));
        label->setMarqueeType(type);
        label->setLabelize(labelize);
        label->setTextColor(Theme::white());
        label->setText(text);
        QCOMPARE(label->isScrolling(), scrolls);
        if (scrolls) {
            QTRY_VERIFY(label->scrollOffset() > 0);
            return;
        }
        QTest::qWait(MarqueeLabel::kRestMs + 300);
        QCOMPARE(label->scrollOffset(), 0.0);
        if (text.isEmpty())
            return;
        // A text that fits is centred, a labelized one too wide starts at the left edge.
        const QRect drawn = pixelsLike(label->grab().toImage(), Theme::white(), 200);
        if (labelize) {
            QVERIFY2(drawn.left() <= 2, qPrintable(QString::number(drawn.left())));
        } else {
            const int textWidth = int(QFontMetricsF(label->font()).horizontalAdvance(text));
            QVERIFY2(std::abs(drawn.left() - (200 - textWidth) / 2) <= 2, qPrintable(QString::number(drawn.left())));
        }
    }

    // How far each type goes: left and right to where the end shows, continuous round to the copy.
    void marqueeTypesTravel_data()
    {
        QTest::addColumn<MarqueeLabel::MarqueeType>("type");
        QTest::newRow("left and right") << MarqueeLabel::MarqueeType::LeftRight;
        QTest::newRow("continuous") << MarqueeLabel::MarqueeType::Continuous;
    }

    void marqueeTypesTravel()
    {
        QFETCH(MarqueeLabel::MarqueeType, type);
        auto *label = place(titleMarquee(QRect(60, 40, 200, 20)), QRect(60, 40, 200, 20));
        label->setMarqueeType(type);
        label->setRate(400);
        label->setText(kLongTitle);
        const qreal textWidth = QFontMetricsF(label->font()).horizontalAdvance(kLongTitle);
        const qreal end = type == MarqueeLabel::MarqueeType::LeftRight ? textWidth + 2 * 4 - 200
                                                                       : textWidth + MarqueeLabel::kContinuousGap;
        // Watch one round: away from the start, to the far point, and back to the start.
        qreal farthest = 0;
        bool back = false;
        for (int i = 0; i < 600 && !back; ++i) {
            QTest::qWait(10);
            farthest = std::max(farthest, label->scrollOffset());
            back = farthest > 0 && label->scrollOffset() == 0;
        }
        QVERIFY(back);
        QVERIFY2(farthest <= end + 0.01, qPrintable(QString::number(farthest)));
        if (type == MarqueeLabel::MarqueeType::LeftRight) {
            // It rests at the far point, so that point is seen.
            QVERIFY2(farthest > end - 0.5, qPrintable(QString::number(farthest)));
        } else {
            // Gone on from there at once; a slow moment of the test may miss the last steps.
            QVERIFY2(farthest > end - 80 && farthest > textWidth + 8 - 200 + 80, qPrintable(QString::number(farthest)));
        }
    }

    // Paused, the text holds where it is, also across a hidden spell; unpaused it goes on;
    // restarted it begins again at its place. Only a different text starts it over.
    void marqueePausesAndResumes()
    {
        auto *label = place(titleMarquee(QRect(60, 40, 200, 20)), QRect(60, 40, 200, 20));
        label->setText(kLongTitle);
        QTRY_VERIFY(label->scrollOffset() > 5);

        label->setText(kLongTitle);
        QVERIFY(label->scrollOffset() > 5);

        label->pauseLabel();
        QVERIFY(label->isPaused());
        const qreal held = label->scrollOffset();
        QTest::qWait(200);
        QCOMPARE(label->scrollOffset(), held);
        label->hide();
        label->show();
        QTest::qWait(200);
        QCOMPARE(label->scrollOffset(), held);

        label->unpauseLabel();
        QTRY_VERIFY(label->scrollOffset() > held);

        // Hidden, it waits; shown again, it goes on from there.
        label->hide();
        const qreal hidden = label->scrollOffset();
        QTest::qWait(200);
        QCOMPARE(label->scrollOffset(), hidden);
        label->show();
        QTRY_VERIFY(label->scrollOffset() > hidden);

        label->pauseLabel();
        label->restartLabel();
        QVERIFY(!label->isPaused());
        QCOMPARE(label->scrollOffset(), 0.0);
        QTRY_VERIFY(label->scrollOffset() > 0);

        label->setText(kLongTitle + QStringLiteral("!"));
        QCOMPARE(label->scrollOffset(), 0.0);
        label->setText(QStringLiteral("Кино"));
        QVERIFY(!label->isScrolling());
    }

    // A drag, begun on a button inside a page, moves the pages and settles on one; the button is
    // let go without a click. A drag the pages cannot follow leaves them where they are.
    void pagingByDragSnapsToAPage_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<QPoint>("from");   // on the page's button
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("msPerStep");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("expectedPage");
        QTest::addColumn<bool>("scrolls");
        // 20 points a step: 200 points a second is slow, 2000 a flick. A drag the pages do not
        // take is the button's: let go on it, that is a click.
        QTest::newRow("slow, past half a page") << 0 << QPoint(260, 20) << QPoint(-200, 0) << 10 << 100 << 0 << 1 << true;
        QTest::newRow("slow, short of half a page") << 0 << QPoint(260, 20) << QPoint(-120, 0) << 6 << 100 << 0 << 0 << true;
        QTest::newRow("slow, nearly a page") << 1 << QPoint(270, 20) << QPoint(-260, 0) << 13 << 100 << 0 << 2 << true;
        QTest::newRow("flick, short of half a page") << 0 << QPoint(260, 20) << QPoint(-60, 0) << 3 << 10 << 0 << 1 << true;
        QTest::newRow("flick back") << 2 << QPoint(60, 20) << QPoint(60, 0) << 3 << 10 << 0 << 1 << true;
        QTest::newRow("flick, then held still") << 0 << QPoint(260, 20) << QPoint(-120, 0) << 6 << 10 << 300 << 0 << true;
        QTest::newRow("to the right on the first page") << 0 << QPoint(60, 20) << QPoint(200, 0) << 10 << 100 << 0 << 0 << false;
        QTest::newRow("to the left on the last page") << 5 << QPoint(260, 20) << QPoint(-200, 0) << 10 << 100 << 0 << 5 << false;
        QTest::newRow("to the left on the last page, off the button") << 5 << QPoint(260, 20) << QPoint(-200, 40) << 10 << 100 << 0 << 5 << false;
        QTest::newRow("down") << 1 << QPoint(160, 20) << QPoint(0, 150) << 10 << 100 << 0 << 1 << false;
    }

    void pagingByDragSnapsToAPage()
    {
        QFETCH(int, startPage);
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(int, steps);
        QFETCH(int, msPerStep);
        QFETCH(int, holdMs);
        QFETCH(int, expectedPage);
        QFETCH(bool, scrolls);
        auto pager = makePager(6);
        pager->view->setContentOffset(QPoint(startPage * 320, 0));
        pager->offsets.clear();
        QSignalSpy ends(pager->view, &PagingScrollView::didEndDecelerating);
        Button *button = pager->buttons[startPage];

        drag(button, from, delta, steps, msPerStep, holdMs);
        QVERIFY(!button->isHighlighted());
        if (scrolls) {
            QVERIFY(!pager->offsets.isEmpty());
            QTRY_COMPARE(ends.count(), 1);
            QCOMPARE(pager->view->contentOffset(), QPoint(expectedPage * 320, 0));
            for (const QPoint &offset : std::as_const(pager->offsets)) {
                QVERIFY2(offset.x() >= 0 && offset.x() <= 5 * 320 && offset.y() == 0, qPrintable(QString::number(offset.x())));
            }
            QCOMPARE(pager->offsets.last(), pager->view->contentOffset());
        } else {
            QTest::qWait(PagingScrollView::kScrollDurationMs + 100);
            QVERIFY(pager->offsets.isEmpty());
            QCOMPARE(ends.count(), 0);
            QCOMPARE(pager->view->contentOffset(), QPoint(startPage * 320, 0));
        }
        QCOMPARE(ends.count(), scrolls ? 1 : 0);
        QCOMPARE(pager->clicks, !scrolls && button->rect().contains(from + delta) ? 1 : 0);
    }

    // A click that wobbles less than a drag is a click on the page's button; the pages stay.
    void pagingLeavesClicksToThePage()
    {
        auto pager = makePager(3);
        Button *button = pager->buttons[0];
        press(button, QPoint(140, 20));
        move(button, QPoint(140 - PagingScrollView::kDragThreshold + 2, 22));
        QVERIFY(button->isHighlighted());
        release(button, QPoint(140 - PagingScrollView::kDragThreshold + 2, 22));
        QCOMPARE(pager->clicks, 1);
        QVERIFY(pager->offsets.isEmpty());

        // With scrolling off a drag is the button's too.
        pager->view->setScrollEnabled(false);
        drag(button, QPoint(260, 20), QPoint(-200, 40), 10, 10);
        QVERIFY(pager->offsets.isEmpty());
        QCOMPARE(pager->clicks, 1);
        click(button);
        QCOMPARE(pager->clicks, 2);
    }

    // A slider inside a page keeps its drag.
    void pagingLeavesSlidersTheirDrag()
    {
        auto pager = makePager(2);
        auto *slider = new QSlider(Qt::Horizontal, pager->buttons[0]->parentWidget());
        slider->setGeometry(20, 300, 280, 30);
        slider->setRange(0, 100);
        slider->show();
        // Pressed on the handle, at the left end.
        drag(slider, QPoint(5, 15), QPoint(200, 0), 10, 10);
        QVERIFY2(slider->value() > 50, qPrintable(QString::number(slider->value())));
        const int there = slider->value();
        drag(slider, QPoint(205, 15), QPoint(-150, 0), 10, 10);
        QVERIFY2(slider->value() < there - 30, qPrintable(QString::number(slider->value())));
        QVERIFY(pager->offsets.isEmpty());
    }

    // A press on settling pages stops them and is no click; let go, they settle on the nearer page.
    void pagingPressStopsSettlingPages()
    {
        auto pager = makePager(3);
        QSignalSpy ends(pager->view, &PagingScrollView::didEndDecelerating);
        drag(pager->buttons[0], QPoint(260, 20), QPoint(-200, 0), 10, 100);
        QVERIFY(pager->view->isDecelerating());
        const QPoint pressAt = inWindow(pager->view, QPoint(160, 200));
        QTest::mousePress(handle(), Qt::LeftButton, {}, pressAt);
        QVERIFY(!pager->view->isDecelerating());
        const QPoint stopped = pager->view->contentOffset();
        QTest::qWait(PagingScrollView::kScrollDurationMs + 100);
        QCOMPARE(pager->view->contentOffset(), stopped);
        QCOMPARE(ends.count(), 0);
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, pressAt);
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(pager->view->contentOffset().x() % 320, 0);
        QCOMPARE(pager->clicks, 0);
    }

    // From code: the offset as given, each change reported; animated, it glides there. Neither
    // counts as the end of a deceleration.
    void pagingOffsetFromCode()
    {
        auto pager = makePager(2);
        QSignalSpy ends(pager->view, &PagingScrollView::didEndDecelerating);
        pager->view->setContentOffset(QPoint(320, 0));
        QCOMPARE(pager->offsets, QList<QPoint>{QPoint(320, 0)});
        QCOMPARE(pager->buttons[1]->mapTo(pager->view, QPoint(0, 0)), QPoint(20, 180));

        pager->offsets.clear();
        pager->view->setContentOffset(QPoint(0, 0), true);
        QCOMPARE(pager->view->contentOffset(), QPoint(320, 0));
        QTRY_COMPARE(pager->view->contentOffset(), QPoint(0, 0));
        QVERIFY(pager->offsets.size() > 2);
        for (qsizetype i = 1; i < pager->offsets.size(); ++i)
            QVERIFY(pager->offsets[i].x() < pager->offsets[i - 1].x());

        pager->view->setContentOffset(QPoint(-20, 0));
        QCOMPARE(pager->view->contentOffset(), QPoint(-20, 0));
        QTest::qWait(PagingScrollView::kScrollDurationMs + 100);
        QCOMPARE(ends.count(), 0);
    }

    // The tutorial's dots: they follow the page the pager settles on.
    void pageControlFollowsTheSettledPage()
    {
        auto pager = makePager(6);
        auto *dots = place(new PageControl, QRect(0, 400, 320, 37));
        dots->setNumberOfPages(6);
        connect(pager->view, &PagingScrollView::didEndDecelerating, this,
                [&] { dots->setCurrentPage(pager->view->contentOffset().x() / pager->view->width()); });
        auto dotColour = [&](int page) { return dots->grab().toImage().pixelColor(dots->dotRect(page).center()); };
        QCOMPARE(dotColour(0), Theme::accent());
        QCOMPARE(dotColour(1).red(), dotColour(1).blue());

        QSignalSpy ends(pager->view, &PagingScrollView::didEndDecelerating);
        drag(pager->buttons[0], QPoint(260, 20), QPoint(-60, 0), 3, 10);
        QTRY_COMPARE(ends.count(), 1);
        drag(pager->buttons[1], QPoint(260, 20), QPoint(-60, 0), 3, 10);
        QTRY_COMPARE(ends.count(), 2);
        QCOMPARE(dots->currentPage(), 2);
        QCOMPARE(dotColour(2), Theme::accent());
        QCOMPARE(dotColour(0).red(), dotColour(0).blue());

        dots->setCurrentPage(99);
        QCOMPARE(dots->currentPage(), 5);
        dots->setNumberOfPages(3);
        QCOMPARE(dots->currentPage(), 2);
        dots->setCurrentPage(-1);
        QCOMPARE(dots->currentPage(), 0);
    }

    // Single and double taps on a view and on a widget inside it; the widget still gets its click.
    void tapRecognizers_data()
    {
        QTest::addColumn<int>("tapsRequired");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("onChild");
        QTest::addColumn<int>("recognized");
        const QList<std::tuple<QString, int, int>> gestures{
            // gesture, recognised by a single-tap recogniser, by a double-tap one
            {QStringLiteral("click"), 1, 0},
            {QStringLiteral("double click"), 2, 1},
            {QStringLiteral("two slow clicks"), 2, 0},
            {QStringLiteral("moved"), 0, 0},
            {QStringLiteral("released outside"), 0, 0},
        };
        for (const auto &[gesture, single, twice] : gestures) {
            for (bool onChild : {false, true}) {
                const QString where = onChild ? QStringLiteral(" on a child") : QString();
                QTest::newRow(qPrintable(QStringLiteral("single: ") + gesture + where)) << 1 << gesture << onChild << single;
                QTest::newRow(qPrintable(QStringLiteral("double: ") + gesture + where)) << 2 << gesture << onChild << twice;
            }
        }
    }

    void tapRecognizers()
    {
        QFETCH(int, tapsRequired);
        QFETCH(QString, gesture);
        QFETCH(bool, onChild);
        QFETCH(int, recognized);
        auto *area = place(new QWidget, QRect(40, 100, 240, 120));
        auto *child = new Button(area);
        child->setGeometry(120, 40, 100, 40);
        child->show();
        int childClicks = 0;
        child->addAction(nullptr, QStringLiteral("count"), [&](Button *) { ++childClicks; });
        Receiver receiver;
        auto *recognizer = new TapGestureRecognizer(&receiver, [&](TapGestureRecognizer *sender) { receiver.tapped(sender); });
        recognizer->setNumberOfTapsRequired(tapsRequired);
        recognizer->attachTo(area);
        QCOMPARE(recognizer->parent(), area);

        const QPoint at = onChild ? inWindow(child, QPoint(50, 20)) : inWindow(area, QPoint(40, 60));
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("double click")) {
            QTest::mouseDClick(handle(), Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("two slow clicks")) {
            QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
            QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("moved")) {
            QTest::mousePress(handle(), Qt::LeftButton, {}, at);
            QTest::mouseMove(handle(), at + QPoint(0, 15));
            QTest::mouseRelease(handle(), Qt::LeftButton, {}, at + QPoint(0, 15));
        } else {
            QTest::mousePress(handle(), Qt::LeftButton, {}, at);
            QTest::mouseMove(handle(), inWindow(area, QPoint(40, 160)));
            QTest::mouseRelease(handle(), Qt::LeftButton, {}, inWindow(area, QPoint(40, 160)));
        }
        QCOMPARE(receiver.taps, recognized);
        if (recognized > 0) {
            QCOMPARE(receiver.lastSender, recognizer);
            QCOMPARE(recognizer->locationInView().toPoint(), area->mapFrom(area->window(), at));
        }
        // The recogniser takes nothing from the widget under it.
        if (onChild && (gesture == QLatin1String("click") || gesture == QLatin1String("two slow clicks")))
            QCOMPARE(childClicks, gesture == QLatin1String("click") ? 1 : 2);
    }

    // Once its target is gone a recogniser calls nobody.
    void tapRecognizerOutlivedByItsTarget()
    {
        auto *area = place(new QWidget, QRect(40, 100, 240, 120));
        auto receiver = std::make_unique<Receiver>();
        int calls = 0;
        auto *recognizer = new TapGestureRecognizer(receiver.get(), [&](TapGestureRecognizer *) { ++calls; });
        recognizer->attachTo(area);
        click(area);
        QCOMPARE(calls, 1);
        receiver.reset();
        click(area);
        QCOMPARE(calls, 1);
    }

    void pagerScreenshots()
    {
        auto pager = makePager(3);
        const QList<QColor> grounds{QColor(30, 30, 30), QColor(60, 40, 20), QColor(20, 40, 60)};
        for (int k = 0; k < 3; ++k) {
            QWidget *page = pager->buttons[k]->parentWidget();
            page->setAutoFillBackground(true);
            QPalette palette = page->palette();
            palette.setColor(QPalette::Window, grounds[k]);
            page->setPalette(palette);
            pager->buttons[k]->setImage(icon(Theme::white()));
        }
        auto *dots = place(new PageControl, QRect(0, 360, 320, 37));
        dots->setNumberOfPages(6);
        dots->setCurrentPage(1);
        // Half-way between the first two pages.
        pager->view->setContentOffset(QPoint(160, 0));
        auto *sheet = place(new QWidget, QRect(0, 0, 320, 400));
        pager->view->setParent(sheet);
        pager->view->show();
        dots->setParent(sheet);
        dots->show();
        QVERIFY(test::saveScreenshot(sheet, QStringLiteral("Controls-PagingScrollView")));
        QVERIFY(test::saveScreenshot(dots, QStringLiteral("Controls-PageControl"), 3));
    }

    // Animating, the bright spoke goes round; stopped, it stands still or hides.
    void spinnerStartsAndStops()
    {
        auto *spinner = new ActivityIndicator(m_stage);
        spinner->setGeometry(150, 100, 20, 20);
        QVERIFY(!spinner->isVisible());
        spinner->setColor(Theme::accent());

        spinner->startAnimating();
        QVERIFY(spinner->isVisible());
        const QImage first = spinner->grab().toImage();
        QVERIFY(!pixelsLike(first, Theme::accent(), 20).isEmpty());
        QTRY_VERIFY(spinner->grab().toImage() != first);

        spinner->stopAnimating();
        QVERIFY(!spinner->isVisible());

        spinner->setHidesWhenStopped(false);
        QVERIFY(spinner->isVisible());
        const int phase = spinner->phase();
        QTest::qWait(ActivityIndicator::kStepMs * 3);
        QCOMPARE(spinner->phase(), phase);
        spinner->startAnimating();
        QTRY_VERIFY(spinner->phase() != phase);

        // Hidden by its screen it does not turn, and goes on when shown again.
        spinner->hide();
        const int hiddenAt = spinner->phase();
        QTest::qWait(ActivityIndicator::kStepMs * 3);
        QCOMPARE(spinner->phase(), hiddenAt);
        spinner->show();
        QTRY_VERIFY(spinner->phase() != hiddenAt);
        spinner->setHidesWhenStopped(true);
        QVERIFY(spinner->isVisible());
    }

    void spinnerScreenshot()
    {
        auto *sheet = place(new QWidget, QRect(0, 0, 120, 40));
        const QList<QColor> colours{Theme::white(), Theme::accent()};
        for (int i = 0; i < colours.size(); ++i) {
            auto *spinner = new ActivityIndicator(sheet);
            spinner->setGeometry(20 + i * 50, 10, 20, 20);
            spinner->setColor(colours[i]);
            spinner->startAnimating();
        }
        QVERIFY(test::saveScreenshot(sheet, QStringLiteral("Controls-ActivityIndicator"), 4));
    }

    void marqueeScreenshots()
    {
        auto *sheet = place(new QWidget, QRect(0, 0, 320, 150));
        // The root screen's pair: a title that fits, then one that scrolls, at rest and under way.
        auto pair = [&](int y, const QString &title, const QString &artist) {
            auto *box = new QWidget(sheet);
            box->setGeometry(60, y, 200, 30);
            auto *titleLabel = titleMarquee(QRect(0, -6 + 6, 200, 20));
            titleLabel->setParent(box);
            titleLabel->setText(title);
            auto *artistLabel = titleMarquee(QRect(0, 14 + 6, 200, 10), 10);
            artistLabel->setParent(box);
            artistLabel->setTextColor(QColor(75, 75, 75));
            artistLabel->setText(artist);
            box->show();
            return titleLabel;
        };
        pair(4, QStringLiteral("Кино"), QStringLiteral("Группа крови"));
        pair(40, kLongTitle, QStringLiteral("Большой детский хор"))->pauseLabel();
        // Far enough for the end of the text and the start of its copy to show.
        auto *moving = pair(76, kLongTitle, QStringLiteral("Большой детский хор"));
        moving->setRate(300);
        const qreal textWidth = QFontMetricsF(moving->font()).horizontalAdvance(kLongTitle);
        QTRY_VERIFY(moving->scrollOffset() > textWidth - 120);
        moving->pauseLabel();
        // Car mode's, white at 18 and 14 points.
        auto *carTitle = place(titleMarquee(QRect(10, 112, 300, 24), 18), QRect(10, 112, 300, 24));
        carTitle->setParent(sheet);
        carTitle->setTextColor(Theme::white());
        carTitle->setText(QStringLiteral("Ветер перемен"));
        carTitle->show();
        QVERIFY(test::saveScreenshot(sheet, QStringLiteral("Controls-MarqueeLabel"), 2));
    }

    void buttonScreenshots()
    {
        auto *sheet = place(new QWidget, QRect(0, 0, 320, 140));
        auto put = [](QWidget *parent, Button *button, const QRect &frame) {
            button->setParent(parent);
            button->setGeometry(frame);
            button->show();
            return button;
        };
        // Image buttons: normal, pressed, selected, disabled.
        const QList<std::pair<const char *, int>> looks{{"normal", 0}, {"pressed", 1}, {"selected", 2}, {"disabled", 3}};
        for (const auto &[name, i] : looks) {
            auto *button = put(sheet, new Button, QRect(4 + i * 79, 10, 76, 44));
            button->setImage(icon(Theme::white()));
            button->setImage(icon(Theme::accent()), ControlStateSelected);
            button->setTitle(QString::fromLatin1(name));
            button->setFont(Theme::medium(9));
            button->setDown(i == 1);
            button->setSelected(i == 2);
            button->setEnabled(i != 3);
        }
        // The browse page's three tabs, the middle one selected.
        const QStringList words{QStringLiteral("Найдено"), QStringLiteral("Друзья"), QStringLiteral("Избранное")};
        const QStringList numbers{QStringLiteral("2500"), QStringLiteral("132"), QStringLiteral("17")};
        for (int i = 0; i < 3; ++i) {
            auto *tab = put(sheet, new Button, QRect(10 + i * 100, 70, 100, 50));
            tab->setTitleNumberOfLines(0);
            tab->setStyledTitle(counterTitle(numbers[i], words[i], Theme::white()), ControlStateNormal);
            tab->setStyledTitle(counterTitle(numbers[i], words[i], Theme::accent()), ControlStateSelected);
            tab->setSelected(i == 1);
        }
        QVERIFY(test::saveScreenshot(sheet, QStringLiteral("Controls-Button")));

        // Pressed and glowing, zoomed: the transport bar's grey, white, orange and white, then the
        // player page's white at 0.2.
        auto *bar = place(new QWidget, QRect(0, 150, 320, 76));
        const QList<QColor> glows{QColor::fromRgbF(0.4, 0.4, 0.4, 0.12), QColor::fromRgbF(1, 1, 1, 0.12),
                                  QColor::fromRgbF(245 / 255.0, 160 / 255.0, 47 / 255.0, 0.12),
                                  QColor::fromRgbF(1, 1, 1, 0.12), QColor::fromRgbF(1, 1, 1, 0.2)};
        for (int i = 0; i < glows.size(); ++i) {
            auto *button = static_cast<GlowButton *>(put(bar, new GlowButton, QRect(10 + i * 60, 10, 56, 56)));
            button->setImage(icon(i == 2 ? Theme::accent() : Theme::white(), QSize(24, 24)));
            button->setGlowColor(glows[i]);
            button->setGlowsWhenHighlighted(true);
            button->setDown(true);
        }
        QVERIFY(test::saveScreenshot(bar, QStringLiteral("Controls-GlowButton"), 3));
    }
};

ZARNIK_WIDGET_TEST_MAIN(ControlsTest)
#include "tst_controls.moc"
