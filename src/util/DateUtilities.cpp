/*
 * Represents an instant as seconds from a fixed reference date and builds parsing, calendar
 * arithmetic, comparisons and display texts on top of it. Whatever depends on a calendar goes
 * through ICU: the instant becomes milliseconds since 1970, a new device calendar or formatter
 * splits or prints it, and the result is converted back. Plain offsets and differences stay in
 * seconds and do not involve the calendar. The current time comes from Clock through Date::now,
 * which the relative methods share. When ICU fails, parsers return no date, component getters fall
 * back to a default set and formatters to a null string.
 */
#include "DateUtilities.h"

#include "Clock.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The distance from 1 January 1970 to 1 January 2001, both UTC: 11,323 days of 86,400 s. Both 1970
// conversions must use the same value, or a round trip would shift the instant.
constexpr double kSecondsFrom1970ToReferenceDate = 978307200.0;

constexpr quint32 kMinute = 60;
constexpr quint32 kHour = 3600;
constexpr quint32 kDay = 86400;
constexpr quint32 kWeek = 604800;

// Formed in 32 bits on purpose: the caller keeps count x unit below 2^32 s.
double fixedOffset(quint32 count, quint32 unit)
{
    // The largest day count that fits is 49,710, as 49,710 x 86,400 = 4,294,944,000 is still below
    // 2^32 = 4,294,967,296. For hours the limit is 1,193,046 and for minutes 71,582,788.
    return double(quint32(count * unit));
}

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
qint32 truncatedToInt32(double value)
{
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

// ICU counts milliseconds from 1970, whereas Date keeps seconds from its own reference date, so
// both the origin and the scale change here. fromUDate is the inverse.
UDate toUDate(const Date &date)
{
    return date.timeIntervalSince1970() * 1000.0;
}

Date fromUDate(UDate millis)
{
    return Date::dateWithTimeIntervalSince1970(millis / 1000.0);
}

icu::UnicodeString toUnicode(const QString &text)
{
    // ICU lengths are 32-bit, so a longer string is cut at that limit instead of having its size
    // wrap to a wrong or negative number.
    const qsizetype length = qMin<qsizetype>(text.size(), std::numeric_limits<int32_t>::max());
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.constData()), int32_t(length));
}

QString toQString(const icu::UnicodeString &text)
{
    // The ICU buffer need not end in a zero, hence the explicit length. QString copies the
    // characters, so the result does not depend on the ICU string's lifetime.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The device calendar: ICU's default locale (with its calendar system and week rules) and time zone.
std::unique_ptr<icu::Calendar> deviceCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    // Each call creates its own calendar, so a caller can move it to other instants without
    // disturbing anyone else. Null means that ICU could not create one, and callers have to test
    // for it.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// The part of an instant that names a calendar day. dayFields fills it and startOfDay turns it
// back into an instant, with the time of day left out.
struct DayFields
{
    int32_t era = 0;
    int32_t year = 0;
    int32_t month = 0; // 0-based, as ICU counts
    int32_t day = 0;
};

// All fields are read from one calendar set to one instant, so they belong together. ICU calls do
// nothing once the status holds an error, which is why a single check after the last read covers
// them all.
std::optional<DateComponents> fullSet(const Date &date)
{
    const auto calendar = deviceCalendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    DateComponents c;
    c.year = calendar->get(UCAL_YEAR, status);
    // ICU counts January as 0; the components count it as 1.
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar->get(UCAL_MINUTE, status);
    c.second = calendar->get(UCAL_SECOND, status);
    // The week number follows the locale's rules for the first day of the week and the first week
    // of the year, so one date can have different numbers on two devices.
    c.week = calendar->get(UCAL_WEEK_OF_YEAR, status);
    c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    c.weekdayOrdinal = calendar->get(UCAL_DAY_OF_WEEK_IN_MONTH, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return c;
}

// Gives the getters and comparisons a value even when ICU fails. The failure is no longer visible
// in the result.
DateComponents fullSetOrZero(const Date &date)
{
    return fullSet(date).value_or(DateComponents{});
}

// Leaves the passed calendar standing at the given instant. The fields are copied out, so moving
// the calendar afterwards does not change them.
std::optional<DayFields> dayFields(icu::Calendar &calendar, UDate when)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(when, status);
    DayFields fields;
    fields.era = calendar.get(UCAL_ERA, status);
    fields.year = calendar.get(UCAL_YEAR, status);
    fields.month = calendar.get(UCAL_MONTH, status);
    fields.day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fields;
}

// The calendar's instant for a day at 00:00:00. The calendar is lenient, so a day beyond the end
// or before the start of the month carries into the neighbouring month. The era goes along so
// that era-based calendars (Japanese) land in the right era.
std::optional<UDate> startOfDay(icu::Calendar &calendar, const DayFields &fields, int32_t dayOffset = 0)
{
    // Drops the time of day and the week fields left from the last instant. Without this the
    // result would keep the old hour, and stale week fields could compete with the date.
    calendar.clear();
    calendar.set(UCAL_ERA, fields.era);
    calendar.set(UCAL_YEAR, fields.year);
    calendar.set(UCAL_MONTH, fields.month);
    // With 1 March and an offset of -1 the day becomes 0, which the lenient calendar resolves to
    // the last day of February.
    calendar.set(UCAL_DATE, fields.day + dayOffset);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

std::optional<UDate> startOfDay(const Date &date)
{
    const auto calendar = deviceCalendar();
    if (!calendar)
        return std::nullopt;
    const auto fields = dayFields(*calendar, toUDate(date));
    if (!fields)
        return std::nullopt;
    return startOfDay(*calendar, *fields);
}

// A fresh formatter with the device's locale, calendar and time zone and only its pattern set.
// Not lenient: a string the pattern doesn't read (or a day that doesn't exist) gives no date.
std::unique_ptr<icu::SimpleDateFormat> patternFormatter(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    // Month and weekday names in a pattern are read and written in the language of the device's
    // default locale, so "MMM" does not match English names on every device.
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), status);
    if (U_FAILURE(status))
        return nullptr;
    formatter->setLenient(false);
    return formatter;
}

// kNone leaves out the date or the time part. The result may be null, which format() turns into a
// null string.
std::unique_ptr<icu::DateFormat> styleFormatter(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle)
{
    return std::unique_ptr<icu::DateFormat>(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale::getDefault()));
}

void setLowercaseAmPm(icu::DateFormat &formatter)
{
    auto *simple = dynamic_cast<icu::SimpleDateFormat *>(&formatter);
    if (!simple)
        return;
    // The formatter hands out its symbols as read-only, so a copy is changed and set back. A
    // formatter of another class keeps its own markers, and a 24-hour pattern shows no difference.
    icu::DateFormatSymbols symbols(*simple->getDateFormatSymbols());
    const icu::UnicodeString amPm[2] = {icu::UnicodeString(u"am"), icu::UnicodeString(u"pm")};
    symbols.setAmPmStrings(amPm, 2);
    simple->setDateFormatSymbols(symbols);
}

QString format(const icu::DateFormat *formatter, const Date &date)
{
    if (!formatter)
        return QString();
    icu::UnicodeString out;
    formatter->format(toUDate(date), out);
    return toQString(out);
}

QString formatWithStyles(const Date &date, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                         bool lowercaseAmPm)
{
    const auto formatter = styleFormatter(dateStyle, timeStyle);
    if (formatter && lowercaseAmPm)
        setLowercaseAmPm(*formatter);
    return format(formatter.get(), date);
}

// The formatter's full weekday name; weekday 1 takes the first symbol.
QString weekdaySymbol(const icu::DateFormat *formatter, int32_t weekday)
{
    const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(formatter);
    if (!simple)
        return QString();
    int32_t count = 0;
    // ICU's array leaves index 0 empty and starts at 1 (UCAL_SUNDAY).
    const icu::UnicodeString *names = simple->getDateFormatSymbols()->getWeekdays(count);
    // The count includes the empty entry at index 0, so with seven weekdays it is 8 and the valid
    // values are 1 to 7.
    if (!names || weekday < 1 || weekday >= count)
        return QString();
    return toQString(names[weekday]);
}

// Counts whole units, dropping the remainder toward zero: 119 s are 1 minute and -119 s are -1.
// Anything shorter than one unit gives 0 in either direction.
qint32 unitsBetween(double seconds, quint32 unit)
{
    return truncatedToInt32(seconds / unit);
}

// Selects the wording of relativePhrase: which days get a word, whether the time is added, and
// whether days outside the scan use the short or the full date style.
enum class RelativeKind { Date, DateOnly, DateTime, LongDate };

// Where the receiver's day lies relative to today. DaysBack covers two to six days ago, and Other
// is everything outside the scan.
enum class ScanDay { Today, Yesterday, Tomorrow, DaysBack, Other };

// Compares the start of the receiver's local day with the start of each day from tomorrow back to
// six days ago, then words the match according to kind. The words for today, yesterday and
// tomorrow are fixed English, while weekday names, dates and times follow the device's locale.
QString relativePhrase(const Date &receiver, RelativeKind kind)
{
    using Style = icu::DateFormat::EStyle;
    const Style startDate = kind == RelativeKind::LongDate ? icu::DateFormat::kFull : icu::DateFormat::kShort;
    const Style startTime = kind == RelativeKind::DateTime ? icu::DateFormat::kShort : icu::DateFormat::kNone;
    const bool lowercaseAmPm = kind == RelativeKind::DateTime;

    const auto formatter = styleFormatter(startDate, startTime);
    if (formatter && lowercaseAmPm)
        setLowercaseAmPm(*formatter);

    // Also the outcome when ICU cannot supply a calendar or the fields, so the phrase then falls
    // back to the plain date.
    ScanDay found = ScanDay::Other;
    QString weekdayName;
    if (const auto calendar = deviceCalendar()) {
        const auto receiverFields = dayFields(*calendar, toUDate(receiver));
        const auto receiverDay = receiverFields ? startOfDay(*calendar, *receiverFields) : std::nullopt;
        const auto today = dayFields(*calendar, toUDate(Date::now()));
        if (receiverDay && today) {
            static constexpr int32_t kOffsets[] = {1, 0, -1, -2, -3, -4, -5, -6};
            for (const int32_t offset : kOffsets) {
                // Days are counted on the date fields rather than by subtracting 86,400 s, because
                // a local day can last 23 or 25 hours. If today is 3 March of a common year,
                // offset -3 asks for day 0 and yields 28 February. Both sides come from
                // startOfDay, so exact equality is enough to recognise the day.
                const auto candidate = startOfDay(*calendar, *today, offset);
                if (!candidate || *candidate != *receiverDay)
                    continue;
                found = offset == 1 ? ScanDay::Tomorrow
                        : offset == 0 ? ScanDay::Today
                        : offset == -1 ? ScanDay::Yesterday
                                       : ScanDay::DaysBack;
                UErrorCode status = U_ZERO_ERROR;
                // startOfDay leaves the calendar on plain date fields, so it is set to the matched
                // instant before its weekday is read.
                calendar->setTime(*candidate, status);
                const int32_t weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
                if (U_SUCCESS(status))
                    weekdayName = weekdaySymbol(formatter.get(), weekday);
                break;
            }
        }
    }

    const auto time = [&] {
        return formatWithStyles(receiver, icu::DateFormat::kNone, icu::DateFormat::kShort, lowercaseAmPm);
    };
    // Leaves the time out even for DateTime, whose branch appends it separately after a comma.
    const auto otherDay = [&] { return formatWithStyles(receiver, startDate, icu::DateFormat::kNone, false); };

    switch (kind) {
    case RelativeKind::Date:
        switch (found) {
        case ScanDay::Today: return time();
        case ScanDay::Yesterday: return QStringLiteral("Yesterday");
        // In this kind, and in DateTime, tomorrow is shown by its weekday name; the word
        // "Tomorrow" belongs to the date-only kinds.
        case ScanDay::Tomorrow:
        case ScanDay::DaysBack: return weekdayName;
        case ScanDay::Other: return otherDay();
        }
        break;
    case RelativeKind::DateOnly:
    case RelativeKind::LongDate:
        switch (found) {
        case ScanDay::Today: return QStringLiteral("Today");
        case ScanDay::Yesterday: return QStringLiteral("Yesterday");
        case ScanDay::Tomorrow: return QStringLiteral("Tomorrow");
        case ScanDay::DaysBack: return weekdayName;
        case ScanDay::Other: return otherDay();
        }
        break;
    case RelativeKind::DateTime:
        switch (found) {
        case ScanDay::Today: return QStringLiteral("Today, ") + time();
        case ScanDay::Yesterday: return QStringLiteral("Yesterday, ") + time();
        case ScanDay::Tomorrow:
        case ScanDay::DaysBack: return weekdayName + QStringLiteral(", ") + time();
        case ScanDay::Other: return otherDay() + QStringLiteral(", ") + time();
        }
        break;
    }
    return QString();
}

} // namespace

// --- the date value ---

Date Date::dateWithTimeIntervalSinceReferenceDate(double seconds)
{
    return Date(seconds);
}

Date Date::dateWithTimeIntervalSince1970(double seconds)
{
    return Date(seconds - kSecondsFrom1970ToReferenceDate);
}

Date Date::fromDateTime(const QDateTime &dateTime)
{
    return dateWithTimeIntervalSince1970(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Date Date::now()
{
    return fromDateTime(Clock::now());
}

double Date::timeIntervalSince1970() const
{
    return m_seconds + kSecondsFrom1970ToReferenceDate;
}

QDateTime Date::toDateTime() const
{
    // Rounding down picks the earlier millisecond on both sides of 1970: -1.5 ms becomes -2, where
    // a plain cast would give -1. The result is in UTC, not local time.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(timeIntervalSince1970() * 1000.0)), Qt::UTC);
}

// On a tie the receiver is returned, here and in laterDate. The two ordering tests further down
// rely on this.
Date Date::earlierDate(const Date &other) const
{
    return other.m_seconds < m_seconds ? other : *this;
}

Date Date::laterDate(const Date &other) const
{
    return other.m_seconds > m_seconds ? other : *this;
}

// --- parsers ---

std::optional<Date> Date::dateWithString(const QString &string, const QString &formatString)
{
    if (string.isNull())
        return std::nullopt;
    const auto formatter = patternFormatter(formatString);
    if (!formatter)
        return std::nullopt;
    const icu::UnicodeString text = toUnicode(string);
    icu::ParsePosition position(0);
    const UDate parsed = formatter->parse(text, position);
    // A parse counts only if it consumed the whole text. "2013-11-25 10:00" read with "yyyy-MM-dd"
    // stops at index 10 of 16 and gives no date, instead of quietly losing its time.
    if (position.getErrorIndex() >= 0 || position.getIndex() == 0 || position.getIndex() != text.length())
        return std::nullopt;
    return fromUDate(parsed);
}

// With no time or zone in the pattern, the result is midnight at the start of that day in the
// device's time zone.
std::optional<Date> Date::dateWithDateString(const QString &string)
{
    return dateWithString(string, QStringLiteral("yyyy-MM-dd"));
}

std::optional<Date> Date::dateWithDateTimeString(const QString &string)
{
    return dateWithString(string, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<Date> Date::dateWithLongDateTimeString(const QString &string)
{
    return dateWithString(string, QStringLiteral("dd MMM yyyy HH:mm:ss"));
}

std::optional<Date> Date::dateWithISO8601String(const QString &string)
{
    if (string.isNull())
        return std::nullopt;
    QString adjusted = string;
    // Both endings stand for a zero offset and are rewritten to a zone name for the ZZZ field:
    // "2013-11-25T10:00:00Z" becomes "2013-11-25T10:00:00GMT". Another ending, such as "+0300", is
    // passed on unchanged.
    if (adjusted.endsWith(QLatin1String(" 00:00"))) {
        adjusted.chop(6);
        adjusted += QLatin1String("GMT");
    } else if (adjusted.endsWith(QLatin1Char('Z'))) {
        adjusted.chop(1);
        adjusted += QLatin1String("GMT");
    }
    return dateWithString(adjusted, QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZZZ"));
}

namespace {

std::optional<Date> parseRSS(const QString &string, const QString &pattern)
{
    if (string.isNull())
        return std::nullopt;
    QString adjusted = string;
    if (adjusted.endsWith(QLatin1Char('Z'))) {
        adjusted.chop(1);
        adjusted += QLatin1String("GMT");
    }
    return Date::dateWithString(adjusted, pattern);
}

} // namespace

// Expects the weekday name in front; the Alt variant reads the same text without it. Neither tries
// the other's pattern, so a caller that may meet both forms has to call both.
std::optional<Date> Date::dateWithRSSDateString(const QString &string)
{
    return parseRSS(string, QStringLiteral("EEE, d MMM yyyy HH:mm:ss ZZZ"));
}

std::optional<Date> Date::dateWithAltRSSDateString(const QString &string)
{
    return parseRSS(string, QStringLiteral("d MMM yyyy HH:mm:ss ZZZ"));
}

// --- relative to now ---

Date Date::dateWithDaysFromNow(quint32 days)
{
    return now().dateByAddingDays(days);
}

Date Date::dateWithDaysBeforeNow(quint32 days)
{
    return now().dateBySubtractingDays(days);
}

Date Date::dateWithHoursFromNow(quint32 hours)
{
    return now().dateByAddingHours(hours);
}

Date Date::dateWithHoursBeforeNow(quint32 hours)
{
    return now().dateBySubtractingHours(hours);
}

Date Date::dateWithMinutesFromNow(quint32 minutes)
{
    return now().dateByAddingMinutes(minutes);
}

Date Date::dateWithMinutesBeforeNow(quint32 minutes)
{
    return now().dateBySubtractingMinutes(minutes);
}

// The current instant plus 86,400 s, so it keeps a time of day and is not the start of tomorrow.
Date Date::dateTomorrow()
{
    return dateWithDaysFromNow(1);
}

Date Date::dateYesterday()
{
    return dateWithDaysBeforeNow(1);
}

// --- comparisons ---

// True when earlierDate / laterDate would answer the receiver itself.
bool Date::isEarlierThanDate(const Date &date) const
{
    return !(date.m_seconds < m_seconds);
}

// Equal instants pass this test and isEarlierThanDate alike, so neither of them is a strict
// comparison.
bool Date::isLaterThanDate(const Date &date) const
{
    return !(date.m_seconds > m_seconds);
}

// Both instants are split in the device's time zone, so 23:59 and 00:01 two minutes later are
// different days.
bool Date::isEqualToDateIgnoringTime(const Date &date) const
{
    const DateComponents a = fullSetOrZero(*this);
    const DateComponents b = fullSetOrZero(date);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool Date::isSameWeekAsDate(const Date &date) const
{
    if (fullSetOrZero(*this).week != fullSetOrZero(date).week)
        return false;
    // Same week number a year apart is not the same week. 64 bits: |INT32_MIN| must not wrap.
    const qint64 apart = qAbs(qint64(truncatedToInt32(timeIntervalSinceDate(date))));
    return apart < qint64(kWeek);
}

bool Date::isSameYearAsDate(const Date &date) const
{
    return fullSetOrZero(*this).year == fullSetOrZero(date).year;
}

// --- tests against now ---

bool Date::isToday() const
{
    return isEqualToDateIgnoringTime(now());
}

bool Date::isTomorrow() const
{
    return isEqualToDateIgnoringTime(dateTomorrow());
}

bool Date::isYesterday() const
{
    return isEqualToDateIgnoringTime(dateYesterday());
}

bool Date::isThisWeek() const
{
    return isSameWeekAsDate(now());
}

bool Date::isNextWeek() const
{
    return isSameWeekAsDate(Date(now().m_seconds + kWeek));
}

bool Date::isLastWeek() const
{
    return isSameWeekAsDate(Date(now().m_seconds - kWeek));
}

bool Date::isThisYear() const
{
    return isSameYearAsDate(now());
}

bool Date::isNextYear() const
{
    // Widened to 64 bits so that adding 1 to the largest 32-bit year cannot overflow.
    return qint64(year()) == qint64(now().year()) + 1;
}

bool Date::isLastYear() const
{
    return qint64(year()) + 1 == qint64(now().year());
}

bool Date::isPastDate() const
{
    // earlierDate keeps its receiver on a tie, so an instant equal to now also counts as past.
    return now().earlierDate(*this).isEqualToDate(*this);
}

bool Date::isDateToday() const
{
    // Compares the starts of the two local days, whereas isToday compares year, month and day
    // numbers.
    return now().midnightDate().isEqualToDate(midnightDate());
}

bool Date::isDateYesterday() const
{
    return Date(now().m_seconds - kDay).midnightDate().isEqualToDate(midnightDate());
}

Date Date::midnightDate() const
{
    // Should ICU ever fail, the instant is kept rather than invented.
    const auto start = startOfDay(*this);
    return start ? fromUDate(*start) : *this;
}

// --- components ---

qint32 Date::year() const { return fullSetOrZero(*this).year; }
// Each of these getters builds a calendar of its own. Code that needs several fields of one date
// should take them from a single fullSetOrZero call, as dateString does.
qint32 Date::month() const { return fullSetOrZero(*this).month; }
qint32 Date::day() const { return fullSetOrZero(*this).day; }
qint32 Date::hour() const { return fullSetOrZero(*this).hour; }
qint32 Date::minute() const { return fullSetOrZero(*this).minute; }
qint32 Date::seconds() const { return fullSetOrZero(*this).second; }
qint32 Date::week() const { return fullSetOrZero(*this).week; }
// Runs from 1 for Sunday to 7 for Saturday, whichever day the locale starts its week with.
qint32 Date::weekday() const { return fullSetOrZero(*this).weekday; }
// Tells which occurrence of its weekday the day is within the month: the 14th is the second, the
// 15th the third.
qint32 Date::nthWeekday() const { return fullSetOrZero(*this).weekdayOrdinal; }

qint32 Date::nearestHour() const
{
    const auto calendar = deviceCalendar();
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Half an hour is added to the current time and the hour is then cut off: 10:29 gives 10,
    // 10:30 gives 11, and 23:45 wraps to 0.
    calendar->setTime(toUDate(Date(now().m_seconds + kHour / 2)), status);
    const int32_t hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    return U_SUCCESS(status) ? hour : 0;
}

qint32 Date::monthDays() const
{
    const auto calendar = deviceCalendar();
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(*this), status);
    // The limits are those of the receiver's own month, not of the calendar in general, so
    // February 2012 gives 29 - 1 + 1 = 29.
    const int32_t first = calendar->getActualMinimum(UCAL_DATE, status);
    const int32_t last = calendar->getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? last - first + 1 : 0;
}

// --- arithmetic ---

Date Date::dateByAddingDays(quint32 days) const { return Date(m_seconds + fixedOffset(days, kDay)); }
// Like its neighbours, this moves by a fixed number of seconds. Across a clock change the local
// hour therefore shifts, although exactly 86,400 s per day have passed.
Date Date::dateBySubtractingDays(quint32 days) const { return Date(m_seconds - fixedOffset(days, kDay)); }
Date Date::dateByAddingHours(quint32 hours) const { return Date(m_seconds + fixedOffset(hours, kHour)); }
Date Date::dateBySubtractingHours(quint32 hours) const { return Date(m_seconds - fixedOffset(hours, kHour)); }
Date Date::dateByAddingMinutes(quint32 minutes) const { return Date(m_seconds + fixedOffset(minutes, kMinute)); }
Date Date::dateBySubtractingMinutes(quint32 minutes) const { return Date(m_seconds - fixedOffset(minutes, kMinute)); }

Date Date::dateAtStartOfDay() const
{
    // Only the date fields go back: with the week fields too, the last days of December (week 1
    // of the next year) could resolve to the first week of their own year.
    return midnightDate();
}

// Splits the span from date to the receiver into units, negative when the receiver is earlier. The
// order from large to small matters: from 1 January 00:00 to 10 February 03:00 the month takes 1,
// the week 1, the day 2 and the hour 3. Taking hours first would leave nothing for the larger
// units.
DateComponents Date::componentsWithOffsetFromDate(const Date &date) const
{
    DateComponents span;
    const auto calendar = deviceCalendar();
    if (!calendar)
        return span;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    const UDate target = toUDate(*this);
    // fieldDifference moves the calendar on by what it counted, so each unit takes the remainder.
    const auto take = [&](UCalendarDateFields field) {
        const int32_t n = calendar->fieldDifference(target, field, status);
        // The status is shared by all the calls, so after one failure this unit and the ones after
        // it are 0, while those already taken keep their values.
        return U_SUCCESS(status) ? n : 0;
    };
    span.year = take(UCAL_YEAR);
    span.month = take(UCAL_MONTH);
    span.week = take(UCAL_WEEK_OF_YEAR);
    span.day = take(UCAL_DATE);
    span.weekday = take(UCAL_DAY_OF_WEEK);
    span.weekdayOrdinal = take(UCAL_DAY_OF_WEEK_IN_MONTH);
    span.hour = take(UCAL_HOUR_OF_DAY);
    span.minute = take(UCAL_MINUTE);
    span.second = take(UCAL_SECOND);
    return span;
}

// --- differences ---

qint32 Date::minutesAfterDate(const Date &date) const { return unitsBetween(timeIntervalSinceDate(date), kMinute); }
// The Before methods swap the operands of the After ones, so the result is negative when the dates
// stand in the opposite order.
qint32 Date::minutesBeforeDate(const Date &date) const { return unitsBetween(date.timeIntervalSinceDate(*this), kMinute); }
qint32 Date::hoursAfterDate(const Date &date) const { return unitsBetween(timeIntervalSinceDate(date), kHour); }
qint32 Date::hoursBeforeDate(const Date &date) const { return unitsBetween(date.timeIntervalSinceDate(*this), kHour); }
// Counts full spans of 86,400 s, not calendar days: yesterday at 23:00 and today at 22:00 are 0
// days apart.
qint32 Date::daysAfterDate(const Date &date) const { return unitsBetween(timeIntervalSinceDate(date), kDay); }
qint32 Date::daysBeforeDate(const Date &date) const { return unitsBetween(date.timeIntervalSinceDate(*this), kDay); }

// --- formatting ---

std::optional<QString> Date::formattedDateWithFormatString(const QString &formatString) const
{
    // Only a null format gives nullopt. If the formatter cannot be created, the optional holds a
    // null string, so the methods below can dereference it after passing a literal pattern.
    if (formatString.isNull())
        return std::nullopt;
    const auto formatter = patternFormatter(formatString);
    if (formatter)
        setLowercaseAmPm(*formatter);
    return format(formatter.get(), *this);
}

QString Date::formattedDate() const
{
    // The quotes keep "at" as plain text, since an unquoted a is the am/pm field. An English
    // locale gives text such as "Mon, 25 Nov at 3:05pm".
    return *formattedDateWithFormatString(QStringLiteral("EEE, d MMM 'at' h:mma"));
}

QString Date::formattedDateWithoutTime() const
{
    return *formattedDateWithFormatString(QStringLiteral("EEEE, d MMMM"));
}

QString Date::iso8601Formatted() const
{
    // A single Z writes the local offset without a colon, as in "+0300"; the time itself is local
    // too, not converted to UTC.
    return *formattedDateWithFormatString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"));
}

QString Date::formattedTime() const
{
    return formatWithStyles(*this, icu::DateFormat::kNone, icu::DateFormat::kShort, false);
}

QString Date::dateString() const
{
    const DateComponents c = fullSetOrZero(*this);
    // Built from numbers rather than by a formatter, so the digits and separators do not vary with
    // the locale: 5 March 2013 gives "2013-03-05".
    return QString::asprintf("%d-%02d-%02d", c.year, c.month, c.day);
}

QString Date::dateStringEurope() const
{
    const DateComponents c = fullSetOrZero(*this);
    return QString::asprintf("%02d/%02d/%d", c.day, c.month, c.year);
}

QString Date::formattedExactRelativeDate() const
{
    const double d = now().timeIntervalSinceDate(*this);
    // A date in the future makes d negative and ends here as well.
    if (d < 10)
        return QStringLiteral("just now");
    if (d < 60)
        return QStringLiteral("%1 seconds ago").arg(qint32(d));
    // Each unit is rounded from the one before it, already rounded, not from d. So 5,370 s are
    // 89.5 minutes, rounded to 90, then 1.5 hours, rounded to "2 hours ago", although 5,370 /
    // 3,600 is only 1.49.
    const double minutes = std::round(d / 60);
    if (minutes < 60)
        return minutes == 1 ? QStringLiteral("1 minute ago") : QStringLiteral("%1 minutes ago").arg(qint32(minutes));
    const double hours = std::round(minutes / 60);
    if (hours < 24)
        return hours == 1 ? QStringLiteral("1 hour ago") : QStringLiteral("%1 hours ago").arg(qint32(hours));
    const double days = std::round(hours / 24);
    // Measured by elapsed hours, not by calendar days: 24 to 35 rounded hours give "yesterday" and
    // 36 give "2 days ago". From 156 hours the value rounds to 7 and the plain date is shown.
    if (days < 7)
        return days == 1 ? QStringLiteral("yesterday") : QStringLiteral("%1 days ago").arg(qint32(days));
    return *formattedDateWithFormatString(QStringLiteral("dd/MM/yy"));
}

QString Date::relativeFormattedDate() const
{
    return relativePhrase(*this, RelativeKind::Date);
}

QString Date::relativeFormattedDateOnly() const
{
    return relativePhrase(*this, RelativeKind::DateOnly);
}

QString Date::relativeFormattedDateTime() const
{
    return relativePhrase(*this, RelativeKind::DateTime);
}

// Differs from relativeFormattedDateOnly only for days outside the scan, which are written in the
// locale's full date style instead of the short one.
QString Date::relativeLongFormattedDate() const
{
    return relativePhrase(*this, RelativeKind::LongDate);
}
