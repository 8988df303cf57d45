// stringBetweenString: the input is "start", a 0x00 byte, "end", a 0x00 byte, then the text.
#include "FuzzSupport.h"
#include "StringExtensions.h"

#include <QByteArray>
#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QString start = QString::fromUtf8(parts.value(0));
    const QString end = QString::fromUtf8(parts.value(1));
    const QString inner = QString::fromUtf8(parts.size() > 2 ? bytes.mid(parts[0].size() + parts[1].size() + 2)
                                                             : QByteArray());

    const std::optional<QString> between = stringBetweenString(start, end, inner);
    const qsizetype startAt = inner.indexOf(start, 0, Qt::CaseInsensitive);
    if (startAt < 0) {
        FUZZ_CHECK(!between);
        return 0;
    }
    if (!between) {
        // Nothing between: the end marker follows the start marker at once, or the text ends there.
        const qsizetype valueAt = startAt + start.size();
        FUZZ_CHECK(valueAt == inner.size() || QStringView(inner).sliced(valueAt).startsWith(end, Qt::CaseInsensitive));
        return 0;
    }
    FUZZ_CHECK(!between->isEmpty());
    const qsizetype valueAt = startAt + start.size();
    FUZZ_CHECK(QStringView(inner).sliced(valueAt).startsWith(*between));
    const QStringView after = QStringView(inner).sliced(valueAt + between->size());
    // It runs to the first end marker, or to the end of the text when none follows.
    FUZZ_CHECK(after.isEmpty() ? true : after.startsWith(end, Qt::CaseInsensitive));
    if (!end.isEmpty())
        FUZZ_CHECK(!between->contains(end, Qt::CaseInsensitive));
    return 0;
}
