// Throughput of the HTML helpers on the texts the services feed them. Rates are in UTF-16 bytes
// (two per code unit), the size QString holds.
#include "HTMLExtensions.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace {

QString repeatedTo(const QString &piece, qsizetype units)
{
    QString text;
    while (text.size() < units)
        text += piece;
    return text;
}

// Titles and names as VK sends them: Cyrillic and Latin, no references. 64 KB.
QString plainText()
{
    return repeatedTo(u"Земфира — Хочешь? (Live) / Zemfira feat. Би-2, Moscow 2002. "_s, 32 * 1024);
}

// A Last.fm biography dense with named and numeric references, about 2,000 characters.
QString referenceDenseBiography()
{
    return repeatedTo(
        u"Bj&ouml;rk Gu&eth;mundsd&oacute;ttir (born 21 November 1965) is an Icelandic singer &amp; "
        "songwriter. Her album &#8220;Vespertine&#8221; &ndash; with &quot;Hidden Place&quot; &#x2014; "
        "was recorded in Reykjav&iacute;k &amp; New York; &lt;Homogenic&gt; followed &#8216;Post&#8217; "
        "&copy; One Little Indian &nbsp;&middot;&nbsp; caf&eacute; &#233;&#xE9; "_s,
        2048);
}

// The same kind of biography with its markup, as stripping sees it, about 2,000 characters.
QString taggedBiography()
{
    return repeatedTo(
        u"<p>Zemfira Talgatovna Ramazanova is a <b>Russian</b> rock musician. Her debut album "
        "<i>Zemfira</i> (1999) sold over a million copies.</p> <a href=\"https://www.last.fm/music/"
        "Zemfira\">Read more on Last.fm</a>. User-contributed text is available under the "
        "<a href=\"https://creativecommons.org/licenses/by-sa/3.0/\">Creative Commons</a> licence. "_s,
        2048);
}

void setRate(benchmark::State &state, const QString &text)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * int64_t(sizeof(char16_t)));
}

void decodeWithoutReferences(benchmark::State &state)
{
    const QString text = plainText();
    for (auto _ : state)
        benchmark::DoNotOptimize(zq_decodeHTMLCharacterEntities(text));
    setRate(state, text);
}
BENCHMARK(decodeWithoutReferences);

void decodeReferenceDenseBiography(benchmark::State &state)
{
    const QString text = referenceDenseBiography();
    for (auto _ : state)
        benchmark::DoNotOptimize(zq_decodeHTMLCharacterEntities(text));
    setRate(state, text);
}
BENCHMARK(decodeReferenceDenseBiography);

void stripTaggedBiography(benchmark::State &state)
{
    const QString text = taggedBiography();
    for (auto _ : state)
        benchmark::DoNotOptimize(stringByStrippingHTML(text));
    setRate(state, text);
}
BENCHMARK(stripTaggedBiography);

} // namespace

BENCHMARK_MAIN();
