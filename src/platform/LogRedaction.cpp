#include "LogRedaction.h"

#include <QRegularExpression>

namespace {

const QString kRedacted = QStringLiteral("<redacted>");

// A value: a JSON string (up to its closing quote, escapes and blanks included) or a bare run up
// to the next delimiter of a query, a form or JSON.
const QString kValue = QStringLiteral(R"((\"(?:[^\"\\]|\\.)*\"?|(?:\\.|[^\"&#;,}\]\s\\])*))");
const QString kNames = QStringLiteral("(?:access_token|sk|api_sig|password)");

// {"key": "name", "value": value}, as VK repeats its request parameters, in either order.
const QRegularExpression &pairPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((\"key\"\s*:\s*\")") + kNames
                                                + QStringLiteral(R"(\"\s*,\s*\"value\"\s*:\s*))") + kValue,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &reversedPairPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((\"value\"\s*:\s*))") + kValue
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

// Every match keeps its first group and loses its value (the second group), quotes kept.
QString redact(const QString &text, const QRegularExpression &pattern)
{
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart(2) - from);
        out += match.captured(2).startsWith(u'"') ? u'"' + kRedacted + u'"' : kRedacted;
        from = match.capturedEnd(2);
    }
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString redactedForLog(QStringView text)
{
    // The pairs first: a name's own value may stand right after a quote they need.
    QString redacted = redact(text.toString(), pairPattern());
    redacted = redact(redacted, reversedPairPattern());
    return redact(redacted, namePattern());
}
