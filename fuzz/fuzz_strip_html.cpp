// stringByStrippingHTML on any text, against the plain "remove the first match until none" rule.
#include "FuzzSupport.h"
#include "HTMLExtensions.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<[^>]+>"));
    return pattern;
}

QString stripSlowly(QString text)
{
    for (;;) {
        const QRegularExpressionMatch match = tagPattern().match(text);
        if (!match.hasMatch())
            return text;
        text.remove(match.capturedStart(), match.capturedLength());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString stripped = stringByStrippingHTML(text);

    FUZZ_CHECK(!tagPattern().match(stripped).hasMatch());
    FUZZ_CHECK(stripped.size() <= text.size());
    if (!text.contains(u'<'))
        FUZZ_CHECK(stripped == text);
    // The slow rule is quadratic; short inputs are enough to tell the two apart.
    if (text.size() <= 512)
        FUZZ_CHECK(stripped == stripSlowly(text));
    return 0;
}
