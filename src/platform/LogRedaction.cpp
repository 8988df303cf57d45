#include "LogRedaction.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

const QString kRedacted = QStringLiteral("<redacted>");
// Far more than any text needs; only a bound against a text built to keep changing.
constexpr int kMaxPasses = 16;

// A value: a JSON string (up to its closing quote, escapes and blanks included) or a bare run up
// to the next delimiter of a query, a form or JSON.
const QString kValue = QStringLiteral(R"((\"(?:[^\"\\]|\\.)*\"?|(?:\\.|[^\"&#;,}\]\s\\])*))");
const QString kNames = QStringLiteral("(?:access_token|sk|api_sig|password)");

// {"key": "name", "value": value}, as VK repeats its request parameters, in either order. The
// opening quote is looked at, not taken: the closing quote of the value before may be it
// ({"value":"{"key":…).
const QRegularExpression &pairPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(((?<=\")key\"\s*:\s*\")") + kNames
                                                + QStringLiteral(R"(\"\s*,\s*\"value\"\s*:\s*))") + kValue,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &reversedPairPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(((?<=\")value\"\s*:\s*))") + kValue
                                                + QStringLiteral(R"((?=\s*,\s*\"key\"\s*:\s*\")") + kNames
                                                + QStringLiteral(R"(\"))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// name=value in a query, a fragment or a form; "name": value in JSON. The name stands alone, so
// "api_key" or "task" are not taken for one.
const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(((?<![A-Za-z0-9_]))") + kNames
                                                + QStringLiteral(R"((?![A-Za-z0-9_])\"?\s*[:=]\s*))") + kValue,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Where each pattern's values stand in text, as [start, end).
void addValues(const QString &text, const QRegularExpression &pattern,
               QList<std::pair<qsizetype, qsizetype>> &values)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        values.append({match.capturedStart(2), match.capturedEnd(2)});
    }
}

// The patterns match nothing at all in a text that is not valid UTF-16 (a lone surrogate), which
// would let every secret in it through. They read a copy with each such unit replaced instead;
// the units stand where they stood, so what they find is cut from the text itself.
QString matchableCopy(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString copy = text;
    for (qsizetype i = 0; i < copy.size(); ++i) {
        if (copy.at(i).isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate())
            ++i;
        else if (copy.at(i).isSurrogate())
            copy[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

// One pass: every pattern reads the text as it came, a value redacted for one may hold the start
// of another's match, and values that overlap or touch are redacted as one.
QString redactOnce(const QString &text)
{
    const QString subject = matchableCopy(text);
    QList<std::pair<qsizetype, qsizetype>> values;
    addValues(subject, pairPattern(), values);
    addValues(subject, reversedPairPattern(), values);
    addValues(subject, namePattern(), values);
    if (values.isEmpty())
        return text;
    std::sort(values.begin(), values.end());

    QString out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < values.size();) {
        const qsizetype start = values.at(i).first;
        qsizetype end = values.at(i).second;
        for (++i; i < values.size() && values.at(i).first <= end; ++i)
            end = std::max(end, values.at(i).second);
        out += QStringView(text).mid(from, start - from);
        out += start < end && text.at(start) == u'"' ? u'"' + kRedacted + u'"' : kRedacted;
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString redactedForLog(QStringView view)
{
    // The patterns read a pass's text as it came, so what one pass writes can still hold a value a
    // second pass would take; passes run until nothing changes, and redacting twice changes nothing.
    QString text = view.toString();
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        QString next = redactOnce(text);
        if (next == text)
            break;
        text = std::move(next);
    }
    return text;
}
