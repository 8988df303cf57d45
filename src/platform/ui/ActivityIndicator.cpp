/*
 * Draws a ring of spokes and turns it with a repeating timer. A tick advances m_phase and asks for
 * a repaint, and paintEvent works out a spoke's opacity from how far it lies behind that phase.
 * The timer needs both animating and visible, so setAnimating and the show and hide events share
 * the work of starting and stopping it.
 */
#include "ActivityIndicator.h"

#include <QPainter>

#include <algorithm>

ActivityIndicator::ActivityIndicator(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
    // Stopped at first, and so hidden.
    setVisible(false);
}

void ActivityIndicator::setAnimating(bool animating)
{
    m_animating = animating;
    if (animating) {
        if (m_hidesWhenStopped)
            show();
        // Under a hidden parent isVisible() stays false even after show(); showEvent then starts
        // the timer later.
        if (isVisible())
            m_timer.start();
    } else {
        m_timer.stop();
        if (m_hidesWhenStopped)
            hide();
    }
}

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    if (!m_animating)
        setVisible(!hides);
}

void ActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_animating)
        m_timer.start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing to turn while it cannot be seen.
    m_timer.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    QPen pen(m_color, std::max(1.5, side / 10), Qt::SolidLine, Qt::RoundCap);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spokes behind the brightest fade away.
        const int behind = (m_phase - spoke + kSpokes) % kSpokes;
        QColor color = m_color;
        // At phase 2, spoke 1 is 1 behind and gets about 0.91 of the colour's alpha; spoke 3 is 11
        // behind, falls just below zero and is held at 0.2.
        color.setAlphaF(m_color.alphaF() * std::max(0.2, 1.0 - behind / qreal(kSpokes) * 1.1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 360.0 / kSpokes);
        // The round cap reaches half a pen width past the end point, so the line stops that much
        // short of the outer radius.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}
