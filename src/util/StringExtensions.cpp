/*
 * Finds two markers one after the other and copies out the text between them.
 */
#include "StringExtensions.h"

std::optional<QString> stringBetweenString(QStringView start, QStringView end, QStringView innerString)
{
    const qsizetype startAt = innerString.indexOf(start, 0, Qt::CaseInsensitive);
    if (startAt < 0)
        return std::nullopt;
    const qsizetype valueAt = startAt + start.size();
    qsizetype endAt = innerString.indexOf(end, valueAt, Qt::CaseInsensitive);
    if (endAt < 0)
        endAt = innerString.size();
    // With "a=" and "&" in "a=&b" both positions are 2, so there is no value.
    if (endAt == valueAt)
        return std::nullopt;
    return innerString.sliced(valueAt, endAt - valueAt).toString();
}
