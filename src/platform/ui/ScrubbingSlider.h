#pragma once

#include "Slider.h"

#include <QList>

// One row of a scrubbing table: from this many points below the bar's centre line on, the value
// follows the pointer's horizontal motion at this fraction of its speed.
struct ScrubbingSpeed {
    qreal distance = 0;
    float speed = 1.0f;
};

// A slider for fine seeking: a press does not move the value; dragging moves it by the pointer's
// horizontal motion times the speed of the largest listed distance that the pointer has reached
// below the bar's centre line. A pointer above the line counts as on it; where no listed distance
// is reached, the speed is 1. The value (the scrubbed value while the pointer is down) is
// announced on every change during the drag; the drag ends with touchUpInside or touchUpOutside.
class ScrubbingSlider : public Slider
{
    Q_OBJECT
public:
    explicit ScrubbingSlider(QWidget *parent = nullptr);

    // In any order.
    void setScrubbingSpeeds(const QList<ScrubbingSpeed> &speeds);
    QList<ScrubbingSpeed> scrubbingSpeeds() const { return m_speeds; }

    // The speed the drag goes at now; between drags, the speed on the bar.
    float scrubbingSpeed() const { return m_scrubbingSpeed; }
    // The speed for a pointer this far below the centre line (negative: above it).
    float speedAtDistance(qreal distance) const;

protected:
    void beginTracking(const QPointF &position) override;
    void continueTracking(const QPointF &position) override;
    void endTracking(const QPointF &position) override;

private:
    qreal distanceBelowCentre(const QPointF &position) const;

    QList<ScrubbingSpeed> m_speeds;
    float m_scrubbingSpeed = 1.0f;
    qreal m_lastX = 0;
    // The scrubbed value in full precision: small steps at a tenth of the speed add up.
    double m_scrubbedValue = 0;
};
