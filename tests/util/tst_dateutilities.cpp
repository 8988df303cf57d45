/*
 * Checks the Date type with Qt Test by running its parsers, comparisons, calendar fields, offsets
 * and formatters over tables of inputs and expected results. A slot whose name ends in _data fills
 * the table and its partner runs once per row; where one table covers several operations, the row
 * carries the operation's name and the test looks it up in a hash of callables. Tests that depend
 * on the present moment pin Clock first, and cleanup() releases it afterwards. Local times are
 * built from wall-clock fields, so a row keeps its meaning in different zones. Expected texts that
 * depend on the locale are chosen from the environment's language, and their rows are left out
 * when that is neither US English nor Russian.
 */
#include "Clock.h"
#include "DateUtilities.h"

#include "TestEnvironment.h"

#include <QTimeZone>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

// Registering the type lets it be a column in a test table, where cells are stored and fetched by
// meta-type.
Q_DECLARE_METATYPE(Date)
Q_DECLARE_METATYPE(DateComponents)

// Expected instants are built with Qt's own time-zone code, apart from ICU, so the same rows hold
// under every TZ the test is registered with.
namespace {

// The fields are read as wall-clock time in the device zone, so the same call gives a different
// instant under another TZ but the same calendar day and hour.
Date local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime));
}

// Serves where a QDateTime is wanted rather than a Date: to pin the clock, and in columns where an
// invalid value can stand for no result.
QDateTime localDT(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// Fixes an absolute instant, for input that carries its own zone and so must not depend on the
// device's.
QDateTime utcDT(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Other means the expected wording is not known here, so rows that need month names, weekday names
// or locale formats are not added.
enum class Language { English, Russian, Other };

// The device locale as the product reads it: ICU's default, taken from the environment.
Language deviceLanguage()
{
    // Follows the POSIX order of precedence, where LC_ALL overrides LC_MESSAGES and that overrides
    // LANG. With only LANG=ru_RU.UTF-8 set, the first two passes find nothing and the third gives
    // Russian.
    QString name;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An unset variable reads as an empty string, so a variable that is set but empty is
        // passed over in the same way.
        name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            break;
    }
    // The region matters for English: the expected dates and times use US order and a 12-hour
    // clock, so en_GB must fall through to Other.
    if (name.startsWith("en_US"_L1))
        return Language::English;
    // For Russian the language alone is enough, so both ru and ru_RU.UTF-8 match.
    if (name.startsWith("ru"_L1))
        return Language::Russian;
    return Language::Other;
}

// Guards the rows whose expected text depends on the locale. Call it before relying on pick(),
// which cannot report an unknown language.
bool knownLanguage()
{
    return deviceLanguage() != Language::Other;
}

// Anything but Russian gets the English text, Language::Other included, so the result means
// something only when knownLanguage() holds.
QString pick(const QString &english, const QString &russian)
{
    return deviceLanguage() == Language::Russian ? russian : english;
}

// Same fallback as for text. The week number chosen with it is dropped again when the language is
// unknown.
int pick(int english, int russian)
{
    return deviceLanguage() == Language::Russian ? russian : english;
}

// The local day on which clocks first went forward (a 23-hour day) after 2005, if the zone has one.
std::optional<QDate> firstShortDay()
{
    // Steps through the zone's transitions from 2005 on and measures the local day that holds each
    // one, instead of trusting a daylight-saving flag.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QDateTime from(QDate(2005, 1, 1), QTime(0, 0), Qt::UTC);
    // The bound ends the search in zones whose rules go on for ever. At two changes a year, 40
    // steps cover about twenty years.
    for (int i = 0; i < 40; ++i) {
        const QTimeZone::OffsetData next = zone.nextTransition(from);
        // An invalid transition means the zone has no further changes, as in UTC, and the callers
        // then skip or use a fixed date.
        if (!next.atUtc.isValid())
            return std::nullopt;
        const QDate day = next.atUtc.toLocalTime().date();
        // startOfDay() gives the first moment that exists on a day, so this holds even where the
        // clocks jump at midnight. The distance is real elapsed time: 82,800 s for a short day,
        // 86,400 s for a usual one and 90,000 s when an hour repeats.
        if (day.startOfDay().secsTo(day.addDays(1).startOfDay()) == 23 * 3600)
            return day;
        // The search looks strictly after the given moment, so passing the transition itself moves
        // on to the next one.
        from = next.atUtc;
    }
    return std::nullopt;
}

// The local moment of the first fall-back change after 2005, if the zone has one.
std::optional<QDateTime> firstFallBack()
{
    // Walks the transitions as firstShortDay() does, but compares UTC offsets, since here the
    // moment of the change is wanted and not the length of the day.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QDateTime from(QDate(2005, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 40; ++i) {
        const QTimeZone::OffsetData next = zone.nextTransition(from);
        if (!next.atUtc.isValid())
            return std::nullopt;
        // The offset one second earlier is the one in force before the change. Going from 7200 to
        // 3600 is a fall back; a rise, or a transition that leaves the offset alone, is passed
        // over.
        if (zone.offsetFromUtc(next.atUtc) < zone.offsetFromUtc(next.atUtc.addSecs(-1)))
            return next.atUtc.toLocalTime();
        from = next.atUtc;
    }
    return std::nullopt;
}

} // namespace

// QCOMPARE picks up these overloads to print values when a comparison fails. The returned buffer
// is allocated with new[] and Qt Test frees it, so a string literal must never be returned.
char *toString(const Date &date)
{
    // Milliseconds are printed so that two dates within the same second do not look alike in a
    // failure message.
    return QTest::toString(date.toDateTime().toString(Qt::ISODateWithMs));
}

char *toString(const std::optional<Date> &date)
{
    // Both branches hand over a fresh heap buffer, which is why the fixed word goes through
    // qstrdup.
    return date ? toString(*date) : qstrdup("none");
}

// Prints all nine fields in one line, so a failed comparison shows at once which of them differs.
char *toString(const DateComponents &c)
{
    return qstrdup(QString::asprintf("y %d M %d d %d H %d m %d s %d w %d wd %d nth %d", c.year, c.month, c.day, c.hour,
                                     c.minute, c.second, c.week, c.weekday, c.weekdayOrdinal)
                       .toUtf8()
                       .constData());
}

// Qt Test runs the private slots in the order of their declaration. For a slot with a _data
// partner it runs the partner first, then the slot once per row, with cleanup() after every run.
class TestDateUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void parsers_data();
    void parsers();
    void badInputGivesNone_data();
    void badInputGivesNone();

    void comparisons_data();
    void comparisons();
    void sameWeek_data();
    void sameWeek();
    void sameWeekAcrossFallBack();
    void sameWeekNumberCenturyApart();

    void testsAgainstNow_data();
    void testsAgainstNow();
    void yesterdayAfterShortDay();
    void fixedOffsets_data();
    void fixedOffsets();

    void components_data();
    void components();
    void nearestHour_data();
    void nearestHour();
    void componentsWithOffsetFromDate_data();
    void componentsWithOffsetFromDate();
    void differences_data();
    void differences();

    void formattedDateWithFormatString_data();
    void formattedDateWithFormatString();
    void formatting_data();
    void formatting();
    void exactRelativeDate_data();
    void exactRelativeDate();
    void relativeDayScan_data();
    void relativeDayScan();
};

// Runs after failed rows too, where a failing QCOMPARE has already returned from the test
// function. Without it a pinned time would leak into the next test.
void TestDateUtilities::cleanup()
{
    Clock::resetNow();
}

// --- parsers ---

enum class Parser { Date, DateTime, LongDateTime, ISO8601, RSS, AltRSS };
// Needed for the enum to be a table column, so that rows can name the parser they are meant for.
Q_DECLARE_METATYPE(Parser)

static std::optional<Date> runParser(Parser parser, const QString &text)
{
    // Has no default branch, so the compiler can warn when an enumerator is added without a case.
    switch (parser) {
    case Parser::Date: return Date::dateWithDateString(text);
    case Parser::DateTime: return Date::dateWithDateTimeString(text);
    case Parser::LongDateTime: return Date::dateWithLongDateTimeString(text);
    case Parser::ISO8601: return Date::dateWithISO8601String(text);
    case Parser::RSS: return Date::dateWithRSSDateString(text);
    case Parser::AltRSS: return Date::dateWithAltRSSDateString(text);
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

void TestDateUtilities::parsers_data()
{
    QTest::addColumn<Parser>("parser");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: none

    // A default-constructed QDateTime is invalid, and parsers() turns it into an empty optional.
    const QDateTime none;
    QTest::newRow("date: start of the day in the device zone") << Parser::Date << u"2013-11-25"_s << localDT(2013, 11, 25);
    QTest::newRow("date: no string") << Parser::Date << QString() << none;
    QTest::newRow("date: empty") << Parser::Date << u""_s << none;
    QTest::newRow("date: other order") << Parser::Date << u"25.11.2013"_s << none;
    // Lenient parsing would carry the two extra days over into March; the parser has to refuse the
    // text instead.
    QTest::newRow("date: no such day") << Parser::Date << u"2013-02-30"_s << none;
    // The beginning is a valid date, so this row shows that the whole text has to match and not
    // just a prefix.
    QTest::newRow("date: text after the date") << Parser::Date << u"2013-11-25 10:00"_s << none;
    QTest::newRow("date: words") << Parser::Date << u"yesterday"_s << none;

    QTest::newRow("date-time") << Parser::DateTime << u"2013-11-25 10:20:30"_s << localDT(2013, 11, 25, 10, 20, 30);
    QTest::newRow("date-time: no time") << Parser::DateTime << u"2013-11-25"_s << none;
    // Must not roll over to midnight of the 26th.
    QTest::newRow("date-time: hour 24") << Parser::DateTime << u"2013-11-25 24:00:00"_s << none;

    QTest::newRow("iso: Z becomes GMT") << Parser::ISO8601 << u"2013-11-25T10:00:00Z"_s << utcDT(2013, 11, 25, 10);
    // A blank stands where the sign of the offset would be, and the text still has to read as
    // offset zero.
    QTest::newRow("iso: blank 00:00 becomes GMT") << Parser::ISO8601 << u"2013-11-25T10:00:00 00:00"_s
                                                  << utcDT(2013, 11, 25, 10);
    // Ten o'clock three hours ahead of UTC is 07:00 UTC. The next row expects the same instant
    // without the colon in the offset.
    QTest::newRow("iso: +03:00 as it is") << Parser::ISO8601 << u"2013-11-25T10:00:00+03:00"_s << utcDT(2013, 11, 25, 7);
    QTest::newRow("iso: +0300 as it is") << Parser::ISO8601 << u"2013-11-25T10:00:00+0300"_s << utcDT(2013, 11, 25, 7);
    // A zone behind UTC adds to the hour: 10:00 at -05:00 is 15:00 UTC.
    QTest::newRow("iso: -05:00 as it is") << Parser::ISO8601 << u"2013-11-25T10:00:00-05:00"_s << utcDT(2013, 11, 25, 15);
    QTest::newRow("iso: +00:00 as it is") << Parser::ISO8601 << u"2013-11-25T10:00:00+00:00"_s << utcDT(2013, 11, 25, 10);
    QTest::newRow("iso: GMT") << Parser::ISO8601 << u"2013-11-25T10:00:00GMT"_s << utcDT(2013, 11, 25, 10);
    // Without a zone the instant is unknown, and the parser gives nothing rather than assume the
    // device zone. The plain date-time parser, in contrast, does read its text as local time.
    QTest::newRow("iso: no zone") << Parser::ISO8601 << u"2013-11-25T10:00:00"_s << none;
    QTest::newRow("iso: date only") << Parser::ISO8601 << u"2013-11-25"_s << none;
    QTest::newRow("iso: Z only") << Parser::ISO8601 << u"Z"_s << none;
    QTest::newRow("iso: blank 00:00 only") << Parser::ISO8601 << u" 00:00"_s << none;
    // Once a single Z has been taken as the zone, the other is left over, and the text no longer
    // fits the format.
    QTest::newRow("iso: one replacement only") << Parser::ISO8601 << u"2013-11-25T10:00:00ZZ"_s << none;
    QTest::newRow("iso: no string") << Parser::ISO8601 << QString() << none;
    // The rows for missing text stand before the language check because they need no month or
    // weekday names.
    QTest::newRow("rss: no string") << Parser::RSS << QString() << none;
    QTest::newRow("alt rss: no string") << Parser::AltRSS << QString() << none;

    if (!knownLanguage())
        return;
    // Month and weekday names are read in the device's locale.
    const QString nov = pick(u"Nov"_s, u"нояб."_s);
    // 25 November 2013 was a Monday, so the weekday agrees with the date and cannot be the reason
    // for a failure.
    const QString mon = pick(u"Mon"_s, u"пн"_s);
    QTest::newRow("long date-time") << Parser::LongDateTime << u"25 "_s + nov + u" 2013 10:20:30"_s
                                    << localDT(2013, 11, 25, 10, 20, 30);
    // This format wants the month by name, so a number in its place must be refused.
    QTest::newRow("long date-time: month number") << Parser::LongDateTime << u"25 11 2013 10:20:30"_s << none;
    QTest::newRow("rss: Z") << Parser::RSS << mon + u", 25 "_s + nov + u" 2013 10:00:00 Z"_s << utcDT(2013, 11, 25, 10);
    QTest::newRow("rss: offset") << Parser::RSS << mon + u", 25 "_s + nov + u" 2013 10:00:00 +0300"_s
                                 << utcDT(2013, 11, 25, 7);
    QTest::newRow("rss: GMT") << Parser::RSS << mon + u", 25 "_s + nov + u" 2013 10:00:00 GMT"_s << utcDT(2013, 11, 25, 10);
    // Here the weekday is required. The same text without it is what the alternative RSS parser
    // accepts a few rows below.
    QTest::newRow("rss: no weekday") << Parser::RSS << u"25 "_s + nov + u" 2013 10:00:00 Z"_s << none;
    // The arguments of pick() are swapped on purpose: an English device is given Russian names and
    // a Russian device English ones.
    QTest::newRow("rss: names of the other language")
        << Parser::RSS << pick(u"пн, 25 нояб. 2013 10:00:00 Z"_s, u"Mon, 25 Nov 2013 10:00:00 Z"_s) << none;
    QTest::newRow("alt rss: Z") << Parser::AltRSS << u"25 "_s + nov + u" 2013 10:00:00 Z"_s << utcDT(2013, 11, 25, 10);
    // Also covers a day of one digit. 10:00 at -0500 is 15:00 UTC on the same day.
    QTest::newRow("alt rss: offset") << Parser::AltRSS << u"5 "_s + nov + u" 2013 10:00:00 -0500"_s
                                     << utcDT(2013, 11, 5, 15);
}

void TestDateUtilities::parsers()
{
    QFETCH(Parser, parser);
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    const std::optional<Date> parsed = runParser(parser, text);
    // Both sides are optionals, so one comparison covers a wrong instant, an unexpected result and
    // a missing one.
    QCOMPARE(parsed, expected.isValid() ? std::optional<Date>(Date::fromDateTime(expected)) : std::nullopt);
}

// None of these texts is a valid date in any of the six formats. Each row goes through all the
// parsers, so a new row must be invalid for every one of them.
void TestDateUtilities::badInputGivesNone_data()
{
    QTest::addColumn<QString>("text");

    // Half of a surrogate pair is not valid UTF-16 and has no code point of its own.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800));
    QTest::newRow("surrogate inside a date") << u"2013-11-"_s + QChar(0xDC00) + u"25"_s;
    // The part before the NUL is a valid date, so code that treats the text as a C string would
    // wrongly return 25 November.
    QTest::newRow("embedded NUL") << u"2013-11-25"_s + QChar(0) + u"T10:00:00Z"_s;
    // Far more digits than any integer type holds, so a number field has to cope with overflow.
    QTest::newRow("long run of digits") << QString(100000, u'9');
    // Z is the letter the ISO parser replaces; a long run of it tests that step on large input.
    QTest::newRow("long run of Z") << QString(10000, u'Z');
    QTest::newRow("out of range fields") << u"9999999999-99-99 99:99:99"_s;
    // Only the last character is wrong, so a parser that ignores trailing whitespace would let it
    // through.
    QTest::newRow("trailing newline") << u"2013-11-25\n"_s;
    // Has the outline of an RSS date, with characters that take two UTF-16 units each where the
    // names belong.
    QTest::newRow("emoji") << u"\U0001F600, 25 \U0001F600 2013 10:00:00 Z"_s;
    QTest::newRow("signs only") << u"-- ::+"_s;
    // A quote opens literal text in a date pattern, so this one matters most when the text is used
    // as a pattern below: the literal is never closed.
    QTest::newRow("quote") << u"'"_s;
}

void TestDateUtilities::badInputGivesNone()
{
    QFETCH(QString, text);

    // A failing QCOMPARE returns at once, so a message for a row stands for the first parser in
    // this order that accepted the text.
    for (Parser parser : {Parser::Date, Parser::DateTime, Parser::LongDateTime, Parser::ISO8601, Parser::RSS, Parser::AltRSS})
        QCOMPARE(runParser(parser, text), std::optional<Date>());
    // The same text as a pattern must not bring the formatter down either.
    (void)Date::dateWithString(u"2013"_s, text);
    (void)local(2014, 3, 5).formattedDateWithFormatString(text);
}

// --- comparisons ---

void TestDateUtilities::comparisons_data()
{
    QTest::addColumn<Date>("a");
    QTest::addColumn<Date>("b");
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<bool>("later");
    QTest::addColumn<bool>("sameDay");
    QTest::addColumn<bool>("sameYear");

    const Date noon = local(2014, 3, 5, 12);
    // Equal instants count as both earlier and later, so the two tests are inclusive. Code that
    // needs a strict order cannot rely on either of them alone.
    QTest::newRow("equal instants") << noon << noon << true << true << true << true;
    QTest::newRow("a millisecond before") << local(2014, 3, 5, 11, 59, 59, 999) << noon << true << false << true << true;
    QTest::newRow("a millisecond after") << local(2014, 3, 5, 12, 0, 0, 1) << noon << false << true << true << true;
    QTest::newRow("first and last second of a day") << local(2014, 3, 5) << local(2014, 3, 5, 23, 59, 59) << true << false
                                                    << true << true;
    // Nearly 24 hours apart yet the same day, while the next row is one second apart and not: the
    // calendar day decides, not the distance.
    QTest::newRow("across midnight") << local(2014, 3, 5, 23, 59, 59) << local(2014, 3, 6) << true << false << false << true;
    // Month and day agree and only the year differs, so a test that forgot the year would fail
    // here.
    QTest::newRow("same date a year apart") << local(2014, 3, 5) << local(2013, 3, 5) << false << true << false << false;
    QTest::newRow("across new year") << local(2013, 12, 31, 23, 59, 59) << local(2014, 1, 1) << true << false << false
                                     << false;
}

void TestDateUtilities::comparisons()
{
    QFETCH(Date, a);
    QFETCH(Date, b);
    QFETCH(bool, earlier);
    QFETCH(bool, later);
    QFETCH(bool, sameDay);
    QFETCH(bool, sameYear);

    QCOMPARE(a.isEarlierThanDate(b), earlier);
    QCOMPARE(a.isLaterThanDate(b), later);
    QCOMPARE(a.isEqualToDateIgnoringTime(b), sameDay);
    // The same-day test has to be symmetric, so it is asked from both sides.
    QCOMPARE(b.isEqualToDateIgnoringTime(a), sameDay);
    QCOMPARE(a.isSameYearAsDate(b), sameYear);
}

void TestDateUtilities::sameWeek_data()
{
    QTest::addColumn<Date>("a");
    QTest::addColumn<Date>("b");
    QTest::addColumn<bool>("sameNumber"); // the premise of the row
    QTest::addColumn<bool>("expected");

    QTest::newRow("Wednesday and Thursday") << local(2014, 3, 5, 10) << local(2014, 3, 6, 9) << true << true;
    // Adding seven days adds 604,800 s, which lands in the following week and so has another week
    // number.
    QTest::newRow("exactly a week apart") << local(2014, 3, 5, 10) << local(2014, 3, 5, 10).dateByAddingDays(7) << false
                                          << false;
    // The two Wednesdays are 364 days apart and both fall in week 24, so equal week numbers are
    // not enough.
    QTest::newRow("same number a year apart") << local(2013, 6, 12, 12) << local(2014, 6, 11, 12) << true << false;
    // Both days belong to week 1 of 2015, so a difference in the calendar year must not separate
    // them.
    QTest::newRow("end of one year, start of the next") << local(2014, 12, 31, 12) << local(2015, 1, 1, 12) << true
                                                        << true;
}

void TestDateUtilities::sameWeek()
{
    QFETCH(Date, a);
    QFETCH(Date, b);
    QFETCH(bool, sameNumber);
    QFETCH(bool, expected);

    // Checks the premise first. If the locale gave the two dates other week numbers than the row
    // assumes, the result below would not test what the row is meant to test.
    QCOMPARE(a.week() == b.week(), sameNumber);
    QCOMPARE(a.isSameWeekAsDate(b), expected);
    QCOMPARE(b.isSameWeekAsDate(a), expected);
}

// When clocks fall back, 604,800 s after the first day of a week at 00:30 is still that week.
void TestDateUtilities::sameWeekAcrossFallBack()
{
    // Works from the zone's own rules, because the date of the change differs from zone to zone.
    const std::optional<QDateTime> change = firstFallBack();
    if (!change)
        QSKIP("the device time zone has no daylight-saving time");

    bool found = false;
    // Searches back from the day of the change for the first day of its week, since the locale
    // decides which weekday that is. Seven steps try every weekday.
    for (int back = 0; back < 7 && !found; ++back) {
        const QDate day = change->date().addDays(-back);
        const Date start = Date::fromDateTime(QDateTime(day, QTime(0, 30), Qt::LocalTime));
        // Seven times 86,400 s across a 25-hour day falls an hour short on the wall clock: from
        // Monday 00:30 it reaches Sunday 23:30, not the next Monday.
        const Date weekLater = start.dateByAddingDays(7);
        // From any other weekday, the time reached lies beyond the end of the week, so only the
        // first day of the week passes this check.
        if (start.week() != weekLater.week())
            continue;
        found = true;
        QCOMPARE(weekLater.timeIntervalSinceDate(start), 604800.0);
        // The week numbers are equal, yet a distance of exactly 604,800 s no longer counts as the
        // same week. One second less does, as the next check shows, so the limit is exclusive.
        QVERIFY(!start.isSameWeekAsDate(weekLater));
        QVERIFY(start.isSameWeekAsDate(Date::dateWithTimeIntervalSinceReferenceDate(
            weekLater.timeIntervalSinceReferenceDate() - 1)));
    }
    // Without this the test would pass with nothing checked if no day met the condition.
    QVERIFY(found);
}

// 100 years is more seconds than 32 bits hold; the distance must not wrap into "less than a week".
void TestDateUtilities::sameWeekNumberCenturyApart()
{
    // A century is about 3.16 billion seconds, above the signed 32-bit limit of 2,147,483,647.
    const Date recent = local(2014, 6, 11, 12);
    // Week numbers depend on the locale, so the day of 1914 that shares the number is searched for
    // and not written down.
    for (int day = 1; day <= 30; ++day) {
        const Date old = local(1914, 6, day, 12);
        if (old.week() != recent.week())
            continue;
        QVERIFY(!recent.isSameWeekAsDate(old));
        QVERIFY(!old.isSameWeekAsDate(recent));
        // One matching day is enough. Falling out of the loop means the premise failed, and that
        // is reported as a failure instead of a silent pass.
        return;
    }
    QFAIL("no day of June 1914 has the week number of 11 June 2014");
}

// --- tests against now ---

void TestDateUtilities::testsAgainstNow_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<Date>("receiver");
    QTest::addColumn<bool>("expected");

    // Now is Wednesday 5 March 2014, 12:00.
    const Date now = local(2014, 3, 5, 12);
    // The second argument is the key that testsAgainstNow() looks up, so it must match an entry of
    // the hash there exactly.
    const auto row = [](const char *name, const QString &test, const Date &receiver, bool expected) {
        QTest::newRow(name) << test << receiver << expected;
    };
    row("isToday: first second", u"isToday"_s, local(2014, 3, 5), true);
    row("isToday: last second", u"isToday"_s, local(2014, 3, 5, 23, 59, 59), true);
    row("isToday: day before", u"isToday"_s, local(2014, 3, 4, 23, 59, 59), false);
    row("isTomorrow", u"isTomorrow"_s, local(2014, 3, 6), true);
    row("isTomorrow: today", u"isTomorrow"_s, local(2014, 3, 5, 23), false);
    row("isTomorrow: day after", u"isTomorrow"_s, local(2014, 3, 7), false);
    row("isYesterday", u"isYesterday"_s, local(2014, 3, 4, 23, 59, 59), true);
    row("isYesterday: today", u"isYesterday"_s, local(2014, 3, 5), false);
    row("isThisWeek", u"isThisWeek"_s, local(2014, 3, 6), true);
    // In US zones the clocks went forward on 9 March 2014, so this noon is only 167 hours after
    // now. The distance alone would still allow the same week; the week number does not.
    row("isThisWeek: a week on", u"isThisWeek"_s, local(2014, 3, 12, 12), false);
    if (knownLanguage()) // en_US weeks start on Sunday, Russian ones on Monday
        row("isThisWeek: Sunday after", u"isThisWeek"_s, local(2014, 3, 9, 12), deviceLanguage() == Language::Russian);
    row("isNextWeek", u"isNextWeek"_s, local(2014, 3, 12, 12), true);
    row("isNextWeek: this week", u"isNextWeek"_s, local(2014, 3, 6), false);
    // Exactly two weeks ahead, so the test must match the one following week and not just any
    // later one.
    row("isNextWeek: in two weeks", u"isNextWeek"_s, local(2014, 3, 19), false);
    row("isLastWeek", u"isLastWeek"_s, local(2014, 2, 26), true);
    row("isLastWeek: this week", u"isLastWeek"_s, local(2014, 3, 5), false);
    row("isThisYear", u"isThisYear"_s, local(2014, 12, 31), true);
    row("isThisYear: last year", u"isThisYear"_s, local(2013, 12, 31), false);
    row("isNextYear", u"isNextYear"_s, local(2015, 1, 1), true);
    row("isNextYear: this year", u"isNextYear"_s, local(2014, 6, 1), false);
    row("isNextYear: in two years", u"isNextYear"_s, local(2016, 1, 1), false);
    row("isLastYear", u"isLastYear"_s, local(2013, 1, 1), true);
    row("isLastYear: two years back", u"isLastYear"_s, local(2012, 12, 31), false);
    // The present instant already counts as past, in line with the inclusive isEarlierThanDate();
    // one millisecond ahead no longer does.
    row("isPastDate: now itself", u"isPastDate"_s, now, true);
    row("isPastDate: a millisecond ago", u"isPastDate"_s, local(2014, 3, 5, 11, 59, 59, 999), true);
    row("isPastDate: a millisecond ahead", u"isPastDate"_s, local(2014, 3, 5, 12, 0, 0, 1), false);
    row("isDateToday", u"isDateToday"_s, local(2014, 3, 5, 23, 59, 59), true);
    row("isDateToday: yesterday", u"isDateToday"_s, local(2014, 3, 4, 12), false);
    row("isDateYesterday: first second", u"isDateYesterday"_s, local(2014, 3, 4), true);
    row("isDateYesterday: last second", u"isDateYesterday"_s, local(2014, 3, 4, 23, 59, 59), true);
    row("isDateYesterday: today", u"isDateYesterday"_s, local(2014, 3, 5), false);
    // Marks the far end of yesterday, so that not every earlier day is accepted.
    row("isDateYesterday: two days back", u"isDateYesterday"_s, local(2014, 3, 3, 12), false);
}

void TestDateUtilities::testsAgainstNow()
{
    QFETCH(QString, test);
    QFETCH(Date, receiver);
    QFETCH(bool, expected);

    static const QHash<QString, bool (Date::*)() const> tests = {
        {u"isToday"_s, &Date::isToday},         {u"isTomorrow"_s, &Date::isTomorrow},
        {u"isYesterday"_s, &Date::isYesterday}, {u"isThisWeek"_s, &Date::isThisWeek},
        {u"isNextWeek"_s, &Date::isNextWeek},   {u"isLastWeek"_s, &Date::isLastWeek},
        {u"isThisYear"_s, &Date::isThisYear},   {u"isNextYear"_s, &Date::isNextYear},
        {u"isLastYear"_s, &Date::isLastYear},   {u"isPastDate"_s, &Date::isPastDate},
        {u"isDateToday"_s, &Date::isDateToday}, {u"isDateYesterday"_s, &Date::isDateYesterday},
    };
    // A misspelt name would otherwise give a null member pointer, and calling through that is
    // undefined behaviour.
    QVERIFY(tests.contains(test));
    // Has to be the same moment as in the comment of the data function, and has to be set before
    // the call, because the tested methods read the clock themselves.
    Clock::setNow(localDT(2014, 3, 5, 12));
    QCOMPARE((receiver.*tests.value(test))(), expected);
}

// In the first hour after a 23-hour day, 86,400 s back lies two calendar days back.
void TestDateUtilities::yesterdayAfterShortDay()
{
    const std::optional<QDate> shortDay = firstShortDay();
    if (!shortDay)
        QSKIP("the device time zone has no daylight-saving time");
    const QDate before = shortDay->addDays(-1);
    // At 00:30, half an hour of this day and the 23 hours of the short day make 23.5 hours. A step
    // of 24 hours back therefore reaches 23:30 on the day before the short day.
    Clock::setNow(QDateTime(shortDay->addDays(1), QTime(0, 30), Qt::LocalTime));

    QCOMPARE(Date::dateYesterday().day(), before.day());
    QCOMPARE(Date::dateYesterday().hour(), 23);

    // Noon on both candidates keeps clear of day boundaries and of the hour that was skipped.
    const Date onShortDay = Date::fromDateTime(QDateTime(*shortDay, QTime(12, 0), Qt::LocalTime));
    const Date dayBefore = Date::fromDateTime(QDateTime(before, QTime(12, 0), Qt::LocalTime));
    // These tests follow the 86,400 s step of dateYesterday(), so they name the day before the
    // short one, and the short day itself is not yesterday for them.
    QVERIFY(dayBefore.isYesterday());
    QVERIFY(dayBefore.isDateYesterday());
    QVERIFY(!onShortDay.isYesterday());
    QVERIFY(!onShortDay.isDateYesterday());
    // The day scan counts calendar days, so there the short day is yesterday.
    QCOMPARE(onShortDay.relativeFormattedDateOnly(), u"Yesterday"_s);
}

void TestDateUtilities::fixedOffsets_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<double>("offset");

    const auto row = [](const char *operation, quint32 count, double offset) {
        // The count is part of the row name, so that several rows for one operation can be told
        // apart in the output.
        QTest::newRow(qPrintable(QString::fromLatin1(operation) + u' ' + QString::number(count)))
            << QString::fromLatin1(operation) << count << offset;
    };
    row("dateWithDaysFromNow", 1, 86400);
    row("dateWithDaysBeforeNow", 1, -86400);
    row("dateWithHoursFromNow", 5, 5 * 3600);
    row("dateWithHoursBeforeNow", 5, -5 * 3600);
    row("dateWithMinutesFromNow", 7, 7 * 60);
    row("dateWithMinutesBeforeNow", 7, -7 * 60);
    // The count is not used for tomorrow and yesterday; zero only fills the column.
    row("dateTomorrow", 0, 86400);
    row("dateYesterday", 0, -86400);
    row("dateByAddingDays", 0, 0);
    // 49,710 days are 4,294,944,000 s, just under the unsigned 32-bit limit of 4,294,967,295; one
    // day more would pass it.
    row("dateByAddingDays", 1, 86400);
    // The largest counts whose offset still fits in 32 unsigned bits.
    row("dateByAddingDays", 49710, 4294944000.0);
    // The product has to be widened before it is negated, since a negated unsigned 32-bit value
    // would come out positive.
    row("dateBySubtractingDays", 49710, -4294944000.0);
    row("dateByAddingHours", 1193046, 4294965600.0);
    row("dateBySubtractingHours", 1193046, -4294965600.0);
    // 71,582,788 minutes are 4,294,967,280 s, only 15 s below the limit.
    row("dateByAddingMinutes", 71582788, 4294967280.0);
    row("dateBySubtractingMinutes", 71582788, -4294967280.0);
    row("dateWithDaysFromNow", 49710, 4294944000.0);
}

void TestDateUtilities::fixedOffsets()
{
    QFETCH(QString, operation);
    QFETCH(quint32, count);
    QFETCH(double, offset);

    // Noon before clocks go forward where the zone has daylight-saving time: a day stays 86,400 s.
    const std::optional<QDate> shortDay = firstShortDay();
    // From noon on the day before a short day, the next 24 hours cross the change. A method that
    // added a calendar day instead of 86,400 s would give a different offset and fail.
    const QDateTime nowDT(shortDay ? shortDay->addDays(-1) : QDate(2014, 3, 5), QTime(12, 0), Qt::LocalTime);
    Clock::setNow(nowDT);
    const Date now = Date::fromDateTime(nowDT);

    // std::function gives static methods and lambdas one signature. The lambdas start from
    // Date::now(), which returns the pinned moment.
    static const QHash<QString, std::function<Date(quint32)>> operations = {
        {u"dateWithDaysFromNow"_s, &Date::dateWithDaysFromNow},
        {u"dateWithDaysBeforeNow"_s, &Date::dateWithDaysBeforeNow},
        {u"dateWithHoursFromNow"_s, &Date::dateWithHoursFromNow},
        {u"dateWithHoursBeforeNow"_s, &Date::dateWithHoursBeforeNow},
        {u"dateWithMinutesFromNow"_s, &Date::dateWithMinutesFromNow},
        {u"dateWithMinutesBeforeNow"_s, &Date::dateWithMinutesBeforeNow},
        {u"dateTomorrow"_s, [](quint32) { return Date::dateTomorrow(); }},
        {u"dateYesterday"_s, [](quint32) { return Date::dateYesterday(); }},
        {u"dateByAddingDays"_s, [](quint32 n) { return Date::now().dateByAddingDays(n); }},
        {u"dateBySubtractingDays"_s, [](quint32 n) { return Date::now().dateBySubtractingDays(n); }},
        {u"dateByAddingHours"_s, [](quint32 n) { return Date::now().dateByAddingHours(n); }},
        {u"dateBySubtractingHours"_s, [](quint32 n) { return Date::now().dateBySubtractingHours(n); }},
        {u"dateByAddingMinutes"_s, [](quint32 n) { return Date::now().dateByAddingMinutes(n); }},
        {u"dateBySubtractingMinutes"_s, [](quint32 n) { return Date::now().dateBySubtractingMinutes(n); }},
    };
    QVERIFY(operations.contains(operation));
    const Date result = operations.value(operation)(count);
    // QCOMPARE allows doubles a relative difference of about one part in 10^12, far below a second
    // even at the largest offsets here.
    QCOMPARE(result.timeIntervalSinceDate(now), offset);
    if (shortDay && operation == u"dateTomorrow"_s)
        QCOMPARE(result.hour(), 13); // the wall clock moved on by an hour
}

// --- components ---

void TestDateUtilities::components_data()
{
    QTest::addColumn<Date>("receiver");
    QTest::addColumn<DateComponents>("expected"); // week 0: not known for this locale
    QTest::addColumn<int>("monthDays");

    const bool weekKnown = knownLanguage();
    // Takes the week after the time of day, in the order of the fields of DateComponents. The
    // span() helper further down uses another order, so rows cannot be moved between the two
    // tables unchanged.
    const auto c = [weekKnown](int y, int M, int d, int H, int m, int s, int week, int weekday, int nth) {
        return DateComponents{y, M, d, H, m, s, weekKnown ? week : 0, weekday, nth};
    };
    // Weekdays count from Sunday as 1, so Wednesday is 4. The last field says which one of the
    // month it is: the 5th is the first Wednesday.
    QTest::newRow("Wednesday 5 March 2014") << local(2014, 3, 5, 10, 7, 9) << c(2014, 3, 5, 10, 7, 9, 10, 4, 1) << 31;
    // Day 29 gives (29 - 1) / 7 + 1 = 5, the fifth Saturday.
    QTest::newRow("fifth Saturday") << local(2014, 3, 29, 23, 59, 59) << c(2014, 3, 29, 23, 59, 59, 13, 7, 5) << 31;
    // In en_US this Sunday opens week 11; in Russian it still closes week 10. The weekday number
    // stays 1 in both.
    QTest::newRow("Sunday: first weekday of the locale")
        << local(2014, 3, 9) << c(2014, 3, 9, 0, 0, 0, pick(11, 10), 1, 2) << 31;
    QTest::newRow("leap February") << local(2012, 2, 15, 8) << c(2012, 2, 15, 8, 0, 0, 7, 4, 3) << 29;
    QTest::newRow("last day of leap February") << local(2012, 2, 29, 23, 59, 59) << c(2012, 2, 29, 23, 59, 59, 9, 4, 5)
                                               << 29;
    QTest::newRow("plain February") << local(2013, 2, 1) << c(2013, 2, 1, 0, 0, 0, 5, 6, 1) << 28;
    // The week belongs to 2015 while the year field stays 2014, so year and week together do not
    // name a week.
    QTest::newRow("31 December in week 1") << local(2014, 12, 31, 12) << c(2014, 12, 31, 12, 0, 0, 1, 4, 5) << 31;
    QTest::newRow("April") << local(2014, 4, 30, 12) << c(2014, 4, 30, 12, 0, 0, 18, 4, 5) << 30;
}

void TestDateUtilities::components()
{
    QFETCH(Date, receiver);
    QFETCH(DateComponents, expected);
    QFETCH(int, monthDays);

    // Braced without field names, so the calls must follow the order in which DateComponents
    // declares its fields.
    DateComponents actual{receiver.year(), receiver.month(),  receiver.day(),     receiver.hour(),      receiver.minute(),
                          receiver.seconds(), receiver.week(), receiver.weekday(), receiver.nthWeekday()};
    // Blanks the number on the actual side too, so that the other eight fields are still compared
    // in an unknown locale.
    if (expected.week == 0)
        actual.week = 0;
    QCOMPARE(actual, expected);
    QCOMPARE(receiver.monthDays(), monthDays);
    QCOMPARE(receiver.dateString(), QDate(expected.year, expected.month, expected.day).toString(u"yyyy-MM-dd"_s));
    QCOMPARE(receiver.dateStringEurope(), QDate(expected.year, expected.month, expected.day).toString(u"dd/MM/yyyy"_s));

    // Both ways to the start of the day must give local midnight for any time of day in the table,
    // up to 23:59:59.
    const Date start = local(expected.year, expected.month, expected.day);
    QCOMPARE(receiver.midnightDate(), start);
    QCOMPARE(receiver.dateAtStartOfDay(), start);
}

void TestDateUtilities::nearestHour_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("expected");

    QTest::newRow("10:29:59") << localDT(2014, 3, 5, 10, 29, 59) << 10;
    QTest::newRow("10:30:00") << localDT(2014, 3, 5, 10, 30) << 11;
    // Rounding up from 23:30 gives hour 24, which has to wrap to 0.
    QTest::newRow("23:30 turns to 0") << localDT(2014, 3, 5, 23, 30) << 0;
}

void TestDateUtilities::nearestHour()
{
    QFETCH(QDateTime, now);
    QFETCH(int, expected);

    Clock::setNow(now);
    // The receiver is 03:00 on a day in 1990, yet the expected hour comes from the pinned clock:
    // the method ignores the date it is called on.
    QCOMPARE(local(1990, 7, 1, 3).nearestHour(), expected);
    QCOMPARE(Date::now().nearestHour(), expected);
}

void TestDateUtilities::componentsWithOffsetFromDate_data()
{
    QTest::addColumn<Date>("from");
    QTest::addColumn<Date>("to");
    QTest::addColumn<DateComponents>("expected");

    // Arguments run from the largest unit to the smallest, with the week before the day, and are
    // put into field order here. Weekday and ordinal have no meaning in a span and stay 0.
    const auto span = [](int y, int M, int w, int d, int H, int m, int s) {
        return DateComponents{y, M, d, H, m, s, w, 0, 0};
    };
    // A month after 31 January is cut to 28 February; five days more give 5 March at 10:00, and
    // 2:30:15 is left.
    QTest::newRow("month from 31 January") << local(2014, 1, 31, 10) << local(2014, 3, 5, 12, 30, 15)
                                           << span(0, 1, 0, 5, 2, 30, 15);
    // Not always the mirror of the forward span: it counts back from 5 March to 5 February, then
    // five days to 31 January. All parts carry the minus sign.
    QTest::newRow("backwards") << local(2014, 3, 5, 12, 30, 15) << local(2014, 1, 31, 10)
                               << span(0, -1, 0, -5, -2, -30, -15);
    // 20 days and 6 hours become 2 weeks, 6 days and 6 hours, as whole weeks are taken out before
    // days.
    QTest::newRow("weeks before days") << local(2014, 3, 1) << local(2014, 3, 21, 6) << span(0, 0, 2, 6, 6, 0, 0);
    QTest::newRow("years") << local(2010, 6, 15, 8) << local(2014, 6, 15, 8, 0, 1) << span(4, 0, 0, 0, 0, 0, 1);
    QTest::newRow("equal") << local(2014, 3, 5) << local(2014, 3, 5) << span(0, 0, 0, 0, 0, 0, 0);
}

void TestDateUtilities::componentsWithOffsetFromDate()
{
    QFETCH(Date, from);
    QFETCH(Date, to);
    QFETCH(DateComponents, expected);

    // The receiver is the end and the argument the start, so a later receiver gives positive
    // parts.
    QCOMPARE(to.componentsWithOffsetFromDate(from), expected);
}

void TestDateUtilities::differences_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("interval"); // receiver minus argument, in seconds
    QTest::addColumn<int>("expected");

    constexpr int max = std::numeric_limits<qint32>::max();
    constexpr int min = std::numeric_limits<qint32>::min();
    const auto row = [](const char *name, const char *operation, double interval, int expected) {
        QTest::newRow(name) << QString::fromLatin1(operation) << interval << expected;
    };
    row("minutesAfter 119 s", "minutesAfterDate", 119, 1);
    // Division drops the fraction toward zero: -119 / 60 is -1, where rounding down would give -2.
    row("minutesAfter -119 s", "minutesAfterDate", -119, -1);
    row("minutesAfter 120 s", "minutesAfterDate", 120, 2);
    // The Before methods give the After result with its sign turned round, so a receiver that is
    // later than the argument yields a negative number.
    row("minutesBefore 119 s", "minutesBeforeDate", 119, -1);
    row("minutesBefore -119 s", "minutesBeforeDate", -119, 1);
    row("hoursAfter 7199 s", "hoursAfterDate", 7199, 1);
    row("hoursBefore 7199 s", "hoursBeforeDate", 7199, -1);
    row("hoursBefore -10800 s", "hoursBeforeDate", -10800, 3);
    row("daysAfter 86399 s", "daysAfterDate", 86399, 0);
    row("daysAfter 2.5 days", "daysAfterDate", 2.5 * 86400, 2);
    row("daysBefore -2.5 days", "daysBeforeDate", -2.5 * 86400, 2);
    row("daysBefore 2.5 days", "daysBeforeDate", 2.5 * 86400, -2);
    // Beyond 32 bits the answer holds at the limit instead of wrapping.
    row("minutesAfter beyond 32 bits", "minutesAfterDate", 1e12, max);
    // The lower limit is -2,147,483,648, which negating an already limited 2,147,483,647 would
    // miss by one. The sign therefore has to be applied before the limit.
    row("minutesBefore beyond 32 bits", "minutesBeforeDate", 1e12, min);
    // 10^15 s are about 11.6 billion days, still beyond the range after the division.
    row("daysAfter beyond 32 bits", "daysAfterDate", -1e15, min);
}

void TestDateUtilities::differences()
{
    QFETCH(QString, operation);
    QFETCH(double, interval);
    QFETCH(int, expected);

    static const QHash<QString, qint32 (Date::*)(const Date &) const> operations = {
        {u"minutesAfterDate"_s, &Date::minutesAfterDate}, {u"minutesBeforeDate"_s, &Date::minutesBeforeDate},
        {u"hoursAfterDate"_s, &Date::hoursAfterDate},     {u"hoursBeforeDate"_s, &Date::hoursBeforeDate},
        {u"daysAfterDate"_s, &Date::daysAfterDate},       {u"daysBeforeDate"_s, &Date::daysBeforeDate},
    };
    QVERIFY(operations.contains(operation));
    const Date argument = local(2014, 3, 5, 12);
    // Built on the scale of plain seconds, so the interval is exact whatever clock changes lie
    // between the two dates.
    const Date receiver =
        Date::dateWithTimeIntervalSinceReferenceDate(argument.timeIntervalSinceReferenceDate() + interval);
    QCOMPARE((receiver.*operations.value(operation))(argument), expected);
}

// --- formatting ---

void TestDateUtilities::formattedDateWithFormatString_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<Date>("receiver");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("expected");

    const Date morning = local(2014, 3, 5, 10, 7, 9);
    const Date evening = local(2014, 3, 5, 22, 7, 9);
    // A null string means there is no pattern and gives no result, while the empty string in the
    // next row is a valid pattern that gives empty text.
    QTest::newRow("no pattern") << QString() << morning << false << QString();
    QTest::newRow("empty pattern") << u""_s << morning << true << u""_s;
    QTest::newRow("numbers") << u"yyyy-MM-dd HH:mm:ss"_s << morning << true << u"2014-03-05 10:07:09"_s;
    // Has no language check, so am and pm are expected in lower-case English even on a Russian
    // device.
    QTest::newRow("am in lower case") << u"h:mm a"_s << morning << true << u"10:07 am"_s;
    QTest::newRow("pm in lower case") << u"h:mma"_s << evening << true << u"10:07pm"_s;
    // Quoted letters are copied as they are; unquoted, the d and a of the word would be read as
    // fields.
    QTest::newRow("quoted text") << u"'day' d"_s << morning << true << u"day 5"_s;
}

void TestDateUtilities::formattedDateWithFormatString()
{
    QFETCH(QString, pattern);
    QFETCH(Date, receiver);
    QFETCH(bool, answers);
    QFETCH(QString, expected);

    const std::optional<QString> formatted = receiver.formattedDateWithFormatString(pattern);
    // A mismatch returns from the test here, so the dereference below happens only when a value is
    // present.
    QCOMPARE(formatted.has_value(), answers);
    if (answers)
        QCOMPARE(*formatted, expected);
}

void TestDateUtilities::formatting_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Date>("receiver");
    QTest::addColumn<QString>("expected");

    const Date morning = local(2014, 3, 5, 10, 7, 9);
    const Date evening = local(2014, 3, 5, 22, 7, 9);
    const auto isoOffset = [](const Date &date) {
        // Takes the offset in force at that date and not today's, since daylight-saving time may
        // differ between them.
        const int offset = date.toDateTime().toLocalTime().offsetFromUtc();
        // The sign is written by itself and the parts come from the absolute value. For -12600 s
        // that gives a minus, 3 hours and 1800 / 60 = 30 minutes: -0330.
        return QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', qAbs(offset) / 3600, qAbs(offset) % 3600 / 60);
    };
    QTest::newRow("iso8601Formatted") << u"iso8601Formatted"_s << morning << u"2014-03-05T10:07:09"_s + isoOffset(morning);
    QTest::newRow("dateString") << u"dateString"_s << local(2014, 3, 5) << u"2014-03-05"_s;
    QTest::newRow("dateStringEurope") << u"dateStringEurope"_s << local(2014, 3, 5) << u"05/03/2014"_s;

    if (!knownLanguage())
        return;
    // The word "at" and the lower-case am stay English in Russian text; only the names of day and
    // month follow the locale.
    QTest::newRow("formattedDate") << u"formattedDate"_s << morning
                                   << pick(u"Wed, 5 Mar at 10:07am"_s, u"ср, 5 мар. at 10:07am"_s);
    QTest::newRow("formattedDate in the evening") << u"formattedDate"_s << evening
                                                  << pick(u"Wed, 5 Mar at 10:07pm"_s, u"ср, 5 мар. at 10:07pm"_s);
    QTest::newRow("formattedDateWithoutTime") << u"formattedDateWithoutTime"_s << morning
                                              << pick(u"Wednesday, 5 March"_s, u"среда, 5 марта"_s);
    // The locale's own AM and PM symbols here.
    QTest::newRow("formattedTime") << u"formattedTime"_s << morning << pick(u"10:07\u202FAM"_s, u"10:07"_s);
    // The English text has a narrow no-break space, U+202F, before the symbol, so an ordinary
    // space would not match. Russian uses the 24-hour clock and has no symbol.
    QTest::newRow("formattedTime in the evening") << u"formattedTime"_s << evening << pick(u"10:07\u202FPM"_s, u"22:07"_s);
}

void TestDateUtilities::formatting()
{
    QFETCH(QString, operation);
    QFETCH(Date, receiver);
    QFETCH(QString, expected);

    static const QHash<QString, QString (Date::*)() const> operations = {
        {u"formattedDate"_s, &Date::formattedDate},
        {u"formattedDateWithoutTime"_s, &Date::formattedDateWithoutTime},
        {u"iso8601Formatted"_s, &Date::iso8601Formatted},
        {u"formattedTime"_s, &Date::formattedTime},
        {u"dateString"_s, &Date::dateString},
        {u"dateStringEurope"_s, &Date::dateStringEurope},
    };
    QVERIFY(operations.contains(operation));
    QCOMPARE((receiver.*operations.value(operation))(), expected);
}

void TestDateUtilities::exactRelativeDate_data()
{
    QTest::addColumn<double>("secondsAgo");
    QTest::addColumn<QString>("expected");

    QTest::newRow("now") << 0.0 << u"just now"_s;
    QTest::newRow("9 s") << 9.0 << u"just now"_s;
    // A date in the future has a negative age and falls under the same answer as the first ten
    // seconds.
    QTest::newRow("an hour ahead") << -3600.0 << u"just now"_s;
    QTest::newRow("10 s") << 10.0 << u"10 seconds ago"_s;
    QTest::newRow("59 s") << 59.0 << u"59 seconds ago"_s;
    // Seconds are cut off and not rounded, so 59.9 does not become 60.
    QTest::newRow("59.9 s") << 59.9 << u"59 seconds ago"_s;
    QTest::newRow("60 s") << 60.0 << u"1 minute ago"_s;
    QTest::newRow("89 s") << 89.0 << u"1 minute ago"_s;
    // Minutes are rounded: 89 / 60 = 1.48 gives 1, while 90 / 60 = 1.5 gives 2.
    QTest::newRow("90 s") << 90.0 << u"2 minutes ago"_s;
    QTest::newRow("3569 s") << 3569.0 << u"59 minutes ago"_s;
    // 3570 / 60 = 59.5 rounds to 60 minutes, which moves the answer on to hours. One second less
    // is 59.48 and stays at 59 minutes.
    QTest::newRow("3570 s") << 3570.0 << u"1 hour ago"_s;
    QTest::newRow("2 hours") << 7200.0 << u"2 hours ago"_s;
    QTest::newRow("23.4 hours") << 23.4 * 3600 << u"23 hours ago"_s;
    // 23.5 hours round to 24, and from there on the answer counts in days.
    QTest::newRow("23.5 hours") << 23.5 * 3600 << u"yesterday"_s;
    QTest::newRow("30 hours") << 30.0 * 3600 << u"yesterday"_s;
    // 36 / 24 = 1.5 days rounds to 2, so "yesterday" ends here even though only a day and a half
    // has passed.
    QTest::newRow("36 hours") << 36.0 * 3600 << u"2 days ago"_s;
    QTest::newRow("150 hours") << 150.0 * 3600 << u"6 days ago"_s;
    // 156 / 24 = 6.5 days rounds to 7, which is past the last count in days. From noon on 5 March
    // it leads back to midnight at the start of 27 February.
    QTest::newRow("156 hours") << 156.0 * 3600 << u"27/02/14"_s;
}

void TestDateUtilities::exactRelativeDate()
{
    QFETCH(double, secondsAgo);
    QFETCH(QString, expected);

    const QDateTime now = localDT(2014, 3, 5, 12);
    Clock::setNow(now);
    // Subtracts plain seconds, so the age is exact, fractions included.
    const Date receiver =
        Date::dateWithTimeIntervalSinceReferenceDate(Date::fromDateTime(now).timeIntervalSinceReferenceDate() - secondsAgo);
    QCOMPARE(receiver.formattedExactRelativeDate(), expected);
}

void TestDateUtilities::relativeDayScan_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<Date>("receiver");
    QTest::addColumn<QString>("expected");

    const bool known = knownLanguage();
    const auto row = [](const char *name, const char *operation, const QDateTime &now, const Date &receiver,
                        const QString &expected) {
        QTest::newRow(name) << QString::fromLatin1(operation) << now << receiver << expected;
    };

    // Wednesday 5 March 2014, noon.
    const QDateTime wednesday = localDT(2014, 3, 5, 12);
    // Later on the same day is still today: the scan compares calendar days and not whether the
    // moment has passed.
    row("only: later today", "relativeFormattedDateOnly", wednesday, local(2014, 3, 5, 18), u"Today"_s);
    row("only: first second today", "relativeFormattedDateOnly", wednesday, local(2014, 3, 5), u"Today"_s);
    row("only: yesterday", "relativeFormattedDateOnly", wednesday, local(2014, 3, 4, 23, 59, 59), u"Yesterday"_s);
    row("only: tomorrow", "relativeFormattedDateOnly", wednesday, local(2014, 3, 6, 23), u"Tomorrow"_s);
    row("long: today", "relativeLongFormattedDate", wednesday, local(2014, 3, 5, 8), u"Today"_s);
    row("long: yesterday", "relativeLongFormattedDate", wednesday, local(2014, 3, 4, 8), u"Yesterday"_s);
    row("long: tomorrow", "relativeLongFormattedDate", wednesday, local(2014, 3, 6, 8), u"Tomorrow"_s);
    row("date: yesterday", "relativeFormattedDate", wednesday, local(2014, 3, 4, 8), u"Yesterday"_s);
    // Month and year ends: the candidate days carry into the neighbouring month.
    const QDateTime firstOfMarch = localDT(2014, 3, 1, 0, 30);
    row("only: last of February from 1 March", "relativeFormattedDateOnly", firstOfMarch, local(2014, 2, 28, 23),
        u"Yesterday"_s);
    // The clock stands at 00:30 on the first of the month, so the neighbouring days lie in
    // different months.
    row("only: 2 March from 1 March", "relativeFormattedDateOnly", firstOfMarch, local(2014, 3, 2, 1), u"Tomorrow"_s);
    row("only: 31 December from 1 January", "relativeFormattedDateOnly", localDT(2015, 1, 1, 9), local(2014, 12, 31, 9),
        u"Yesterday"_s);
    row("only: 1 January from 31 December", "relativeFormattedDateOnly", localDT(2014, 12, 31, 9), local(2015, 1, 1, 9),
        u"Tomorrow"_s);
    row("only: 1 March from 28 February", "relativeFormattedDateOnly", localDT(2014, 2, 28, 9), local(2014, 3, 1, 9),
        u"Tomorrow"_s);
    // The rows above expect fixed English words, which do not change with the device language, so
    // they run under every locale.
    if (!known)
        return;

    const QString thursday = pick(u"Thursday"_s, u"четверг"_s);
    const QString sunday = pick(u"Sunday"_s, u"воскресенье"_s);
    const QString monday = pick(u"Monday"_s, u"понедельник"_s);
    const QString evening = pick(u"6:00\u202FPM"_s, u"18:00"_s);
    // The date-time form writes am and pm in lower case, while the form with the time alone keeps
    // the locale's capitals.
    const QString eveningLower = pick(u"6:00\u202Fpm"_s, u"18:00"_s);
    const QString morningLower = pick(u"9:05\u202Fam"_s, u"09:05"_s);

    // Six days back is the furthest day that is given by its weekday. At seven days the name would
    // be the same as today's, so the next row expects a date.
    row("only: six days back", "relativeFormattedDateOnly", wednesday, local(2014, 2, 27, 10), thursday);
    row("only: seven days back", "relativeFormattedDateOnly", wednesday, local(2014, 2, 26, 10),
        pick(u"2/26/14"_s, u"26.02.2014"_s));
    // Looking ahead, only tomorrow is recognised; any later day is written as a date.
    row("only: day after tomorrow", "relativeFormattedDateOnly", wednesday, local(2014, 3, 7, 10),
        pick(u"3/7/14"_s, u"07.03.2014"_s));
    row("only: Monday from 1 March", "relativeFormattedDateOnly", firstOfMarch, local(2014, 2, 24, 10), monday);
    // Exactly seven days before 1 March, so the limit holds across the end of a month as well.
    row("only: 22 February from 1 March", "relativeFormattedDateOnly", firstOfMarch, local(2014, 2, 22, 10),
        pick(u"2/22/14"_s, u"22.02.2014"_s));

    row("date: today is the time", "relativeFormattedDate", wednesday, local(2014, 3, 5, 18), evening);
    // This form names tomorrow by its weekday, unlike the date-only and long forms, which say
    // "Tomorrow".
    row("date: tomorrow is its weekday", "relativeFormattedDate", wednesday, local(2014, 3, 6, 8), thursday);
    row("date: three days back", "relativeFormattedDate", wednesday, local(2014, 3, 2, 8), sunday);
    row("date: other day", "relativeFormattedDate", wednesday, local(2014, 2, 20, 8), pick(u"2/20/14"_s, u"20.02.2014"_s));

    row("long: two days back", "relativeLongFormattedDate", wednesday, local(2014, 3, 3, 8), monday);
    row("long: other day", "relativeLongFormattedDate", wednesday, local(2014, 2, 20, 8),
        pick(u"Thursday, February 20, 2014"_s, u"четверг, 20 февраля 2014\u202Fг."_s));

    row("date-time: today", "relativeFormattedDateTime", wednesday, local(2014, 3, 5, 18), u"Today, "_s + eveningLower);
    row("date-time: yesterday", "relativeFormattedDateTime", wednesday, local(2014, 3, 4, 9, 5),
        u"Yesterday, "_s + morningLower);
    // Tomorrow appears as its weekday here too, while today and yesterday are written as words.
    row("date-time: tomorrow", "relativeFormattedDateTime", wednesday, local(2014, 3, 6, 18),
        thursday + u", "_s + eveningLower);
    row("date-time: three days back", "relativeFormattedDateTime", wednesday, local(2014, 3, 2, 18),
        sunday + u", "_s + eveningLower);
    // Beyond the scan the short date takes the place of the day's name, and the time still follows
    // after a comma.
    row("date-time: other day", "relativeFormattedDateTime", wednesday, local(2014, 2, 26, 18),
        pick(u"2/26/14"_s, u"26.02.2014"_s) + u", "_s + eveningLower);
}

void TestDateUtilities::relativeDayScan()
{
    QFETCH(QString, operation);
    QFETCH(QDateTime, now);
    QFETCH(Date, receiver);
    QFETCH(QString, expected);

    static const QHash<QString, QString (Date::*)() const> operations = {
        {u"relativeFormattedDate"_s, &Date::relativeFormattedDate},
        {u"relativeFormattedDateOnly"_s, &Date::relativeFormattedDateOnly},
        {u"relativeFormattedDateTime"_s, &Date::relativeFormattedDateTime},
        {u"relativeLongFormattedDate"_s, &Date::relativeLongFormattedDate},
    };
    QVERIFY(operations.contains(operation));
    // The rows use different moments as now, so the clock is set from the row and not once for the
    // whole test.
    Clock::setNow(now);
    QCOMPARE((receiver.*operations.value(operation))(), expected);
}

// The moc output is included at the end because the class with Q_OBJECT is defined in a source
// file, and Qt Test finds the slots through the meta-object in it.
ZARNIK_TEST_MAIN(TestDateUtilities)
#include "tst_dateutilities.moc"
