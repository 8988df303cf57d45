/*
 * Draws an image into a widget, fitted by its content mode and with rounded corners if asked. The
 * setters store a value, drop m_scaled and ask for a repaint; paintEvent() rebuilds the pixmap
 * from imageRect() and keeps it. Later paints copy it until a setter drops it or the widget's size
 * in device pixels changes.
 */
#include "ImageView.h"

#include <QPainter>
#include <QPainterPath>

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
}

// The load (if any) goes with the view: its result has nowhere to land.
ImageView::~ImageView() = default;

void ImageView::setImage(const QImage &image)
{
    // Copies of one QImage share a cache key until one is altered, so setting the same picture
    // again keeps the scaled pixmap.
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    m_image = image;
    m_scaled = QPixmap();
    updateGeometry();
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    if (mode == m_contentMode)
        return;
    m_contentMode = mode;
    m_scaled = QPixmap();
    update();
}

void ImageView::setCornerRadius(qreal radius)
{
    radius = qMax<qreal>(radius, 0);
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    m_scaled = QPixmap();
    update();
}

QSize ImageView::sizeHint() const
{
    return m_image.isNull() ? QWidget::sizeHint() : m_image.deviceIndependentSize().toSize();
}

QRectF ImageView::imageRect() const
{
    const QSizeF bounds = size();
    QSizeF drawn = m_image.deviceIndependentSize();
    switch (m_contentMode) {
    case ContentMode::AspectFill:
        drawn.scale(bounds, Qt::KeepAspectRatioByExpanding);
        break;
    case ContentMode::AspectFit:
        drawn.scale(bounds, Qt::KeepAspectRatio);
        break;
    case ContentMode::ScaleToFill:
        drawn = bounds;
        break;
    }
    // Spare or overflowing space is split evenly: a 200 x 100 image in a 100 x 100 widget starts
    // at (-50, 0) when filled and at (0, 25) when fitted.
    return QRectF(QPointF((bounds.width() - drawn.width()) / 2, (bounds.height() - drawn.height()) / 2), drawn);
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize canvasSize = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.isNull() || m_scaled.size() != canvasSize) {
        // Scaled once per size with a proper filter; painting then only copies pixels.
        const QRectF target = imageRect();
        // A thin image can round to nothing: 1000 x 2 fitted into 100 x 100 is 0.2 high, and
        // scaling to an empty size gives a null image.
        const QSize scaledSize = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
        const QImage scaled = m_image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The canvas has ratio 1 until painting ends, so the clip and the image position are given
        // in device pixels.
        QPixmap canvas(canvasSize);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        if (m_cornerRadius > 0) {
            QPainterPath corners;
            corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(canvasSize)), m_cornerRadius * ratio,
                                   m_cornerRadius * ratio);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(corners);
        }
        painter.drawImage(QPointF(target.topLeft() * ratio), scaled);
        painter.end();
        canvas.setDevicePixelRatio(ratio);
        m_scaled = canvas;
    }
    QPainter(this).drawPixmap(0, 0, m_scaled);
}
