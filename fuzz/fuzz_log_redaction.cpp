// The log redaction on any text, and on any text with secrets put into it: no secret survives,
// redacting twice changes nothing, and text that names no secret is left as it is.
#include "FuzzSupport.h"
#include "LogRedaction.h"

#include <QRegularExpression>

namespace {

const QString kSecret = QStringLiteral("S3CRET-7f3a");

bool namesASecret(const QString &text)
{
    static const QRegularExpression names(QStringLiteral("access_token|sk|api_sig|password"),
                                          QRegularExpression::CaseInsensitiveOption);
    return text.contains(names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString once = redactedForLog(text);
    FUZZ_CHECK(redactedForLog(once) == once);
    if (!namesASecret(text))
        FUZZ_CHECK(once == text);

    // The secret, in each form the application's requests and replies carry it, anywhere in the text.
    if (text.contains(kSecret))
        return 0;
    const qsizetype at = size == 0 ? 0 : qsizetype(data[0]) * text.size() / 256;
    const QString before = text.left(at);
    const QString after = text.mid(at);
    for (const QString &form : {QStringLiteral("&access_token=%1&"), QStringLiteral("&sk=%1&"),
                                QStringLiteral("{\"password\":\"%1\"}"), QStringLiteral("{\"api_sig\": \"%1\"}"),
                                QStringLiteral("[{\"key\":\"access_token\",\"value\":\"%1\"}]")}) {
        const QString withSecret = before + form.arg(kSecret) + after;
        FUZZ_CHECK(!redactedForLog(withSecret).contains(kSecret));
    }
    return 0;
}
