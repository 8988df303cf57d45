/*
 * Draws the small track marks as pixmaps with transparent backgrounds. Both marks start from the
 * same canvas helper, which applies the pixel ratio, so their shapes are given in points whatever
 * the screen.
 */
#include "TrackMarks.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace TrackMarks {

namespace {

QPixmap canvas(int side, qreal ratio)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    // At ratio 2 a side of 10 gives 20 x 20 pixels, still drawn on as 10 x 10.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap playingMark(qreal ratio)
{
    QPixmap pixmap = canvas(10, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(1.5, 0.5);
    triangle.lineTo(9.5, 5);
    triangle.lineTo(1.5, 9.5);
    triangle.closeSubpath();
    painter.fillPath(triangle, Theme::accent());
    return pixmap;
}

QPixmap downloadedMark(qreal ratio)
{
    QPixmap pixmap = canvas(14, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent());
    // Radius 3 around the centre of a 14-point canvas leaves 4 points clear on each side.
    painter.drawEllipse(QPointF(7, 7), 3, 3);
    return pixmap;
}

} // namespace TrackMarks
