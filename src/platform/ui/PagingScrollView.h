#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QMouseEvent;
class QVariantAnimation;

// A view that shows a part of a larger content view, moved by dragging it with the mouse: the
// pager of the root screen and of the tutorial. Pages are children of contentView(), placed
// side by side; the content offset is where the visible part starts.
//
// A drag starts once the mouse has moved a few points along a direction the content can move
// in, also when pressed on a button inside a page (the button is then let go without a
// click); a drag the other way is left to the widgets inside. The content stops at its edges.
// With paging on, a released drag settles on the nearer page, or on the next one in the
// direction of a quick flick, and then reports didEndDecelerating. didScroll reports every
// change of the offset, also one set from code.
//
// A press on a widget that follows drags itself keeps its drag: a slider, or any widget with
// the dynamic property kKeepsDragsProperty set to true (a swipeable cell).
class PagingScrollView : public QWidget
{
    Q_OBJECT
public:
    explicit PagingScrollView(QWidget *parent = nullptr);

    QWidget *contentView() const { return m_content; }
    QSize contentSize() const { return m_contentSize; }
    void setContentSize(const QSize &size);

    QPoint contentOffset() const { return m_offset; }
    // From code the offset is taken as it is, also beyond the edges; animated, it glides there.
    // Neither ends in didEndDecelerating.
    void setContentOffset(const QPoint &offset, bool animated = false);

    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    // How far the mouse moves before a drag starts, the speed that makes a release a flick
    // (points per second), and how long scrolling to an offset takes.
    static constexpr int kDragThreshold = 8;
    static constexpr qreal kFlickVelocity = 300;
    static constexpr int kScrollDurationMs = 300;
    static constexpr const char *kKeepsDragsProperty = "keepsDrags";

Q_SIGNALS:
    void didScroll();
    void didEndDecelerating();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Sample {
        quint64 timestamp;
        QPointF global;
    };

    bool handleMouse(QWidget *receiver, QMouseEvent *event);
    bool press(QWidget *receiver, QMouseEvent *event);
    bool move(QWidget *receiver, QMouseEvent *event);
    bool release(QMouseEvent *event);
    void cancelPressOf(QWidget *receiver, const QMouseEvent *event);
    bool keepsDrags(QWidget *receiver) const;
    QPoint maximumOffset() const;
    QPoint clamped(const QPoint &offset) const;
    QPointF releaseVelocity(quint64 releaseTimestamp) const; // of the offset, points per second
    void settle(const QPointF &velocity);
    void applyOffset(const QPoint &offset);
    void stopAnimation();

    QWidget *m_content;
    QVariantAnimation *m_animation;
    QSize m_contentSize;
    QPoint m_offset;
    bool m_pagingEnabled = false;
    bool m_scrollEnabled = true;

    // One press: followed until it becomes a drag, or until it is clearly not one.
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_pressTaken = false; // the press stopped a settling scroll and went to no widget
    bool m_cancelling = false;
    QPointer<QWidget> m_pressReceiver;
    QPointF m_pressGlobal;
    QPointF m_dragOrigin;
    QPoint m_dragStartOffset;
    QList<Sample> m_samples;
};
