/*
 * Moves a content widget inside a smaller view, by dragging or by animation. A watcher shows
 * handleMouse() the mouse events of the widgets inside, and a true answer keeps the event from its
 * receiver. A press is tracked, turns into a drag past the threshold, and its release goes through
 * releaseVelocity() and settle() to a page. Every change of offset passes through applyOffset(),
 * which moves the content and reports it.
 */
#include "PagingScrollView.h"

#include "SubtreeMouseWatcher.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
// The speed at release is measured over the last part of the drag only.
constexpr quint64 kVelocityWindowMs = 100;
} // namespace

PagingScrollView::PagingScrollView(QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
    , m_animation(new QVariantAnimation(this))
{
    m_content->setObjectName(QStringLiteral("contentView"));
    m_animation->setDuration(kScrollDurationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyOffset(value.toPoint()); });
    // Glides asked for from code end here too; the flag picks out those started by settle(). It is
    // cleared before the signal, so that listeners see the scroll at rest. Stopping an animation
    // midway does not emit finished.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_decelerating)
            return;
        m_decelerating = false;
        Q_EMIT didEndDecelerating();
    });
    new SubtreeMouseWatcher(this, [this](QWidget *receiver, QMouseEvent *event) { return handleMouse(receiver, event); });
}

// The offset is kept as it is, even if it now lies beyond a smaller content; the next drag brings
// it back within the edges.
void PagingScrollView::setContentSize(const QSize &size)
{
    m_contentSize = size;
    m_content->setGeometry(QRect(-m_offset, size));
}

// Takes over from the user: a drag under way is dropped and a settling scroll is stopped without
// didEndDecelerating.
void PagingScrollView::setContentOffset(const QPoint &offset, bool animated)
{
    m_tracking = false;
    m_dragging = false;
    stopAnimation();
    m_decelerating = false;
    if (!animated || offset == m_offset) {
        applyOffset(offset);
        return;
    }
    m_animation->setStartValue(m_offset);
    m_animation->setEndValue(offset);
    m_animation->start();
}

void PagingScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    // While disabled, handleMouse() sees no release, so a press under way has to be forgotten
    // here. A running animation goes on.
    if (!enabled) {
        m_tracking = false;
        m_dragging = false;
        m_pressTaken = false;
    }
}

// Content 1200 wide in a view 400 wide can go to 800; content that fits gives 0, which means no
// movement that way.
QPoint PagingScrollView::maximumOffset() const
{
    return QPoint(std::max(0, m_contentSize.width() - width()), std::max(0, m_contentSize.height() - height()));
}

QPoint PagingScrollView::clamped(const QPoint &offset) const
{
    const QPoint most = maximumOffset();
    return QPoint(std::clamp(offset.x(), 0, most.x()), std::clamp(offset.y(), 0, most.y()));
}

void PagingScrollView::applyOffset(const QPoint &offset)
{
    // didScroll is emitted for real changes only.
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_content->move(-offset);
    Q_EMIT didScroll();
}

void PagingScrollView::stopAnimation()
{
    m_animation->stop();
}

// Looks at the receiver and its ancestors up to the pager, so a press on a child of such a widget
// counts as well.
bool PagingScrollView::keepsDrags(QWidget *receiver) const
{
    for (QWidget *widget = receiver; widget && widget != this; widget = widget->parentWidget()) {
        if (qobject_cast<QAbstractSlider *>(widget) || widget->property(kKeepsDragsProperty).toBool())
            return true;
    }
    return false;
}

bool PagingScrollView::handleMouse(QWidget *receiver, QMouseEvent *event)
{
    // The release made up by cancelPressOf() passes through here too. It must reach its widget and
    // must not end the drag that is just starting.
    if (m_cancelling || !m_scrollEnabled)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return press(receiver, event);
    case QEvent::MouseMove:
        return move(receiver, event);
    case QEvent::MouseButtonRelease:
        return release(event);
    default:
        return false;
    }
}

bool PagingScrollView::press(QWidget *receiver, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // The double click that follows the second press of a double click.
    if (m_tracking)
        return m_pressTaken || m_dragging;
    if (keepsDrags(receiver))
        return false;
    m_tracking = true;
    m_dragging = false;
    m_pressTaken = false;
    m_pressReceiver = receiver;
    m_pressGlobal = event->globalPosition();
    // A press on moving pages stops them where they are; it is not a click on what they show.
    if (m_animation->state() == QAbstractAnimation::Running) {
        // Stopped midway, the scroll may rest between two pages; release() settles it even if the
        // mouse never moved.
        stopAnimation();
        m_decelerating = false;
        m_pressTaken = true;
    }
    return m_pressTaken;
}

bool PagingScrollView::move(QWidget *receiver, QMouseEvent *event)
{
    if (!m_tracking)
        return m_pressTaken;
    // The button came up without a release being seen here, so this is no drag any more.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_tracking = false;
        return false;
    }
    const QPointF global = event->globalPosition();
    const QPoint most = maximumOffset();
    if (!m_dragging) {
        const QPointF delta = global - m_pressGlobal;
        const qreal dx = std::abs(delta.x());
        const qreal dy = std::abs(delta.y());
        // True if the content has room that way. At offset 0 of at most 800, moving the mouse 10
        // to the right changes nothing, while 10 to the left would give 10.
        auto movesAlong = [](qreal along, int offset, int most) {
            return most > 0 && std::clamp(offset - int(std::lround(along)), 0, most) != offset;
        };
        // On a tie the horizontal way wins, so at most one of the two holds.
        const bool horizontal = dx >= kDragThreshold && dx >= dy && movesAlong(delta.x(), m_offset.x(), most.x());
        const bool vertical = dy >= kDragThreshold && dy > dx && movesAlong(delta.y(), m_offset.y(), most.y());
        if (horizontal || vertical) {
            m_dragging = true;
            // Measured from here rather than from the press, so the content does not jump by the
            // threshold when the drag starts.
            m_dragOrigin = global;
            m_dragStartOffset = m_offset;
            m_samples = {Sample{event->timestamp(), global}};
            // A taken press never reached the widget, so there is nothing to let go.
            if (!m_pressTaken)
                cancelPressOf(m_pressReceiver, event);
            return true;
        }
        // Along a way the content cannot go: the widgets inside may have a use for it.
        if (dx >= kDragThreshold || dy >= kDragThreshold)
            m_tracking = false;
        return m_pressTaken;
    }

    // From offset 400, moving the mouse 50 to the left gives 450, and 500 to the right gives -100,
    // held at 0.
    const QPoint moved = (global - m_dragOrigin).toPoint();
    QPoint target = m_dragStartOffset - moved;
    if (most.x() == 0)
        target.setX(m_offset.x());
    if (most.y() == 0)
        target.setY(m_offset.y());
    applyOffset(clamped(target));
    m_samples.append(Sample{event->timestamp(), global});
    // Drops samples older than the window but keeps two.
    while (m_samples.size() > 2 && m_samples.first().timestamp + kVelocityWindowMs < event->timestamp())
        m_samples.removeFirst();
    return true;
}

bool PagingScrollView::release(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // Read before the flags are cleared, and cleared before settle(), whose signal may reach code
    // that asks isDragging().
    const bool dragged = m_tracking && m_dragging;
    const bool taken = m_pressTaken;
    m_tracking = false;
    m_dragging = false;
    m_pressTaken = false;
    // An ordinary click, left to the widget under it.
    if (!dragged && !taken)
        return false;
    QPointF velocity;
    if (dragged) {
        m_samples.append(Sample{event->timestamp(), event->globalPosition()});
        velocity = releaseVelocity(event->timestamp());
    }
    // A taken press without a drag settles with zero speed, on the nearer page. With paging off
    // the content stays where it was let go.
    if (m_pagingEnabled)
        settle(velocity);
    return true;
}

// Needs at least one sample, which release() has just added. If the mouse rested for longer than
// the window, only that last sample is recent and the speed is zero. A move of 40 to the left in
// 80 ms gives 500, a flick towards higher offsets.
QPointF PagingScrollView::releaseVelocity(quint64 releaseTimestamp) const
{
    // Of the samples taken in the last moments, the first and the last.
    const Sample *first = nullptr;
    for (const Sample &sample : m_samples) {
        if (sample.timestamp + kVelocityWindowMs >= releaseTimestamp) {
            first = &sample;
            break;
        }
    }
    const Sample &last = m_samples.last();
    if (!first || last.timestamp <= first->timestamp)
        return {};
    const qreal seconds = (last.timestamp - first->timestamp) / 1000.0;
    // The content moves against the mouse.
    return -(last.global - first->global) / seconds;
}

void PagingScrollView::settle(const QPointF &velocity)
{
    const QPoint most = maximumOffset();
    // With pages of 400 and offset 500 the position is 1.25: a slow release goes to page 1, a
    // flick forward to page 2, a flick back to page 1. The clamp matters when the last page is not
    // full: with at most 600, page 2 ends at 600 instead of 800.
    auto page = [](int offset, int pageSize, int most, qreal speed) {
        if (most <= 0 || pageSize <= 0)
            return offset;
        const qreal position = qreal(offset) / pageSize;
        qreal index = std::round(position);
        if (speed > kFlickVelocity)
            index = std::floor(position) + 1;
        else if (speed < -kFlickVelocity)
            index = std::ceil(position) - 1;
        return std::clamp(int(index) * pageSize, 0, most);
    };
    const QPoint target(page(m_offset.x(), width(), most.x(), velocity.x()),
                        page(m_offset.y(), height(), most.y(), velocity.y()));
    m_decelerating = true;
    // Already in place, so no animation will run to report the end; it is reported here.
    if (target == m_offset) {
        m_decelerating = false;
        Q_EMIT didEndDecelerating();
        return;
    }
    m_animation->setStartValue(m_offset);
    m_animation->setEndValue(target);
    m_animation->start();
}

void PagingScrollView::cancelPressOf(QWidget *receiver, const QMouseEvent *event)
{
    // The widget may have been destroyed since the press; the pager itself has no press to undo.
    if (!receiver || receiver == this)
        return;
    // Let go far outside it: a button goes back to rest without a click.
    const QPointF away(-100000, -100000);
    QMouseEvent letGo(QEvent::MouseButtonRelease, away, receiver->mapTo(receiver->window(), away),
                      receiver->mapToGlobal(away), Qt::LeftButton, Qt::NoButton, event->modifiers());
    letGo.setTimestamp(event->timestamp());
    // sendEvent() delivers before it returns, so the flag covers just this one event.
    m_cancelling = true;
    QCoreApplication::sendEvent(receiver, &letGo);
    m_cancelling = false;
}

void PagingScrollView::mousePressEvent(QMouseEvent *event)
{
    // The pages' background ends a press here rather than in the widgets behind the pager.
    event->accept();
}

// Moves and releases are accepted like the press, since an ignored mouse event goes on to the
// parent widget.
void PagingScrollView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void PagingScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
