#include "AppWindow.h"
#include "Button.h"
#include "GlowButton.h"
#include "MarqueeLabel.h"
#include "NetworkActivity.h"
#include "SharedInstance.h"
#include "TapGestureRecognizer.h"
#include "Theme.h"
#include "WidgetScreenshot.h"
#include "WidgetTestMain.h"

#include <QPainter>
#include <QPainterPath>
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
        QCOMPARE(orange, white);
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
        QVERIFY2(farthest > end - 20, qPrintable(QString::number(farthest)));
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

        QWidget *target = onChild ? static_cast<QWidget *>(child) : area;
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
        if (recognized > 0)
            QCOMPARE(receiver.lastSender, recognizer);
        // The recogniser takes nothing from the widget under it.
        if (onChild && (gesture == QLatin1String("click") || gesture == QLatin1String("two slow clicks")))
            QCOMPARE(childClicks, gesture == QLatin1String("click") ? 1 : 2);
        Q_UNUSED(target);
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
        QVERIFY(!test::saveScreenshot(sheet, QStringLiteral("Controls-MarqueeLabel"), 2).isEmpty());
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
        QVERIFY(!test::saveScreenshot(sheet, QStringLiteral("Controls-Button")).isEmpty());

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
        QVERIFY(!test::saveScreenshot(bar, QStringLiteral("Controls-GlowButton"), 3).isEmpty());
    }
};

ZARNIK_WIDGET_TEST_MAIN(ControlsTest)
#include "tst_controls.moc"
