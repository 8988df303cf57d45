#pragma once

#include <QDateTime>

// The one source of "now". The product reads the real time; a test fixes it with setNow() and
// goes back to the real time with resetNow(). Safe to call from any thread.
class Clock
{
public:
    static QDateTime now(); // in UTC

    static void setNow(const QDateTime &fixed);
    static void resetNow();
};
