/*
 * Turns a sideways drag into an offset of the content view and paints the strip it uncovers at the
 * left. The offset lives only in contentView()->x(): setSwipeOffset() writes it, and swipeOffset()
 * reads it for painting. horizontalDragEnded() decides the outcome and starts m_release, whose
 * finished handler settles the end position and then tells the delegate.
 */
#include "SwipeTableViewCell.h"

#include "Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

SwipeTableViewCell::SwipeTableViewCell(QWidget *parent)
    : SwipeTableViewCell(QString(), parent)
{
}

SwipeTableViewCell::SwipeTableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(reuseIdentifier, parent)
    , m_idleColor(Theme::idle())
    , m_release(new QVariantAnimation(this))
{
    // The content covers the band wherever it still is.
    setBackgroundColor(Theme::ground());
    m_release->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_release, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setSwipeOffset(value.toInt()); });
    connect(m_release, &QVariantAnimation::finished, this, [this] {
        const bool tell = m_releasedInState;
        m_releasedInState = false;
        setSwipeOffset(m_release->endValue().toInt());
        // Last: the delegate may reload the table, which takes this cell for another row.
        if (tell && m_delegate)
            m_delegate->didEndSwiping(this, State1, m_mode);
    });
}

SwipeTableViewCell::~SwipeTableViewCell()
{
    // The animation is a child object and outlives this class's own members, so it is stopped
    // before they go.
    m_release->stop();
}

void SwipeTableViewCell::setFirstState(const QPixmap &icon, const QColor &color)
{
    m_icon = icon;
    m_stateColor = color;
    update();
}

void SwipeTableViewCell::setIdleColor(const QColor &color)
{
    m_idleColor = color;
    update();
}

int SwipeTableViewCell::swipeOffset() const
{
    return contentView()->x();
}

void SwipeTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // Stopped short of its end, the animation emits no finished(), so the delegate hears nothing.
    m_release->stop();
    m_releasedInState = false;
    setSwipeOffset(0);
}

// At a width of 320 an offset of 128 is in the state (640 >= 640) and 127 is not (635 < 640).
bool SwipeTableViewCell::reachesFirstState(int offset) const
{
    // At least 40 % of the width, in whole numbers so that no rounding decides a border case.
    return m_stateColor.isValid() && offset > 0 && offset * 5 >= width() * 2;
}

bool SwipeTableViewCell::tracksHorizontalDrags() const
{
    // After a slide-out the offset stays at the full width, so the cell takes no further swipe
    // until prepareForReuse() puts it back.
    return m_release->state() != QAbstractAnimation::Running && swipeOffset() == 0;
}

void SwipeTableViewCell::horizontalDragMoved(int dx)
{
    setSwipeOffset(std::clamp(dx, 0, width()));
}

void SwipeTableViewCell::horizontalDragEnded(int dx)
{
    const int offset = std::clamp(dx, 0, width());
    setSwipeOffset(offset);
    // Set before the animation starts, because a spring-back passes below the threshold on its way
    // and would otherwise change to the idle colour.
    m_releasedInState = reachesFirstState(offset);
    if (!m_releasedInState && offset == 0)
        return;
    const bool out = m_releasedInState && m_mode == ModeSlideOut;
    m_release->setDuration(out ? kSlideOutMs : kSpringBackMs);
    m_release->setStartValue(offset);
    m_release->setEndValue(out ? width() : 0);
    m_release->start();
}

void SwipeTableViewCell::setSwipeOffset(int offset)
{
    if (contentView()->x() == offset)
        return;
    contentView()->move(offset, 0);
    update();
}

void SwipeTableViewCell::paintEvent(QPaintEvent *)
{
    const int offset = swipeOffset();
    if (offset <= 0)
        return;
    QPainter painter(this);
    const QRect band(0, 0, offset, height());
    const bool inState = m_releasedInState || reachesFirstState(offset);
    painter.fillRect(band, inState ? m_stateColor : m_idleColor);
    if (m_icon.isNull())
        return;

    // The icon rides just behind the content's edge, from a margin at the left, and comes up
    // to full strength as the drag nears the state.
    const QSizeF size = m_icon.deviceIndependentSize();
    const qreal threshold = width() * kFirstStateFraction;
    // With an icon 24 wide the left margin of 20 holds until the offset passes 64; at 100 the icon
    // stands at 100 - 20 - 24 = 56.
    const qreal x = std::max<qreal>(kIconMargin, offset - kIconMargin - size.width());
    const QRectF target(x, (height() - size.height()) / 2, size.width(), size.height());
    painter.setClipRect(band);
    painter.setOpacity(inState ? 1.0 : std::min(1.0, offset / threshold));
    painter.drawPixmap(target, m_icon, QRectF(m_icon.rect()));
}
