#include "GlowButton.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Three passes of a box blur of this radius spread the image's shape about as far as the halo
// reaches; the shape's glow is brightened so that thin strokes still show one.
constexpr int kBlurPass = 5;
constexpr qreal kShapeGain = 2.5;
constexpr qreal kShapeStrength = 4.0; // times the colour's alpha
constexpr qreal kLightStrength = 2.0; // the round light under it, times the colour's alpha

// One pass of a box blur along rows (or columns) of an 8-bit mask.
void boxBlur(std::vector<int> &mask, int width, int height, int radius, bool rows)
{
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    std::vector<int> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> int & { return rows ? mask[l * width + i] : mask[i * width + l]; };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            line[i] = sum / (2 * radius + 1);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum += (in < length ? at(in) : 0) - (out >= 0 ? at(out) : 0);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[i];
    }
}

} // namespace

GlowButton::GlowButton(QWidget *parent)
    : Button(parent)
{
}

void GlowButton::setGlowsWhenHighlighted(bool glows)
{
    m_glowsWhenHighlighted = glows;
    // The glow is the pressed look; a dimmed image under it would only dull it.
    setDimsImageWhenHighlighted(!glows);
}

void GlowButton::setGlowColor(const QColor &color)
{
    m_glowColor = color;
    update();
}

bool GlowButton::isGlowing() const
{
    return m_glowsWhenHighlighted && isHighlighted() && m_glowColor.alpha() > 0 && !currentImage().isNull();
}

QImage GlowButton::halo(const QPixmap &image) const
{
    if (!m_halo.isNull() && m_haloImageKey == image.cacheKey() && m_haloColor == m_glowColor.rgba())
        return m_halo;

    // The image's shape spread by a blur, over a soft round light centred on it.
    const QSize imageSize = image.deviceIndependentSize().toSize();
    const int width = imageSize.width() + 2 * kGlowRadius;
    const int height = imageSize.height() + 2 * kGlowRadius;
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(QPoint(kGlowRadius, kGlowRadius), imageSize), image);
    }
    std::vector<int> mask(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x)
            mask[std::size_t(y) * width + x] = qAlpha(row[x]);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, width, height, kBlurPass, true);
        boxBlur(mask, width, height, kBlurPass, false);
    }

    const qreal strength = m_glowColor.alphaF();
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient light(QPointF(width / 2.0, height / 2.0), std::min(width, height) / 2.0);
        QColor core = m_glowColor;
        core.setAlphaF(std::min(1.0, strength * kLightStrength));
        QColor rim = m_glowColor;
        rim.setAlpha(0);
        light.setColorAt(0, core);
        light.setColorAt(1, rim);
        painter.setPen(Qt::NoPen);
        painter.setBrush(light);
        painter.drawEllipse(result.rect());
    }
    const QColor color = m_glowColor;
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qreal glow = std::min(1.0, mask[std::size_t(y) * width + x] / 255.0 * kShapeGain)
                               * std::min(1.0, strength * kShapeStrength);
            // Source over, with the shape's glow on top of the round light.
            const qreal under = qAlpha(row[x]) / 255.0;
            const qreal alpha = glow + under * (1 - glow);
            const auto channel = [&](int c, int existing) { return int(std::lround(c * glow + existing * (1 - glow))); };
            row[x] = qRgba(channel(color.red(), qRed(row[x])), channel(color.green(), qGreen(row[x])),
                           channel(color.blue(), qBlue(row[x])), int(std::lround(alpha * 255)));
        }
    }
    m_halo = result;
    m_haloImageKey = image.cacheKey();
    m_haloColor = m_glowColor.rgba();
    return m_halo;
}

void GlowButton::paintBehindImage(QPainter &painter, const QRect &imageRect, const QPixmap &image)
{
    if (!isGlowing())
        return;
    const int room = std::min({kGlowRadius, imageRect.left(), imageRect.top(), width() - 1 - imageRect.right(),
                               height() - 1 - imageRect.bottom()});
    if (room <= 0)
        return;
    painter.drawImage(imageRect.adjusted(-room, -room, room, room), halo(image));
}
