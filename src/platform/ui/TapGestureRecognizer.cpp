/*
 * Counts left-button taps on a view and calls a handler once enough of them follow each other
 * closely. attachTo routes the view's mouse events to handle, which tracks one press at a time and
 * counts a tap on a good release. reset drops both the press and the count, so a spoiled tap also
 * loses the taps before it.
 */
#include "TapGestureRecognizer.h"

#include "SubtreeMouseWatcher.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
qreal distance(const QPointF &a, const QPointF &b)
{
    const QPointF d = a - b;
    return std::hypot(d.x(), d.y());
}
} // namespace

TapGestureRecognizer::TapGestureRecognizer(QObject *target, Handler handler)
    : m_target(target)
    , m_handler(std::move(handler))
{
}

void TapGestureRecognizer::setNumberOfTapsRequired(int taps)
{
    m_tapsRequired = std::max(1, taps);
    reset();
}

void TapGestureRecognizer::attachTo(QWidget *view)
{
    m_view = view;
    setParent(view);
    reset();
    new SubtreeMouseWatcher(view, [this](QWidget *receiver, QMouseEvent *event) { return handle(receiver, event); });
}

void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_pressed = false;
}

bool TapGestureRecognizer::handle(QWidget *, QMouseEvent *event)
{
    // A move reports no button of its own, so moves are let past the left-button check.
    if (!m_view || (event->type() != QEvent::MouseMove && event->button() != Qt::LeftButton))
        return false;
    const QPointF global = event->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click arrives as a press and then as a double click.
        if (m_pressed)
            return false;
        // Distance is taken from the gesture's first press, so a row of taps cannot drift away
        // step by step. A late or distant press starts a new count.
        if (m_taps > 0) {
            const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            if (event->timestamp() - m_lastReleaseTimestamp > interval
                || distance(global, m_firstPressGlobal) > kAllowableTapDistance)
                m_taps = 0;
        }
        if (m_taps == 0)
            m_firstPressGlobal = global;
        m_pressed = true;
        m_pressGlobal = global;
        return false;
    }
    case QEvent::MouseMove:
        // A move of (6, 8) is exactly 10 and still passes; beyond that the tap stays spoiled even
        // if the mouse comes back.
        if (m_pressed && distance(global, m_pressGlobal) > kAllowableMovement)
            reset();
        return false;
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            return false;
        m_pressed = false;
        const QPointF location = m_view->mapFromGlobal(global);
        const bool inside = m_view->rect().contains(location.toPoint());
        if (!inside || distance(global, m_pressGlobal) > kAllowableMovement) {
            reset();
            return false;
        }
        m_lastReleaseTimestamp = event->timestamp();
        // With two taps required, the first release makes the count 1 and waits; the second makes
        // it 2 and goes on.
        if (++m_taps < m_tapsRequired)
            return false;
        reset();
        m_location = location;
        if (m_target && m_handler)
            m_handler(this);
        return false;
    }
    default:
        return false;
    }
}
