#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace test {

// The mouse as a finger on a shown window: points are given in any widget's own coordinates and
// sent through the window, as the window system would send them, so mouse grabs, the widget
// under the pointer and the drag thresholds all act as they do for a user.
class Finger
{
public:
    explicit Finger(QWidget *window)
        : m_window(window)
    {
    }

    void press(QWidget *widget, QPoint point) { pressAt(at(widget, point)); }
    void move(QWidget *widget, QPoint point) { moveTo(at(widget, point)); }
    void release(QWidget *widget, QPoint point) { releaseAt(at(widget, point)); }

    // Down, through even steps, and up where the move ended. The points are taken where the
    // widget stands when the finger goes down: a finger does not follow a row that a reload moves.
    void drag(QWidget *widget, QPoint from, QPoint to, int steps = 8)
    {
        const QPoint start = at(widget, from);
        const QPoint end = at(widget, to);
        pressAt(start);
        for (int i = 1; i <= steps; ++i)
            moveTo(start + (end - start) * i / steps);
        releaseAt(end);
    }
    void moveInSteps(QWidget *widget, QPoint from, QPoint to, int steps = 8)
    {
        const QPoint start = at(widget, from);
        const QPoint end = at(widget, to);
        for (int i = 1; i <= steps; ++i)
            moveTo(start + (end - start) * i / steps);
    }
    void tap(QWidget *widget, QPoint point)
    {
        const QPoint spot = at(widget, point);
        pressAt(spot);
        releaseAt(spot);
    }
    void tap(QWidget *widget) { tap(widget, widget->rect().center()); }
    // Two taps within the double-click interval (separate taps are always further apart).
    void doubleTap(QWidget *widget, QPoint point)
    {
        QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, at(widget, point));
    }

private:
    void pressAt(QPoint spot) { QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, {}, spot); }
    void moveTo(QPoint spot) { QTest::mouseMove(m_window->windowHandle(), spot); }
    void releaseAt(QPoint spot) { QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, spot); }
    QPoint at(QWidget *widget, QPoint point) const { return widget->mapTo(m_window, point); }

    QWidget *m_window;
};

} // namespace test
