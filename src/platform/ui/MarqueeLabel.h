#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QString>
#include <QWidget>

class QSequentialAnimationGroup;
class QVariantAnimation;

// A one-line label whose text, when it is wider than the label, scrolls sideways at a given
// rate, fading out at the edges; a text that fits stands still, placed by its alignment. After
// each round the text rests for a moment at its place before it moves again. A new text, size
// or setting starts the scrolling again from that place; setting the same text again does not.
class MarqueeLabel : public QWidget
{
    Q_OBJECT
public:
    enum class MarqueeType {
        LeftRight,  // to the left until the end shows, then back
        Continuous, // to the left without end, the text followed by a copy of itself
    };

    explicit MarqueeLabel(QWidget *parent = nullptr);
    // Rate in points per second, fade length in points at each edge.
    MarqueeLabel(const QRect &frame, qreal rate, qreal fadeLength, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    Qt::Alignment textAlignment() const { return m_alignment; }
    void setTextAlignment(Qt::Alignment alignment);

    qreal rate() const { return m_rate; }
    void setRate(qreal pointsPerSecond);
    qreal fadeLength() const { return m_fadeLength; }
    void setFadeLength(qreal points);
    QEasingCurve animationCurve() const { return m_curve; }
    void setAnimationCurve(const QEasingCurve &curve);
    MarqueeType marqueeType() const { return m_type; }
    void setMarqueeType(MarqueeType type);

    // A labelized label never scrolls; it shows the text like a plain label.
    bool labelize() const { return m_labelize; }
    void setLabelize(bool labelize);

    // Holds the text where it is, until unpaused.
    void pauseLabel();
    void unpauseLabel();
    bool isPaused() const { return m_paused; }
    // Back to its place, and moving again (a paused label too).
    void restartLabel();

    // Whether the text is too wide and is (or, paused, would be) scrolling.
    bool isScrolling() const;
    // How far the text has moved to the left from its place at rest, in points.
    qreal scrollOffset() const { return m_offset; }

    // The rest at the text's place between rounds, and the room between the text and its copy.
    static constexpr int kRestMs = 1000;
    static constexpr int kContinuousGap = 32;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal textWidth() const;
    bool needsScrolling() const;
    void restart();
    void addLeg(qreal from, qreal to);

    QString m_text;
    QColor m_textColor = QColor(255, 255, 255);
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    qreal m_rate = 30;
    qreal m_fadeLength = 0;
    QEasingCurve m_curve = QEasingCurve::InOutQuad;
    MarqueeType m_type = MarqueeType::Continuous;
    bool m_labelize = false;
    bool m_paused = false;
    bool m_heldWhileHidden = false;
    qreal m_offset = 0;
    QSequentialAnimationGroup *m_animation;
};
