// zq_decodeHTMLCharacterEntities on any text.
#include "FuzzSupport.h"
#include "HTMLExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString decoded = zq_decodeHTMLCharacterEntities(text);

    if (!text.contains(u'&')) {
        FUZZ_CHECK(decoded == text);
        FUZZ_CHECK(decoded.isNull() == text.isNull());
    }
    // Every reference is longer than what it stands for.
    FUZZ_CHECK(decoded.size() <= text.size());

    // Encoding brings in only &amp; &lt; &gt;, which decoding takes back out.
    if (!text.contains(u'&'))
        FUZZ_CHECK(zq_decodeHTMLCharacterEntities(zq_encodeHTMLCharacterEntities(text)) == text);
    return 0;
}
