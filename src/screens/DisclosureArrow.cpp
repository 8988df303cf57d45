/*
 * Paints a right-pointing chevron into a transparent image sized for the given pixel ratio.
 */
#include "DisclosureArrow.h"

#include "Theme.h"

#include <QPainter>

QImage disclosureArrowImage(qreal ratio)
{
    QImage image(QSize(20, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
    // At ratio 2 the image has 40 x 40 pixels, while the painter keeps using 20 x 20 coordinates.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::secondary(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(7.5, 4), QPointF(13.5, 10), QPointF(7.5, 16)}));
    return image;
}
