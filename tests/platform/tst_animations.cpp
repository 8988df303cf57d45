/*
 * Runs opacity, frame and scale animations on widgets in an exposed window and checks the values
 * they end at, the pixels drawn, the clicks let through and what the completions report. start,
 * setAtOnce and hasValueOfStep turn a small step number into the same value, so one test body
 * serves all three properties through the rows of addPropertyRows. The completions that record
 * makes append their outcome to m_journal, which the tests compare. Completions are expected from
 * the event loop, not inside the call, hence the QTRY_ macros. init gives every row a fresh window
 * and an empty journal; cleanup destroys the window and then delivers what is still posted.
 */
#include "UIAnimation.h"
#include "WidgetTestMain.h"

#include <QPointer>
#include <QRegularExpression>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QWindow>

namespace {

enum class Property { Opacity, Frame, Scale };

// Starts an animation of the property towards a value picked by step (0, 1, 2 ... give distinct
// values) and reads the property back in the same terms.
void start(Property property, QWidget *widget, int step, const UIAnimation::Timing &timing,
           UIAnimation::Completion completion)
{
    // Step 2, for example, is opacity 0.5, the frame (20, 20, 40, 42) and scale 1.0, the natural
    // size. Opacity stays within 0 to 1 up to step 4.
    switch (property) {
    case Property::Opacity:
        UIAnimation::animateOpacity(widget, 0.25 * step, timing, std::move(completion));
        break;
    case Property::Frame:
        UIAnimation::animateFrame(widget, QRect(10 * step, 20, 40, 40 + step), timing, std::move(completion));
        break;
    case Property::Scale:
        UIAnimation::animateScale(widget, 0.5 + 0.25 * step, timing, std::move(completion));
        break;
    }
}

// Uses the same formulas as start, but with no timing and no completion. The formulas here, in
// start and in hasValueOfStep must change together, or a test compares with a value that was never
// set.
void setAtOnce(Property property, QWidget *widget, int step)
{
    switch (property) {
    case Property::Opacity:
        UIAnimation::setOpacity(widget, 0.25 * step);
        break;
    case Property::Frame:
        UIAnimation::setFrame(widget, QRect(10 * step, 20, 40, 40 + step));
        break;
    case Property::Scale:
        UIAnimation::setScale(widget, 0.5 + 0.25 * step);
        break;
    }
}

// Frames are compared exactly, the two fractions with qFuzzyCompare. That comparison is relative,
// so at step 0 an opacity would have to be exactly 0 to match; the tests use steps 1 to 3.
bool hasValueOfStep(Property property, const QWidget *widget, int step)
{
    switch (property) {
    case Property::Opacity:
        return qFuzzyCompare(UIAnimation::opacity(widget), 0.25 * step);
    case Property::Frame:
        return widget->geometry() == QRect(10 * step, 20, 40, 40 + step);
    case Property::Scale:
        return qFuzzyCompare(UIAnimation::scale(widget), 0.5 + 0.25 * step);
    }
    // Not reached for the three enumerators, which return above; it gives the function a result on
    // every path.
    return false;
}

// Makes six rows, or three without delays. The delayMs column is declared either way and holds 0
// in the plain rows.
void addPropertyRows(bool withDelays = true)
{
    QTest::addColumn<Property>("property");
    QTest::addColumn<int>("delayMs");
    for (const auto &[name, property] : {std::pair{"opacity", Property::Opacity}, std::pair{"frame", Property::Frame},
                                         std::pair{"scale", Property::Scale}}) {
        QTest::addRow("%s", name) << property << 0;
        if (withDelays)
            QTest::addRow("%s after a delay", name) << property << 40;
    }
}

// A plain colour, so that the grabbed pixels tell what was drawn.
QWidget *filled(QWidget *parent, const QColor &colour, const QRect &geometry)
{
    auto *widget = new QWidget(parent);
    // A plain child widget doesn't paint its palette's window colour unless this is on; without it
    // the grabbed pixels would show the parent.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setGeometry(geometry);
    // The parent is usually on screen already, and a child added to a visible parent stays hidden
    // until it is shown itself.
    widget->show();
    return widget;
}

} // namespace

Q_DECLARE_METATYPE(Property)

class AnimationsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QStringList m_journal;

    // The name is copied into the completion, and the journal belongs to the test object, which
    // outlives the window. A completion that runs while or after the widgets are destroyed
    // therefore still has both.
    UIAnimation::Completion record(const QString &name)
    {
        return [this, name](bool finished) {
            m_journal.append(name + (finished ? QStringLiteral(":finished") : QStringLiteral(":stopped")));
        };
    }

private Q_SLOTS:
    void init()
    {
        // One test object serves all the rows, so entries of the previous row would otherwise
        // still be here.
        m_journal.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Deletes the child widgets too, so the tests delete what filled returns only where the
        // deletion itself is being tested.
        m_window.reset();
        // Completions that the destroyed widgets handed to the event loop land in this row, not
        // the next.
        QCoreApplication::sendPostedEvents();
    }

    void completesWhenItRunsOut_data() { addPropertyRows(); }

    void completesWhenItRunsOut()
    {
        QFETCH(Property, property);
        QFETCH(int, delayMs);
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        // The timing is the duration, the curve and the delay, with times in milliseconds.
        start(property, widget, 2, {40, QEasingCurve::Linear, delayMs}, record(QStringLiteral("only")));
        QVERIFY(m_journal.isEmpty()); // never inside the call
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("only:finished")});
        QVERIFY(hasValueOfStep(property, widget, 2));
    }

    void replacedAnimationCompletesNotFinishedFirst_data() { addPropertyRows(); }

    void replacedAnimationCompletesNotFinishedFirst()
    {
        QFETCH(Property, property);
        QFETCH(int, delayMs);
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        // A minute is far longer than the QTRY_ macros wait, so this animation can't run out by
        // itself: its entry can only come from being replaced.
        start(property, widget, 1, {60000, QEasingCurve::InOutQuad, delayMs}, record(QStringLiteral("first")));
        start(property, widget, 3, {40, QEasingCurve::OutCubic, delayMs}, record(QStringLiteral("second")));
        // Waits for both entries before comparing, since the order matters: the replaced animation
        // reports before its successor does.
        QTRY_COMPARE(m_journal.size(), 2);
        QCOMPARE(m_journal, (QStringList{QStringLiteral("first:stopped"), QStringLiteral("second:finished")}));
        QVERIFY(hasValueOfStep(property, widget, 3));
    }

    void valueSetAtOnceStopsTheAnimation_data() { addPropertyRows(); }

    void valueSetAtOnceStopsTheAnimation()
    {
        QFETCH(Property, property);
        QFETCH(int, delayMs);
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        start(property, widget, 1, {200, QEasingCurve::Linear, delayMs}, record(QStringLiteral("first")));
        setAtOnce(property, widget, 2);
        QVERIFY(hasValueOfStep(property, widget, 2));
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("first:stopped")});
        // With a 40 ms delay the animation would have ended after 240 ms and the wait is 340 ms.
        // Had it gone on unseen, the value would now be that of step 1.
        QTest::qWait(300 + delayMs); // past the time the stopped animation would have taken
        QVERIFY(hasValueOfStep(property, widget, 2));
        // Catches a second completion for the same animation.
        QCOMPARE(m_journal.size(), 1);
    }

    void animationFromElsewhereStopsItToo()
    {
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        UIAnimation::animateFrame(widget, QRect(100, 0, 40, 40), {60000}, record(QStringLiteral("ours")));
        // Moves the widget without going through UIAnimation. No start value is set, so it begins
        // from wherever the widget is at that moment.
        auto *slide = new QPropertyAnimation(widget, "geometry", widget); // as a screen transition does
        slide->setDuration(30);
        slide->setEndValue(QRect(0, 100, 40, 40));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("ours:stopped")});
        // The other animation must reach its own end, which it would not if ours went on writing
        // the geometry.
        QTRY_COMPARE(widget->geometry(), QRect(0, 100, 40, 40));
    }

    void zeroDurationSetsAtOnceAndCompletesLater_data() { addPropertyRows(false); }

    void zeroDurationSetsAtOnceAndCompletesLater()
    {
        QFETCH(Property, property);
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        start(property, widget, 2, {0}, record(QStringLiteral("instant")));
        QVERIFY(hasValueOfStep(property, widget, 2));
        // Even with nothing to wait for, the completion must not run inside the call, so a caller
        // can finish its own work first.
        QVERIFY(m_journal.isEmpty());
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("instant:finished")});
    }

    void propertiesOfOneWidgetRunApart()
    {
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        start(Property::Opacity, widget, 1, {40}, record(QStringLiteral("opacity")));
        start(Property::Scale, widget, 1, {40}, record(QStringLiteral("scale")));
        start(Property::Frame, widget, 1, {40}, record(QStringLiteral("frame")));
        // All three last 40 ms, so the order of their completions is left open: the count is
        // awaited and each name is then looked up.
        QTRY_COMPARE(m_journal.size(), 3);
        for (const char *name : {"opacity:finished", "scale:finished", "frame:finished"})
            QVERIFY2(m_journal.contains(QString::fromLatin1(name)), name);
        // Another widget's animation of the same property is not this one's.
        QWidget *other = filled(m_window.get(), Qt::black, QRect(50, 0, 40, 40));
        m_journal.clear();
        start(Property::Opacity, widget, 3, {60}, record(QStringLiteral("mine")));
        // Ends while the first widget's animation still has about 20 ms to go. If the two shared
        // one slot for the property, one of them would be reported as stopped.
        start(Property::Opacity, other, 3, {40}, record(QStringLiteral("other")));
        QTRY_COMPARE(m_journal.size(), 2);
        QVERIFY(!m_journal.join(u' ').contains(QStringLiteral("stopped")));
    }

    void destroyedWidgetCompletesNotFinished_data() { addPropertyRows(); }

    void destroyedWidgetCompletesNotFinished()
    {
        QFETCH(Property, property);
        QFETCH(int, delayMs);
        QWidget *widget = filled(m_window.get(), Qt::black, QRect(0, 0, 40, 40));
        start(property, widget, 2, {60000, QEasingCurve::Linear, delayMs}, record(QStringLiteral("gone")));
        // Without a delay the widget dies in mid-animation; with the 40 ms delay it dies before
        // the value has begun to change. Both must complete as stopped.
        QTest::qWait(20);
        delete widget;
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("gone:stopped")});
        // Leaves time for a second completion to show up, which the count below would catch.
        QTest::qWait(50);
        QCOMPARE(m_journal.size(), 1);
    }

    void opacityAndScaleAreDrawn_data()
    {
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<int>("grey"); // the probed pixel's red, green and blue, 255 = the ground
        // The black square covers 50..149 on a white ground.
        QTest::newRow("as it is") << 1.0 << 1.0 << QPoint(55, 55) << 0;
        // Black at half opacity over white gives 255 * 0.5 = 127.5, so 128 within the tolerance of
        // the check.
        QTest::newRow("half opacity") << 0.5 << 1.0 << QPoint(100, 100) << 128;
        QTest::newRow("transparent") << 0.0 << 1.0 << QPoint(100, 100) << 255;
        QTest::newRow("half size: centre") << 1.0 << 0.5 << QPoint(100, 100) << 0;
        // Scaling is about the centre, (100, 100): at half size the square covers 75..124, and its
        // old corner shows the ground.
        QTest::newRow("half size: old corner") << 1.0 << 0.5 << QPoint(55, 55) << 255;
        QTest::newRow("tenth: centre") << 1.0 << 0.1 << QPoint(100, 100) << 0;
        // At a tenth the square is 10 pixels wide, about 95..104, so 90 is already outside.
        QTest::newRow("tenth: near the centre") << 1.0 << 0.1 << QPoint(90, 90) << 255;
        // At twice the size it covers 0..199, which takes drawing beyond the widget's own geometry
        // of 50..149.
        QTest::newRow("twice: outside its frame") << 1.0 << 2.0 << QPoint(30, 30) << 0;
        QTest::newRow("half size, half opacity") << 0.5 << 0.5 << QPoint(100, 100) << 128;
    }

    void opacityAndScaleAreDrawn()
    {
        QFETCH(qreal, opacity);
        QFETCH(qreal, scale);
        QFETCH(QPoint, probe);
        QFETCH(int, grey);
        QWidget *ground = filled(m_window.get(), Qt::white, QRect(0, 0, 200, 200));
        QWidget *square = filled(ground, Qt::black, QRect(50, 50, 100, 100));
        // A zero duration applies the value within the call, so the grab below needs no wait.
        UIAnimation::animateOpacity(square, opacity, {0});
        UIAnimation::animateScale(square, scale, {0});
        const QColor pixel = ground->grab().toImage().pixelColor(probe);
        // Two levels of tolerance allow for rounding when the layers are blended.
        QVERIFY2(qAbs(pixel.red() - grey) <= 2 && qAbs(pixel.green() - grey) <= 2 && qAbs(pixel.blue() - grey) <= 2,
                 qPrintable(pixel.name()));
    }

    // Qt paints an effect inside an effect badly (the inner one gets no painter), so a view back at
    // full opacity and size keeps no layer; a faded view inside it then paints cleanly.
    void viewsAtRestKeepNoLayer()
    {
        QWidget *outer = filled(m_window.get(), Qt::white, QRect(0, 0, 200, 200));
        QWidget *inner = filled(outer, Qt::black, QRect(50, 50, 100, 100));
        // Starts from invisible, so that the outer view has had a layer which must then go away.
        UIAnimation::setOpacity(outer, 0.0);
        UIAnimation::animateOpacity(outer, 1.0, {40}, record(QStringLiteral("outer")));
        UIAnimation::animateOpacity(inner, 0.5, {40});
        UIAnimation::animateScale(inner, 2.0, {0});
        QTRY_COMPARE(m_journal, QStringList{QStringLiteral("outer:finished")});
        QTRY_VERIFY(!outer->graphicsEffect());
        QVERIFY(inner->graphicsEffect());
        QCOMPARE(UIAnimation::opacity(outer), 1.0);

        // From here on a warning that mentions QPainter fails the test, so bad nested painting is
        // caught even if the probed pixel happens to come out right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
        m_window->repaint();
        const QColor pixel = m_window->grab().toImage().pixelColor(100, 100);
        QVERIFY2(qAbs(pixel.red() - 128) <= 2, qPrintable(pixel.name()));

        // Set at once: the layer goes as soon as both are back; one still running keeps it.
        UIAnimation::animateScale(inner, 1.0, {60});
        // The opacity is back at once, but the scale still has most of its 60 ms to run, so the
        // layer has to stay for now.
        UIAnimation::setOpacity(inner, 1.0);
        QVERIFY(inner->graphicsEffect());
        QTRY_VERIFY(!inner->graphicsEffect());
        QCOMPARE(UIAnimation::scale(inner), 1.0);
    }

    // The limit for taking clicks lies somewhere between 0.005 and 0.05; the rows don't pin it
    // down further.
    void fadedOutWidgetLetsClicksThrough_data()
    {
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<bool>("topTakesTheClick");
        QTest::newRow("opaque") << 1.0 << true;
        QTest::newRow("faint but visible") << 0.05 << true;
        QTest::newRow("all but invisible") << 0.005 << false;
        QTest::newRow("invisible") << 0.0 << false;
    }

    void fadedOutWidgetLetsClicksThrough()
    {
        QFETCH(qreal, opacity);
        QFETCH(bool, topTakesTheClick);
        auto *below = new QPushButton(QStringLiteral("below"), m_window.get());
        auto *above = new QPushButton(QStringLiteral("above"), m_window.get());
        for (QPushButton *button : {below, above}) {
            button->setGeometry(20, 20, 100, 60);
            button->show();
        }
        above->raise();
        int belowClicks = 0;
        int aboveClicks = 0;
        connect(below, &QPushButton::clicked, this, [&] { ++belowClicks; });
        connect(above, &QPushButton::clicked, this, [&] { ++aboveClicks; });
        // Sent to the window, not to a button, so that Qt itself picks the widget under the point.
        // A click sent straight to a button would skip the choice being tested. The point lies
        // inside both buttons.
        const auto click = [&] { QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 50)); };

        // Hides the button first, so the visible rows also show that fading in gives the clicks
        // back.
        UIAnimation::animateOpacity(above, 0.0, {0});
        UIAnimation::animateOpacity(above, opacity, {30});
        // qFuzzyCompare is relative and of little use near zero; adding 1 to both sides lets the
        // invisible row compare as well.
        QTRY_VERIFY(qFuzzyCompare(1.0 + UIAnimation::opacity(above), 1.0 + opacity));
        click();
        QCOMPARE(aboveClicks, topTakesTheClick ? 1 : 0);
        QCOMPARE(belowClicks, topTakesTheClick ? 0 : 1);

        // Back in view, it takes the clicks again.
        UIAnimation::setOpacity(above, 1.0);
        click();
        // The counts run on from the first click: 1 + 1 for the rows that took it, 0 + 1 for those
        // that let it through.
        QCOMPARE(aboveClicks, topTakesTheClick ? 2 : 1);
    }

    void widgetTransparentForInputStaysSo()
    {
        auto *below = new QPushButton(QStringLiteral("below"), m_window.get());
        auto *above = filled(m_window.get(), Qt::black, QRect(20, 20, 100, 60));
        below->setGeometry(20, 20, 100, 60);
        below->show();
        above->raise();
        // Set by the owner before any fading. Fading out and back in must leave it on; if it were
        // simply cleared on return, the click would land on the upper widget and the lower count
        // would stay 0.
        above->setAttribute(Qt::WA_TransparentForMouseEvents);
        int belowClicks = 0;
        connect(below, &QPushButton::clicked, this, [&] { ++belowClicks; });
        UIAnimation::setOpacity(above, 0.0);
        UIAnimation::setOpacity(above, 1.0);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 50));
        QCOMPARE(belowClicks, 1);
    }
};

ZARNIK_WIDGET_TEST_MAIN(AnimationsTest)
#include "tst_animations.moc"
