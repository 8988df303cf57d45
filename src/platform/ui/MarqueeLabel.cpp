/*
 * Shows one line of text that stands still when it fits and scrolls when it is wider than the
 * label. restart() rebuilds the animation from text, font, width and settings; its legs move
 * m_offset, and paintEvent() draws the text shifted by it. Two flags decide whether it may run:
 * m_paused is the caller's wish, m_heldWhileHidden marks motion that showEvent() has to start or
 * resume.
 */
#include "MarqueeLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

MarqueeLabel::MarqueeLabel(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QSequentialAnimationGroup(this))
{
    // Repeats until stopped.
    m_animation->setLoopCount(-1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MarqueeLabel::MarqueeLabel(const QRect &frame, qreal rate, qreal fadeLength, QWidget *parent)
    : MarqueeLabel(parent)
{
    m_rate = rate;
    m_fadeLength = std::max<qreal>(0, fadeLength);
    setGeometry(frame);
}

void MarqueeLabel::setText(const QString &text)
{
    // Setting the same text again must not throw a running scroll back to its start.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    restart();
}

void MarqueeLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void MarqueeLabel::setTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void MarqueeLabel::setRate(qreal pointsPerSecond)
{
    m_rate = pointsPerSecond;
    restart();
}

void MarqueeLabel::setFadeLength(qreal points)
{
    m_fadeLength = std::max<qreal>(0, points);
    restart();
}

void MarqueeLabel::setAnimationCurve(const QEasingCurve &curve)
{
    m_curve = curve;
    restart();
}

void MarqueeLabel::setMarqueeType(MarqueeType type)
{
    m_type = type;
    restart();
}

void MarqueeLabel::setLabelize(bool labelize)
{
    m_labelize = labelize;
    restart();
}

// The flag matters even when nothing runs: it keeps restart() and showEvent() from starting the
// motion.
void MarqueeLabel::pauseLabel()
{
    m_paused = true;
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->pause();
}

void MarqueeLabel::unpauseLabel()
{
    m_paused = false;
    // A hidden label does not move; the flag passes the start on to showEvent().
    if (!isVisible()) {
        m_heldWhileHidden = true;
        return;
    }
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (m_animation->state() == QAbstractAnimation::Stopped && needsScrolling())
        m_animation->start();
}

void MarqueeLabel::restartLabel()
{
    m_paused = false;
    restart();
}

// Tells that the text is set up to scroll; it stays true while the motion is paused or the label
// hidden.
bool MarqueeLabel::isScrolling() const
{
    return needsScrolling() && m_animation->animationCount() > 0;
}

qreal MarqueeLabel::textWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(m_text);
}

bool MarqueeLabel::needsScrolling() const
{
    return !m_labelize && m_rate > 0 && !m_text.isEmpty() && textWidth() > width();
}

// Adds a rest and then a move. The rate must be above zero, which restart() ensures by asking
// needsScrolling() first.
void MarqueeLabel::addLeg(qreal from, qreal to)
{
    m_animation->addAnimation(new QPauseAnimation(kRestMs, m_animation));
    auto *leg = new QVariantAnimation(m_animation);
    leg->setStartValue(from);
    leg->setEndValue(to);
    // 100 points at 50 points a second take 2000 ms; a very short way still gets 1 ms.
    leg->setDuration(std::max(1, int(std::lround(std::abs(to - from) / m_rate * 1000))));
    leg->setEasingCurve(m_curve);
    // Zero turns the wrap in the handler off for the back-and-forth type, whose far end is a real
    // position.
    const qreal round = m_type == MarqueeType::Continuous ? to : 0;
    connect(leg, &QVariantAnimation::valueChanged, this, [this, round](const QVariant &value) {
        // The end of a continuous round shows the copy where the text stood: that is the start.
        const qreal offset = value.toReal();
        m_offset = round > 0 && offset >= round ? 0 : offset;
        update();
    });
    m_animation->addAnimation(leg);
}

void MarqueeLabel::restart()
{
    // The legs hold distances and times worked out from the old values, so they are dropped and
    // built anew.
    m_animation->stop();
    m_animation->clear();
    m_offset = 0;
    update();
    if (!needsScrolling())
        return;
    const qreal width = textWidth();
    if (m_type == MarqueeType::Continuous) {
        // After this distance the copy, drawn one text width and gap further right, stands where
        // the text began, so the jump back to zero does not show.
        addLeg(0, width + kContinuousGap);
    } else {
        // With text 300 wide, fades of 10 and a label of 200 this is 120: the text starts at 10
        // and its end comes to rest at 190, clear of the right fade.
        const qreal distance = width + 2 * m_fadeLength - this->width();
        addLeg(0, distance);
        addLeg(distance, 0);
    }
    if (!isVisible())
        m_heldWhileHidden = true;
    else if (!m_paused)
        m_animation->start();
}

QSize MarqueeLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Room for a fade on both sides, so at this size the text fits and does not scroll.
    return QSize(int(std::ceil(textWidth() + 2 * m_fadeLength)), int(std::ceil(metrics.height())));
}

void MarqueeLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    const QFontMetricsF metrics(font());
    const qreal width = textWidth();
    // drawText() takes the baseline, not the top: in a height of 20, a font 16 high with an ascent
    // of 12 gets 14.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();

    if (!needsScrolling()) {
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (this->width() - width) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = this->width() - width;
        painter.setPen(m_textColor);
        painter.drawText(QPointF(x, baseline), m_text);
        return;
    }

    // The moving text is drawn into a layer whose edges are then faded out.
    const qreal ratio = devicePixelRatioF();
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter text(&layer);
        text.setFont(font());
        text.setPen(m_textColor);
        const qreal x = m_fadeLength - m_offset;
        text.drawText(QPointF(x, baseline), m_text);
        if (m_type == MarqueeType::Continuous)
            text.drawText(QPointF(x + width + kContinuousGap, baseline), m_text);
        if (m_fadeLength > 0 && this->width() > 0) {
            // A fraction of the width, at most half, so the two fades do not cross: 20 points of
            // 200 give stops at 0.1 and 0.9.
            const qreal fade = std::min(0.5, m_fadeLength / this->width());
            QLinearGradient mask(0, 0, this->width(), 0);
            // At rest the text's start is clear of the left edge, which needs no fade.
            mask.setColorAt(0, m_offset > 0 ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
            mask.setColorAt(fade, QColor(0, 0, 0, 255));
            mask.setColorAt(1 - fade, QColor(0, 0, 0, 255));
            mask.setColorAt(1, QColor(0, 0, 0, 0));
            // Multiplies what is already in the layer by the mask's alpha, so the text must be
            // drawn first and the mask's colour does not matter.
            text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            text.fillRect(rect(), mask);
        }
    }
    painter.drawImage(QPointF(0, 0), layer);
}

void MarqueeLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width decides whether the text scrolls at all, and how far.
    restart();
}

void MarqueeLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        restart();
    }
}

void MarqueeLabel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Motion that was not held needs nothing here.
    if (!m_heldWhileHidden)
        return;
    m_heldWhileHidden = false;
    if (m_paused)
        return;
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (m_animation->state() == QAbstractAnimation::Stopped && needsScrolling())
        m_animation->start();
}

void MarqueeLabel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing to see: the text waits where it is until the label shows again.
    if (m_animation->state() == QAbstractAnimation::Running) {
        m_animation->pause();
        // Tells this pause from one made by pauseLabel(), so showing the label resumes it.
        m_heldWhileHidden = true;
    }
}
