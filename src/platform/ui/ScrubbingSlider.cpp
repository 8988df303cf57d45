/*
 * Turns the base slider's absolute dragging into relative dragging with a speed that depends on
 * how far below the bar the pointer is. Each move adds its horizontal step, scaled by the current
 * speed, to a value kept in double precision.
 */
#include "ScrubbingSlider.h"

#include <algorithm>

ScrubbingSlider::ScrubbingSlider(QWidget *parent)
    : Slider(parent)
{
}

void ScrubbingSlider::setScrubbingSpeeds(const QList<ScrubbingSpeed> &speeds)
{
    m_speeds = speeds;
    if (!isTracking())
        m_scrubbingSpeed = speedAtDistance(0);
}

float ScrubbingSlider::speedAtDistance(qreal distance) const
{
    distance = std::max<qreal>(0, distance);
    const ScrubbingSpeed *reached = nullptr;
    for (const ScrubbingSpeed &row : m_speeds) {
        // The largest distance reached wins: with rows at 0, 50 and 100, a pointer 70 below uses
        // the row at 50.
        if (row.distance <= distance && (!reached || row.distance > reached->distance))
            reached = &row;
    }
    return reached ? reached->speed : 1.0f;
}

qreal ScrubbingSlider::distanceBelowCentre(const QPointF &position) const
{
    return position.y() - height() / 2.0;
}

void ScrubbingSlider::beginTracking(const QPointF &position)
{
    m_lastX = position.x();
    m_scrubbedValue = value();
    m_scrubbingSpeed = speedAtDistance(distanceBelowCentre(position));
}

void ScrubbingSlider::continueTracking(const QPointF &position)
{
    m_scrubbingSpeed = speedAtDistance(distanceBelowCentre(position));
    // A value set from code during the drag is where scrubbing goes on from.
    if (float(m_scrubbedValue) != value())
        m_scrubbedValue = value();
    m_scrubbedValue += (position.x() - m_lastX) * m_scrubbingSpeed * valuePerPoint();
    m_scrubbedValue = std::clamp<double>(m_scrubbedValue, minimumValue(), maximumValue());
    m_lastX = position.x();
    // The slider keeps a float, so the check above compares in float. Comparing in double would
    // take the rounding for a change from code and drop the small remainders.
    setValueByUser(float(m_scrubbedValue));
}

void ScrubbingSlider::endTracking(const QPointF &)
{
    m_scrubbingSpeed = speedAtDistance(0);
}
