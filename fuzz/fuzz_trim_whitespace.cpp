// stringByTrimmingLeadingWhitespace on any text.
#include "FuzzSupport.h"
#include "HTMLExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString trimmed = stringByTrimmingLeadingWhitespace(text);

    FUZZ_CHECK(trimmed.isEmpty() || !trimmed.front().isSpace());
    FUZZ_CHECK(text.endsWith(trimmed));
    // Only white space was dropped, so trailing white space stays.
    const QStringView dropped = QStringView(text).first(text.size() - trimmed.size());
    for (const QChar c : dropped)
        FUZZ_CHECK(c.isSpace());
    return 0;
}
