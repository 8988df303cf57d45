#pragma once

#include <QEasingCurve>
#include <QRect>

#include <functional>

class QWidget;

// Animations of a widget's opacity, frame and scale, each with a completion that says whether the
// animation ran to its end. Each property of a widget runs one animation at a time: a new one, or
// a value set at once, stops the one running, whose completion then gets false. A completion runs
// exactly once, always later from the event loop (also for a duration of 0), never inside the call
// that started or stopped its animation; one whose widget is destroyed gets false too.
//
// Opacity and scale are drawn by one graphics effect that the widget gets on first use; a widget
// below 0.01 opacity takes no mouse input, so that what lies under it can be clicked.
namespace UIAnimation {

using Completion = std::function<void(bool finished)>;

struct Timing {
    Timing(int durationMs = 300, QEasingCurve curve = QEasingCurve::InOutQuad, int delayMs = 0)
        : durationMs(durationMs)
        , curve(curve)
        , delayMs(delayMs)
    {
    }
    int durationMs;
    QEasingCurve curve;
    int delayMs; // the animation starts from the value the property has when the delay is over
};

void animateOpacity(QWidget *widget, qreal to, const Timing &timing, Completion completion = {});
void animateFrame(QWidget *widget, const QRect &to, const Timing &timing, Completion completion = {});
// Drawn scaled about the widget's centre; its geometry and input area stay as they are.
void animateScale(QWidget *widget, qreal to, const Timing &timing, Completion completion = {});

// At once; a running animation of the same property stops.
void setOpacity(QWidget *widget, qreal opacity);
void setFrame(QWidget *widget, const QRect &frame);
void setScale(QWidget *widget, qreal scale);

qreal opacity(const QWidget *widget); // 1 for a widget never given one
qreal scale(const QWidget *widget);   // 1 likewise

} // namespace UIAnimation
