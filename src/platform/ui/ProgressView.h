#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// A progress bar of two stretchable images: the track across the whole bar and the progress
// image over the part done. The bar is kBarHeight points thick across the middle of the widget;
// setScale() scales it about the widget's centre, so a bar scaled far enough fills the widget
// (a row, for example). What lies outside the widget is not drawn.
class ProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);
    ~ProgressView() override;

    // 0 to 1; the value set, also while an animated change is still under way.
    float progress() const { return m_progress; }
    void setProgress(float progress, bool animated);

    QPixmap trackImage() const { return m_trackImage; }
    void setTrackImage(const QPixmap &image);
    QPixmap progressImage() const { return m_progressImage; }
    void setProgressImage(const QPixmap &image);

    void setScale(qreal sx, qreal sy);
    qreal scaleX() const { return m_scaleX; }
    qreal scaleY() const { return m_scaleY; }

    // Where the bar is drawn, in the widget's coordinates.
    QRectF barRect() const;

    static constexpr int kBarHeight = 2;
    static constexpr int kAnimationMs = 250;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_trackImage;
    QPixmap m_progressImage;
    QVariantAnimation *m_animation;
    float m_progress = 0;
    qreal m_shown = 0; // the progress drawn now
    qreal m_scaleX = 1;
    qreal m_scaleY = 1;
};
