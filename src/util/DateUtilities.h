#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// Calendar units of one instant, or of the span between two (componentsWithOffsetFromDate).
struct DateComponents
{
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;
    qint32 week = 0;           // week-of-year number
    qint32 weekday = 0;        // 1 to 7 in the calendar's numbering (1 is Sunday)
    qint32 weekdayOrdinal = 0; // which occurrence of its weekday in the month the day is

    friend bool operator==(const DateComponents &, const DateComponents &) = default;
};

// An instant, in seconds from 2001-01-01 00:00:00 UTC, with no time zone of its own.
//
// Every calendar question goes to the device calendar and every parse or format to a formatter
// made for that call, both with ICU's defaults: the time zone from TZ (or /etc/localtime) and the
// locale from LC_ALL, LC_MESSAGES or LANG, with that locale's calendar system and week rules.
// Nothing is cached, so any thread may call.
//
// Counts (quint32) move an instant by fixed lengths (a day is always 86,400 s); count x unit is
// formed in 32 bits, so callers keep it below 2^32 s. A null QString stands for "no string".
class Date
{
public:
    constexpr Date() = default; // the reference instant

    static Date dateWithTimeIntervalSinceReferenceDate(double seconds);
    static Date dateWithTimeIntervalSince1970(double seconds);
    static Date fromDateTime(const QDateTime &dateTime);
    static Date now(); // from Clock

    double timeIntervalSinceReferenceDate() const { return m_seconds; }
    double timeIntervalSince1970() const;
    double timeIntervalSinceDate(const Date &other) const { return m_seconds - other.m_seconds; }
    QDateTime toDateTime() const; // in UTC, to the millisecond

    // Both answer the receiver when the two instants are equal.
    Date earlierDate(const Date &other) const;
    Date laterDate(const Date &other) const;
    bool isEqualToDate(const Date &other) const { return m_seconds == other.m_seconds; }
    friend bool operator==(const Date &, const Date &) = default;

    // Parsers: none for no string and for text their pattern does not read to its end.
    static std::optional<Date> dateWithString(const QString &string, const QString &formatString);
    static std::optional<Date> dateWithDateString(const QString &string);
    static std::optional<Date> dateWithDateTimeString(const QString &string);
    static std::optional<Date> dateWithLongDateTimeString(const QString &string);
    static std::optional<Date> dateWithISO8601String(const QString &string);
    static std::optional<Date> dateWithRSSDateString(const QString &string);
    static std::optional<Date> dateWithAltRSSDateString(const QString &string);

    // Relative to now.
    static Date dateWithDaysFromNow(quint32 days);
    static Date dateWithDaysBeforeNow(quint32 days);
    static Date dateWithHoursFromNow(quint32 hours);
    static Date dateWithHoursBeforeNow(quint32 hours);
    static Date dateWithMinutesFromNow(quint32 minutes);
    static Date dateWithMinutesBeforeNow(quint32 minutes);
    static Date dateTomorrow();
    static Date dateYesterday();

    // Comparisons; equal instants count as both earlier and later.
    bool isEarlierThanDate(const Date &date) const;
    bool isLaterThanDate(const Date &date) const;
    bool isEqualToDateIgnoringTime(const Date &date) const;
    bool isSameWeekAsDate(const Date &date) const;
    bool isSameYearAsDate(const Date &date) const;

    // Tests against now.
    bool isToday() const;
    bool isTomorrow() const;
    bool isYesterday() const;
    bool isThisWeek() const;
    bool isNextWeek() const;
    bool isLastWeek() const;
    bool isThisYear() const;
    bool isNextYear() const;
    bool isLastYear() const;
    bool isPastDate() const;
    bool isDateToday() const;
    bool isDateYesterday() const;

    Date midnightDate() const;

    // Components (0 where the calendar cannot answer).
    qint32 year() const;
    qint32 month() const;
    qint32 day() const;
    qint32 hour() const;
    qint32 minute() const;
    qint32 seconds() const;
    qint32 week() const;
    qint32 weekday() const;
    qint32 nthWeekday() const;
    qint32 nearestHour() const; // the hour of now + 30 minutes; the receiver does not enter
    qint32 monthDays() const;

    // Arithmetic.
    Date dateByAddingDays(quint32 days) const;
    Date dateBySubtractingDays(quint32 days) const;
    Date dateByAddingHours(quint32 hours) const;
    Date dateBySubtractingHours(quint32 hours) const;
    Date dateByAddingMinutes(quint32 minutes) const;
    Date dateBySubtractingMinutes(quint32 minutes) const;
    Date dateAtStartOfDay() const;
    // The calendar span from date to the receiver, largest units first: years, months, weeks,
    // days, hours, minutes, seconds. weekday and weekdayOrdinal come out 0, as weeks and days
    // already take up the span.
    DateComponents componentsWithOffsetFromDate(const Date &date) const;

    // Differences, truncated toward zero (and held within 32 bits).
    qint32 minutesAfterDate(const Date &date) const;
    qint32 minutesBeforeDate(const Date &date) const;
    qint32 hoursAfterDate(const Date &date) const;
    qint32 hoursBeforeDate(const Date &date) const;
    qint32 daysAfterDate(const Date &date) const;
    qint32 daysBeforeDate(const Date &date) const;

    // Formatting. formattedDateWithFormatString answers none for no pattern.
    std::optional<QString> formattedDateWithFormatString(const QString &formatString) const;
    QString formattedDate() const;
    QString formattedDateWithoutTime() const;
    QString iso8601Formatted() const;
    QString formattedTime() const;
    QString dateString() const;
    QString dateStringEurope() const;

    // Relative phrases: fixed words in English, names and styles in the device's locale.
    QString formattedExactRelativeDate() const;
    QString relativeFormattedDate() const;
    QString relativeFormattedDateOnly() const;
    QString relativeFormattedDateTime() const;
    QString relativeLongFormattedDate() const;

private:
    constexpr explicit Date(double seconds) : m_seconds(seconds) {}

    double m_seconds = 0.0;
};
