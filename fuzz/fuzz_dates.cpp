// The date parsers on any text. With a 0x00 byte the part before it is the pattern for
// dateWithString and the rest the text; otherwise every fixed-pattern parser reads the text.
#include "DateUtilities.h"
#include "FuzzSupport.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

namespace {

// ICU reads these once, on first use; fixing them keeps the round trips below exact.
void fixZoneAndLocale()
{
    static const bool fixed = [] {
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
        return true;
    }();
    (void)fixed;
}

void checkFormats(const Date &date)
{
    FUZZ_CHECK(std::isfinite(date.timeIntervalSinceReferenceDate()));
    FUZZ_CHECK(!date.iso8601Formatted().isNull());
    (void)date.formattedDate();
    (void)date.dateString();
    (void)date.formattedExactRelativeDate();
    (void)date.year();
}

// A parsed date written back in its own pattern reads as the same instant (whole seconds, days).
void checkRoundTrip(const std::optional<Date> &date, const QString &pattern,
                    std::optional<Date> (*parse)(const QString &))
{
    if (!date || date->year() < 1 || date->year() > 9999)
        return;
    const std::optional<QString> text = date->formattedDateWithFormatString(pattern);
    FUZZ_CHECK(text);
    const std::optional<Date> again = parse(*text);
    FUZZ_CHECK(again && *again == *date);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fixZoneAndLocale();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    if (split >= 0) {
        const QString pattern = QString::fromUtf8(bytes.first(split));
        const QString text = QString::fromUtf8(bytes.sliced(split + 1));
        if (const std::optional<Date> date = Date::dateWithString(text, pattern)) {
            checkFormats(*date);
            (void)date->formattedDateWithFormatString(pattern);
        }
        FUZZ_CHECK(!Date::dateWithString(QString(), pattern));
        return 0;
    }

    const QString text = fuzzText(data, size);
    const std::optional<Date> parsed[] = {
        Date::dateWithDateString(text),        Date::dateWithDateTimeString(text),
        Date::dateWithLongDateTimeString(text), Date::dateWithISO8601String(text),
        Date::dateWithRSSDateString(text),     Date::dateWithAltRSSDateString(text),
    };
    for (const std::optional<Date> &date : parsed) {
        if (date)
            checkFormats(*date);
    }
    checkRoundTrip(parsed[0], QStringLiteral("yyyy-MM-dd"), &Date::dateWithDateString);
    checkRoundTrip(parsed[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"), &Date::dateWithDateTimeString);
    return 0;
}
