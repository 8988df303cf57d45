#pragma once

#include "Button.h"

#include <QImage>

// A button that, when asked to, glows while highlighted: a soft halo of its glow colour spreads
// around its image. The colour's alpha is the halo's strength.
class GlowButton : public Button
{
    Q_OBJECT
public:
    explicit GlowButton(QWidget *parent = nullptr);

    bool glowsWhenHighlighted() const { return m_glowsWhenHighlighted; }
    void setGlowsWhenHighlighted(bool glows);
    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor &color);

    // Whether the halo is drawn now.
    bool isGlowing() const;

    // How far the halo reaches beyond the image, where the button is large enough; in a tighter
    // button it is drawn smaller, so that it still fades out before the edges.
    static constexpr int kGlowRadius = 16;

protected:
    void paintBehindImage(QPainter &painter, const QRect &imageRect, const QPixmap &image) override;

private:
    QImage halo(const QPixmap &image) const;

    bool m_glowsWhenHighlighted = false;
    QColor m_glowColor = QColor(255, 255, 255, 51);
    mutable QImage m_halo;
    mutable qint64 m_haloImageKey = 0;
    mutable QRgb m_haloColor = 0;
};
