/*
 * Keeps two values apart: m_on, which changes at once, and m_position, which follows it through
 * the slide and is what paintEvent() draws. Clicks and the space bar meet in toggleByUser(), which
 * sets the value before it emits valueChanged(). setOn() itself emits nothing, so code can set the
 * switch from inside a handler without a loop.
 */
#include "Switch.h"

#include "Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

Switch::Switch(QWidget *parent)
    : QWidget(parent)
    , m_onColor(Theme::accent())
    , m_slide(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::TabFocus); // a click does not take the keyboard from a text field
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
}

void Switch::setOn(bool on, bool animated)
{
    m_on = on;
    const qreal target = on ? 1.0 : 0.0;
    // A slide still running would go on writing its old course into m_position.
    m_slide->stop();
    // The slide starts from where the thumb is now, so a flip in mid-slide turns back without a
    // jump. A hidden switch goes straight to its end.
    if (animated && isVisible() && m_position != target) {
        m_slide->setStartValue(m_position);
        m_slide->setEndValue(target);
        m_slide->start();
    } else {
        m_position = target;
        update();
    }
}

void Switch::setOnColor(const QColor &color)
{
    m_onColor = color;
    update();
}

void Switch::toggleByUser()
{
    setOn(!m_on, true);
    Q_EMIT valueChanged(this);
}

void Switch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void Switch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // A press dragged off the switch and let go outside changes nothing.
    if (rect().contains(event->position().toPoint()))
        toggleByUser();
}

void Switch::keyPressEvent(QKeyEvent *event)
{
    // A held space bar repeats its key press; only the first one flips the switch.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        toggleByUser();
    else
        QWidget::keyPressEvent(event);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The 51 by 31 shape is kept at any widget size and centred: in 102 by 100 the track is 102 by
    // 62, with 19 free above and below.
    const QSizeF size = QSizeF(sizeHint()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const qreal radius = track.height() / 2;

    // The off track, with the on colour growing over it as the thumb moves.
    const QColor off(41, 41, 41);
    painter.setPen(QPen(Theme::secondary(), 1.0));
    painter.setBrush(off);
    // Half a pixel inward, so that the outline, 1 wide and centred on its path, stays within the
    // track.
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (m_position > 0.0) {
        QColor on = m_onColor;
        on.setAlphaF(on.alphaF() * m_position);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on);
        painter.drawRoundedRect(track, radius, radius);
    }

    const qreal inset = 2.0;
    const qreal diameter = track.height() - 2 * inset;
    // At 51 by 31 the thumb is 27 across and travels 51 - 4 - 27 = 20, so its left edge runs from
    // 2 to 22.
    const qreal travel = track.width() - 2 * inset - diameter;
    const QRectF thumb(track.left() + inset + travel * m_position, track.top() + inset, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(thumb.translated(0, 1));
    painter.setBrush(m_pressed ? QColor(230, 230, 230) : Theme::white());
    painter.drawEllipse(thumb);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 140), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
