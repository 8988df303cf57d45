#pragma once

#include <QMargins>
#include <QPixmap>
#include <QWidget>

// A horizontal slider drawn from images: the bar before the thumb from the minimum-track image,
// the bar after it from the maximum-track image, each stretched between fixed caps, and the
// thumb image over them (none, or a clear one: the bar shows no knob). Without track images it
// draws a thin bar in the accent colour and a faint white.
//
// Only the user's changes are announced: a value set from code sends nothing. A press anywhere on
// the slider starts a drag (touchDown); the release ends it with touchUpInside or touchUpOutside,
// by where the pointer is then, even when the slider was disabled during the drag.
class Slider : public QWidget
{
    Q_OBJECT
    // For value animations.
    Q_PROPERTY(float value READ value WRITE setValue)
public:
    explicit Slider(QWidget *parent = nullptr);

    float value() const { return m_value; }
    // Clamped to the range; sends nothing.
    void setValue(float value);
    float minimumValue() const { return m_minimum; }
    void setMinimumValue(float minimum);
    float maximumValue() const { return m_maximum; }
    void setMaximumValue(float maximum);

    // Continuous (the default): every change during a drag is announced; otherwise one
    // valueChanged at the release, when the drag changed the value.
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // Off: mouse events pass through to whatever lies below.
    bool isUserInteractionEnabled() const;
    void setUserInteractionEnabled(bool enabled);

    bool isTracking() const { return m_tracking; }

    // capInsets are in the image's own points, in QMargins order (left, top, right, bottom): that
    // much of each edge is drawn as it is and the middle is stretched. The bars of the player use
    // QMargins(1, 0, 1, 0): one fixed point at either end. A track is as tall as its image and
    // centred; a null image brings back the plain bar.
    void setMinimumTrackImage(const QPixmap &image, const QMargins &capInsets = {});
    void setMaximumTrackImage(const QPixmap &image, const QMargins &capInsets = {});
    // Drawn as it is, centred on the value. A null image: no thumb, and the value spans the
    // whole width.
    void setThumbImage(const QPixmap &image);
    QPixmap minimumTrackImage() const { return m_minimumTrack.image; }
    QPixmap maximumTrackImage() const { return m_maximumTrack.image; }
    QPixmap thumbImage() const { return m_thumb; }

    // Where the thumb's centre lies for the present value, in the slider's coordinates.
    qreal thumbCentre() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user changed the value (never from setValue).
    void valueChanged(float value);
    void touchDown();
    void touchUpInside();
    void touchUpOutside();

protected:
    // The drag, from the press to the release; positions are in the slider's coordinates. The
    // default grabs the thumb where it is pressed, or moves it to a press beside it, and then
    // keeps it under the pointer.
    virtual void beginTracking(const QPointF &position);
    virtual void continueTracking(const QPointF &position);
    virtual void endTracking(const QPointF &position);

    // A change made by the user: announced at once while continuous.
    void setValueByUser(float value);
    // The value for a thumb centred at x, and how much of the range one point covers.
    float valueAt(qreal x) const;
    qreal valuePerPoint() const;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Track {
        QPixmap image;
        QMargins caps;
    };
    QSizeF thumbSize() const;
    qreal trackLength() const;
    void paintTrack(QPainter &painter, const Track &track, const QColor &plain, qreal left, qreal right) const;

    float m_value = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    bool m_continuous = true;
    bool m_tracking = false;
    float m_valueAtPress = 0.0f;
    qreal m_grabOffset = 0; // pointer minus thumb centre, while the thumb is held
    Track m_minimumTrack;
    Track m_maximumTrack;
    QPixmap m_thumb;
};
