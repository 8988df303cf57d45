#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A spinner: a ring of spokes whose brightest spoke goes round while it is animating. Stopped,
// it stands still, or hides when it is set to (the default). The properties can be set in a
// layout.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool animating READ isAnimating WRITE setAnimating)
    Q_PROPERTY(bool hidesWhenStopped READ hidesWhenStopped WRITE setHidesWhenStopped)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit ActivityIndicator(QWidget *parent = nullptr);

    void startAnimating() { setAnimating(true); }
    void stopAnimating() { setAnimating(false); }
    bool isAnimating() const { return m_animating; }
    void setAnimating(bool animating);

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The spoke that is brightest now.
    int phase() const { return m_phase; }

    static constexpr int kSpokes = 12;
    static constexpr int kStepMs = 80;

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    QColor m_color = QColor(255, 255, 255);
    int m_phase = 0;
};
