/*
 * Serves the current UTC time, or a fixed instant held as milliseconds since the epoch in one
 * atomic.
 */
#include "Clock.h"

#include <atomic>
#include <limits>

namespace {

// Marks "not fixed"; this one value can therefore not serve as a fixed instant.
constexpr qint64 kRealTime = std::numeric_limits<qint64>::min();
std::atomic<qint64> g_fixedMSecs{kRealTime};

} // namespace

QDateTime Clock::now()
{
    const qint64 fixed = g_fixedMSecs.load(std::memory_order_relaxed);
    if (fixed == kRealTime)
        return QDateTime::currentDateTimeUtc();
    return QDateTime::fromMSecsSinceEpoch(fixed, Qt::UTC);
}

void Clock::setNow(const QDateTime &fixed)
{
    g_fixedMSecs.store(fixed.toMSecsSinceEpoch(), std::memory_order_relaxed);
}

void Clock::resetNow()
{
    g_fixedMSecs.store(kRealTime, std::memory_order_relaxed);
}
