#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An on/off switch: a rounded track, filled with the on colour while on, and a white thumb that
// slides across. A click or the space bar flips it and sends its action; a value set from code
// sends nothing.
class Switch : public QWidget
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);

    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor &color);

    // Attaches an action for the user's changes. A reused cell attaches its action again on
    // every configuration; the same action on the same receiver is still sent once.
    template<typename Receiver>
    void addTarget(Receiver *receiver, void (Receiver::*action)(Switch *))
    {
        connect(this, &Switch::valueChanged, receiver, action, Qt::UniqueConnection);
    }

    // Where the thumb is, 0 at the off end to 1 at the on end; between while it slides.
    qreal thumbPosition() const { return m_position; }

    QSize sizeHint() const override { return {51, 31}; }

    static constexpr int kSlideMs = 200;

Q_SIGNALS:
    // The user changed the value; isOn() already gives the new one.
    void valueChanged(Switch *control);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggleByUser();

    bool m_on = false;
    bool m_pressed = false;
    qreal m_position = 0.0;
    QColor m_onColor;
    QVariantAnimation *m_slide;
};
