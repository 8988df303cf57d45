/*
 * Edits a widget's geometry one component at a time: each setter copies the frame, changes the
 * copy and hands it to setFrame(). The fade keeps its state outside this class, as an opacity
 * effect on the widget and an animation under that effect. A new value object over the same widget
 * can therefore find and stop an earlier fade.
 */
#include "UIViewExtensions.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

float UIViewExtensions::x() const
{
    return m_view ? float(m_view->geometry().x()) : 0.0f;
}

float UIViewExtensions::y() const
{
    return m_view ? float(m_view->geometry().y()) : 0.0f;
}

float UIViewExtensions::width() const
{
    return m_view ? float(m_view->geometry().width()) : 0.0f;
}

float UIViewExtensions::height() const
{
    return m_view ? float(m_view->geometry().height()) : 0.0f;
}

// Has no check for a missing widget; callers make it first.
void UIViewExtensions::setFrame(const QRect &frame)
{
    m_view->setGeometry(frame);
}

void UIViewExtensions::setX(float x)
{
    if (!m_view)
        return;
    QRect frame = m_view->geometry();
    // Moves the rectangle; setLeft() would keep the right edge and change the width.
    frame.moveLeft(qRound(x));
    setFrame(frame);
}

void UIViewExtensions::setY(float y)
{
    if (!m_view)
        return;
    QRect frame = m_view->geometry();
    frame.moveTop(qRound(y));
    setFrame(frame);
}

void UIViewExtensions::setWidth(float width)
{
    if (!m_view)
        return;
    QRect frame = m_view->geometry();
    frame.setWidth(qRound(width));
    setFrame(frame);
}

void UIViewExtensions::setHeight(float height)
{
    if (!m_view)
        return;
    QRect frame = m_view->geometry();
    frame.setHeight(qRound(height));
    setFrame(frame);
}

void UIViewExtensions::moveTo(const QPointF &point)
{
    if (!m_view)
        return;
    QRect frame = m_view->geometry();
    frame.moveTopLeft(point.toPoint());
    setFrame(frame);
}

void UIViewExtensions::removeAllSubviews()
{
    if (!m_view)
        return;
    // The list is a copy, so taking children out below does not disturb the loop.
    const QList<QWidget *> subviews = m_view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *subview : subviews) {
        // Later, not now: the caller may be running inside one of them.
        subview->hide();
        subview->setParent(nullptr);
        subview->deleteLater();
    }
}

void UIViewExtensions::animateWithTransition()
{
    if (!m_view)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_view);
        // The widget owns the effect from here on, and an effect of another kind is deleted.
        m_view->setGraphicsEffect(effect);
    }
    const QList<QPropertyAnimation *> running =
        effect->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    // Two running fades would both write the opacity.
    for (QPropertyAnimation *fade : running)
        fade->stop();
    effect->setOpacity(0.0);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kTransitionMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
