/*
 * Tests the widget helpers: the error alert, and the UIViewExtensions wrapper that moves, resizes,
 * empties and fades a view. The wrapper is built around a widget pointer and changes that widget
 * directly, so the tests look at the widget itself after each call. Deletion and fading finish
 * later in the event loop, which is why those results are awaited with the QTRY macros.
 */
#include "AlertView.h"
#include "UIAlertViewExtensions.h"
#include "UIViewExtensions.h"

#include "WidgetTestMain.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>

#include <functional>

using namespace Qt::StringLiterals;

using Change = std::function<void(UIViewExtensions &)>;
// Lets a Change travel through QVariant, which the test table uses to store its columns and QFETCH
// to read them back.
Q_DECLARE_METATYPE(Change)

namespace {

// Gives 1.0 for a view without an opacity effect, so a view that never faded and one whose effect
// was removed after a fade both read as fully opaque.
double opacityOf(const QWidget &view)
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

class UIExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorAlert()
    {
        presentErrorWithText(u"Не осталось доступного пространства"_s);
        const QList<AlertView *> alerts = AlertView::visibleAlerts();
        // A failed comparison leaves the test slot, so first() below is never called on an empty
        // list.
        QCOMPARE(alerts.size(), 1);
        // The alert is destroyed after its button is clicked; the QPointer turns null then, where
        // a plain pointer would dangle.
        QPointer<AlertView> alert = alerts.first();
        QCOMPARE(alert->title(), u"Ошибка"_s);
        QCOMPARE(alert->message(), u"Не осталось доступного пространства"_s);
        QCOMPARE(alert->buttonTitles(), QStringList({u"OK"_s}));
        QCOMPARE(alert->cancelButtonIndex(), 0);
        QVERIFY(alert->isVisible());
        alert->button(0)->click();
        QTRY_VERIFY(alert.isNull());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    void frameSetters_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QRect>("frame");
        // Each row starts from the frame (10, 20, 50, 60) set in frameSetters, so the expected
        // rectangle differs only in what the change touches.
        QTest::newRow("setX") << Change([](UIViewExtensions &v) { v.setX(-5); }) << QRect(-5, 20, 50, 60);
        QTest::newRow("setY") << Change([](UIViewExtensions &v) { v.setY(300); }) << QRect(10, 300, 50, 60);
        QTest::newRow("setWidth") << Change([](UIViewExtensions &v) { v.setWidth(100); }) << QRect(10, 20, 100, 60);
        QTest::newRow("setHeight") << Change([](UIViewExtensions &v) { v.setHeight(0); }) << QRect(10, 20, 50, 0);
        // Moving must keep the size set just before, so the width stays 100 and the height 60.
        QTest::newRow("setWidth then moveTo") << Change([](UIViewExtensions &v) {
            v.setWidth(100);
            v.moveTo(QPointF(0, 0));
        }) << QRect(0, 0, 100, 60);
        // Rounds to the nearest pixel instead of cutting off: 10.6 becomes 11 and 59.4 becomes 59.
        QTest::newRow("fractions round to whole pixels")
            << Change([](UIViewExtensions &v) { v.setX(10.6f); v.setHeight(59.4f); }) << QRect(11, 20, 50, 59);
    }

    void frameSetters()
    {
        QFETCH(Change, change);
        QFETCH(QRect, frame);
        // As a child widget the view has its geometry relative to this parent, out of the window
        // manager's reach. The parent also deletes it at the end of the test.
        QWidget parent;
        parent.resize(320, 568);
        auto *view = new QWidget(&parent);
        view->setGeometry(10, 20, 50, 60);
        UIViewExtensions extensions(view);
        change(extensions);
        QCOMPARE(view->geometry(), frame);
        QCOMPARE(extensions.x(), float(frame.x()));
        QCOMPARE(extensions.y(), float(frame.y()));
        QCOMPARE(extensions.width(), float(frame.width()));
        QCOMPARE(extensions.height(), float(frame.height()));
    }

    void withoutAViewNothingHappens()
    {
        auto *view = new QWidget;
        UIViewExtensions extensions(view);
        // The wrapper outlives its view here. It has to notice the deletion and then act like one
        // built on nullptr: getters return 0 and the other calls do nothing.
        delete view;
        for (UIViewExtensions none : {extensions, UIViewExtensions(nullptr)}) {
            QCOMPARE(none.x(), 0.0f);
            QCOMPARE(none.width(), 0.0f);
            none.setHeight(10);
            none.moveTo(QPointF(1, 2));
            none.removeAllSubviews();
            none.animateWithTransition();
            QCOMPARE(none.height(), 0.0f);
        }
    }

    void removeAllSubviews()
    {
        QWidget view;
        QPointer<QWidget> first = new QWidget(&view);
        QPointer<QWidget> second = new QLabel(&view);
        QPointer<QWidget> grandchild = new QWidget(second);
        auto *notAWidget = new QObject(&view);
        UIViewExtensions(&view).removeAllSubviews();
        // The subviews must be gone from the view as soon as the call returns, although their
        // deletion may come later and is awaited below.
        QVERIFY(view.findChildren<QWidget *>().isEmpty());
        // Children that are not widgets keep their parent.
        QCOMPARE(notAWidget->parent(), &view);
        // The grandchild belongs to the second subview and is destroyed along with it.
        QTRY_VERIFY(first.isNull() && second.isNull() && grandchild.isNull());
    }

    void animateWithTransition()
    {
        QWidget view;
        view.resize(100, 100);
        view.show();
        QCOMPARE(opacityOf(view), 1.0);
        UIViewExtensions(&view).animateWithTransition();
        // The view turns transparent within the call itself, before the event loop runs, so it
        // can't show at full opacity first.
        QCOMPARE(opacityOf(view), 0.0);
        // The running animation is found among the view's descendants, so its ownership is part of
        // what is checked.
        const QList<QPropertyAnimation *> fades = view.findChildren<QPropertyAnimation *>();
        QCOMPARE(fades.size(), 1);
        QCOMPARE(fades.first()->duration(), 200);
        QCOMPARE(fades.first()->propertyName(), QByteArray("opacity"));
        QCOMPARE(fades.first()->endValue().toDouble(), 1.0);
        QTRY_COMPARE(opacityOf(view), 1.0);

        // Fading in again, also while a fade runs, starts from 0 with only one fade running.
        UIViewExtensions(&view).animateWithTransition();
        // Waits 50 ms of the 200 ms fade, so that the next call interrupts one that is still
        // running.
        QTest::qWait(50);
        UIViewExtensions(&view).animateWithTransition();
        QCOMPARE(opacityOf(view), 0.0);
        QTRY_COMPARE(opacityOf(view), 1.0);
        // Finished fades must be deleted, otherwise each call would leave another animation object
        // under the view.
        QTRY_VERIFY(view.findChildren<QPropertyAnimation *>().isEmpty());
    }
};

ZARNIK_WIDGET_TEST_MAIN(UIExtensionsTest)
#include "tst_uiextensions.moc"
