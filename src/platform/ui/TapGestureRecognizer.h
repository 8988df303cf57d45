#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWidget;

// Calls its handler when a view is tapped the required number of times: each tap a press and a
// release inside the view that moved little, each next tap pressed within the double-click
// interval of the last release and near the first. A tap on a widget inside the view counts,
// and the widget still gets its clicks. A double-tap recogniser ignores a single tap; a
// single-tap one fires on each tap of a double tap.
class TapGestureRecognizer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(TapGestureRecognizer *recognizer)>;

    // The handler is called with the target alive only; a gone target ends the calls.
    TapGestureRecognizer(QObject *target, Handler handler);

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps);

    // Starts recognising on the view, which then owns the recogniser.
    void attachTo(QWidget *view);
    QWidget *view() const { return m_view; }
    // Where the last tap of the recognised gesture was released, in the view's coordinates.
    QPointF locationInView() const { return m_location; }

    // How far the mouse may move during one tap, and between the taps of one gesture.
    static constexpr int kAllowableMovement = 10;
    static constexpr int kAllowableTapDistance = 40;

private:
    bool handle(QWidget *receiver, QMouseEvent *event);
    void reset();

    QPointer<QObject> m_target;
    Handler m_handler;
    QPointer<QWidget> m_view;
    int m_tapsRequired = 1;
    int m_taps = 0;
    bool m_pressed = false;
    QPointF m_pressGlobal;
    QPointF m_firstPressGlobal;
    QPointF m_location;
    quint64 m_lastReleaseTimestamp = 0;
};
