/*
 * Maps a value range onto a horizontal track, draws it and lets the pointer drag it. A left press
 * emits touchDown and calls beginTracking(), moves go to continueTracking(), and the release calls
 * endTracking() before the closing signals; subclasses change the drag by overriding these three.
 * Drags change the value through setValueByUser(), which can announce it, whereas setValue()
 * changes it silently. Painting and hit testing share thumbCentre() and trackLength(), so the
 * thumb is grabbed where it is drawn.
 */
#include "Slider.h"

#include "PagingScrollView.h"
#include "Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kPlainTrackHeight = 2;

// Draws the image over target in nine pieces: the corners as they are, the edges stretched along
// them and the middle stretched both ways. Caps wider than the target shrink in proportion.
void drawStretchable(QPainter &painter, const QRect &target, const QPixmap &image, const QMargins &caps)
{
    if (target.isEmpty() || image.isNull())
        return;
    const qreal ratio = image.devicePixelRatio();
    const QSizeF size = image.deviceIndependentSize();
    // Finds the four cuts along one axis, in image pixels for the source and in widget coordinates
    // for the target. An image 21 long at ratio 2 with caps of 10, drawn over 100, gives 0, 20,
    // 22, 42 and 0, 10, 90, 100.
    auto edges = [](qreal start, qreal length, qreal sourceLength, qreal lead, qreal trail, qreal ratio,
                     qreal (&source)[4], qreal (&dest)[4]) {
        lead = std::clamp<qreal>(lead, 0, sourceLength);
        trail = std::clamp<qreal>(trail, 0, sourceLength - lead);
        source[0] = 0;
        source[1] = lead * ratio;
        source[2] = (sourceLength - trail) * ratio;
        source[3] = sourceLength * ratio;
        // Over a target only 10 long, the same caps shrink by half to 5 each, and the middle piece
        // becomes empty and is skipped below.
        const qreal shrink = lead + trail > length ? length / (lead + trail) : 1.0;
        dest[0] = start;
        dest[1] = start + std::round(lead * shrink);
        dest[2] = start + length - std::round(trail * shrink);
        dest[3] = start + length;
    };
    qreal sx[4], dx[4], sy[4], dy[4];
    edges(target.x(), target.width(), size.width(), caps.left(), caps.right(), ratio, sx, dx);
    edges(target.y(), target.height(), size.height(), caps.top(), caps.bottom(), ratio, sy, dy);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF to(QPointF(dx[column], dy[row]), QPointF(dx[column + 1], dy[row + 1]));
            const QRectF from(QPointF(sx[column], sy[row]), QPointF(sx[column + 1], sy[row + 1]));
            if (to.width() > 0 && to.height() > 0 && from.width() > 0 && from.height() > 0)
                painter.drawPixmap(to, image, from);
        }
    }
}

} // namespace

Slider::Slider(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // On a page of a pager a sideways drag moves the value, not the pages.
    setProperty(PagingScrollView::kKeepsDragsProperty, true);
}

void Slider::setValue(float value)
{
    // NaN would pass through std::clamp unchanged and end up as the value.
    if (std::isnan(value))
        return;
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void Slider::setMinimumValue(float minimum)
{
    // Pushes the maximum up if needed, because std::clamp requires ordered bounds. A minimum of 5
    // on a range of 0 to 1 makes both bounds and the value 5.
    m_minimum = minimum;
    m_maximum = std::max(m_maximum, minimum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void Slider::setMaximumValue(float maximum)
{
    // The mirror case: a maximum below the minimum pulls the minimum down with it.
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

bool Slider::isUserInteractionEnabled() const
{
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void Slider::setUserInteractionEnabled(bool enabled)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void Slider::setMinimumTrackImage(const QPixmap &image, const QMargins &capInsets)
{
    m_minimumTrack = {image, capInsets};
    updateGeometry();
    update();
}

void Slider::setMaximumTrackImage(const QPixmap &image, const QMargins &capInsets)
{
    m_maximumTrack = {image, capInsets};
    updateGeometry();
    update();
}

void Slider::setThumbImage(const QPixmap &image)
{
    m_thumb = image;
    updateGeometry();
    update();
}

QSizeF Slider::thumbSize() const
{
    return m_thumb.isNull() ? QSizeF(0, 0) : m_thumb.deviceIndependentSize();
}

qreal Slider::trackLength() const
{
    // The way the thumb's centre can travel: half a thumb is left free at both ends so that it
    // stays inside the widget.
    return std::max<qreal>(0, width() - thumbSize().width());
}

qreal Slider::thumbCentre() const
{
    // In a widget 220 wide with a thumb of 20, the value 25 of 0 to 100 lies at 10 + 0.25 * 200 =
    // 60. An empty range puts the thumb at the left end.
    const float range = m_maximum - m_minimum;
    const qreal fraction = range > 0 ? (m_value - m_minimum) / range : 0.0;
    return thumbSize().width() / 2 + fraction * trackLength();
}

// The inverse of thumbCentre(): x = 60 in that example gives 25 again. Positions beyond the ends
// are held to the range, and a track without length gives the minimum.
float Slider::valueAt(qreal x) const
{
    const qreal length = trackLength();
    if (length <= 0 || m_maximum <= m_minimum)
        return m_minimum;
    const qreal fraction = std::clamp((x - thumbSize().width() / 2) / length, 0.0, 1.0);
    return float(m_minimum + fraction * (m_maximum - m_minimum));
}

qreal Slider::valuePerPoint() const
{
    const qreal length = trackLength();
    return length > 0 ? (m_maximum - m_minimum) / length : 0.0;
}

// For changes made by dragging. Without continuous mode nothing is emitted here;
// mouseReleaseEvent() then announces the result once.
void Slider::setValueByUser(float value)
{
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    update();
    if (m_continuous)
        Q_EMIT valueChanged(m_value);
}

QSize Slider::sizeHint() const
{
    const qreal tallest = std::max({23.0, thumbSize().height(), m_minimumTrack.image.deviceIndependentSize().height(),
                                    m_maximumTrack.image.deviceIndependentSize().height()});
    return QSize(160, int(std::ceil(tallest)));
}

void Slider::paintTrack(QPainter &painter, const Track &track, const QColor &plain, qreal left, qreal right) const
{
    // Both track parts round the same centre position, so they meet without a gap or an overlap.
    const int from = int(std::round(left));
    const int to = int(std::round(right));
    if (to <= from)
        return;
    const qreal height = track.image.isNull() ? kPlainTrackHeight : track.image.deviceIndependentSize().height();
    const int top = int(std::round((this->height() - height) / 2));
    const QRect target(from, top, to - from, int(std::round(height)));
    if (track.image.isNull())
        painter.fillRect(target, plain);
    else
        drawStretchable(painter, target, track.image, track.caps);
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal centre = thumbCentre();
    paintTrack(painter, m_minimumTrack, Theme::accent(), 0, centre);
    paintTrack(painter, m_maximumTrack, QColor(255, 255, 255, 51), centre, width());
    // Drawn last, over the point where the two track parts meet.
    if (!m_thumb.isNull()) {
        const QSizeF size = thumbSize();
        const QPointF topLeft(std::round(centre - size.width() / 2), std::round((height() - size.height()) / 2));
        painter.drawPixmap(topLeft, m_thumb);
    }
}

// A press on the thumb leaves the value alone and remembers where the thumb was held: with the
// centre at 60, a press at 66 keeps an offset of 6, and moving to 76 puts the centre at 70. A
// press elsewhere jumps there at once.
void Slider::beginTracking(const QPointF &position)
{
    const qreal centre = thumbCentre();
    const bool onThumb = std::abs(position.x() - centre) <= thumbSize().width() / 2;
    m_grabOffset = onThumb ? position.x() - centre : 0;
    if (!onThumb)
        setValueByUser(valueAt(position.x()));
}

void Slider::continueTracking(const QPointF &position)
{
    setValueByUser(valueAt(position.x() - m_grabOffset));
}

void Slider::endTracking(const QPointF &)
{
}

bool Slider::event(QEvent *event)
{
    // A drag goes on to its release when the slider is disabled meanwhile, so that the drag
    // always ends with a touch up.
    if (m_tracking && !isEnabled()) {
        // QWidget::event() drops mouse events of a disabled widget, so these two go straight to
        // their handlers.
        if (event->type() == QEvent::MouseMove) {
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    // A further button pressed during a drag is left alone, so it cannot restart the drag.
    if (event->button() != Qt::LeftButton || m_tracking) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = true;
    m_valueAtPress = m_value;
    // A touchDown handler may delete the slider or let the drag end in an event loop of its own;
    // both are checked before going on.
    QPointer<Slider> alive(this);
    Q_EMIT touchDown();
    if (alive && m_tracking)
        beginTracking(event->position());
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    event->accept();
    continueTracking(event->position());
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Called while m_tracking is still set. The flag is cleared before the signals go out, so
    // handlers find the drag over.
    endTracking(event->position());
    m_tracking = false;
    const bool inside = rect().contains(event->position().toPoint());
    QPointer<Slider> alive(this);
    // Compares with the value at the press, so a drag that returns to its start announces nothing.
    // A handler may delete the slider, hence the check before the touch up signals.
    if (!m_continuous && m_value != m_valueAtPress)
        Q_EMIT valueChanged(m_value);
    if (!alive)
        return;
    if (inside)
        Q_EMIT touchUpInside();
    else
        Q_EMIT touchUpOutside();
}
