/*
 * Paints a horizontal bar whose filled part can glide to a new value. setProgress() stores the
 * target in m_progress, while painting uses m_shown, which the animation moves towards it. An
 * unanimated change sets both at once.
 */
#include "ProgressView.h"

#include "Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

ProgressView::ProgressView(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toReal();
        update();
    });
}

// The animation is a child object, deleted only after this class's members are gone, so it is
// stopped while they still exist.
ProgressView::~ProgressView()
{
    m_animation->stop();
}

void ProgressView::setProgress(float progress, bool animated)
{
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    m_animation->stop();
    if (!animated) {
        m_shown = m_progress;
        update();
        return;
    }
    // Starting from the drawn value lets a change made in mid-animation go on without a jump.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(qreal(m_progress));
    m_animation->start();
}

void ProgressView::setTrackImage(const QPixmap &image)
{
    m_trackImage = image;
    update();
}

void ProgressView::setProgressImage(const QPixmap &image)
{
    m_progressImage = image;
    update();
}

void ProgressView::setScale(qreal sx, qreal sy)
{
    m_scaleX = sx;
    m_scaleY = sy;
    update();
}

QRectF ProgressView::barRect() const
{
    // With a scale of 1 by 22, a widget 320 by 44 gets a bar 2 * 22 = 44 high that fills it.
    const qreal width = this->width() * m_scaleX;
    const qreal height = kBarHeight * m_scaleY;
    return QRectF((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bar = barRect();
    QRectF done = bar;
    done.setWidth(bar.width() * m_shown);
    // Without images: a faint track and the accent, as the shared look draws a bar.
    if (m_trackImage.isNull())
        painter.fillRect(bar, Theme::separator());
    else
        painter.drawPixmap(bar, m_trackImage, QRectF(m_trackImage.rect()));
    if (done.width() <= 0)
        return;
    // The whole image is squeezed into the finished part, not cut off at its end.
    if (m_progressImage.isNull())
        painter.fillRect(done, Theme::accent());
    else
        painter.drawPixmap(done, m_progressImage, QRectF(m_progressImage.rect()));
}
