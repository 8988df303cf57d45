// Cost of a VK search on our side: building the request address, and decoding a 200-item
// audio.search reply body into JSON values. And the main thread's part of the largest audio list
// the client accepts: its body is decoded on a worker, its tracks read on the main thread.
#include "HTTPClient.h"
#include "KQVK.h"
#include "VKReplyReaders.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Builds the reply text the decoding and reading benchmarks share: an array under "response" that
// opens with a total, then holds one object per track. With the total first, each track can start
// with its own comma, and zero items still give valid JSON, {"response":[0]}.
QByteArray searchReply(int items)
{
    QByteArray body = "{\"response\":[" + QByteArray::number(items * 37);
    for (int i = 0; i < items; ++i) {
        body += ",{\"aid\":" + QByteArray::number(100000 + i) + ",\"owner_id\":-" + QByteArray::number(4200 + i)
                + ",\"artist\":\"Rammstein &amp; Friends " + QByteArray::number(i)
                + "\",\"title\":\"Du hast (Live aus Berlin) &#8212; \\u041a\\u0438\\u043d\\u043e " + QByteArray::number(i)
                + "\",\"duration\":" + QByteArray::number(180 + i % 200)
                + ",\"url\":\"https://cs1-23v4.vk.me/p12/" + QByteArray::number(0xabcdef + i, 16)
                + ".mp3?extra=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789\",\"lyrics_id\":\"" + QByteArray::number(777 + i)
                + "\",\"genre\":" + QByteArray::number(i % 18) + "}";
    }
    return body + "]}";
}

void BM_SearchAddress(benchmark::State &state)
{
    qputenv("ZARNIK_VK_API_ENDPOINT", "https://api.vk.com");
    // Built once, outside the timing. The search text has characters a query value cannot carry
    // raw, such as the ampersand that separates parameters.
    const KQVK::QueryPairs pairs{{QStringLiteral("q"), QStringLiteral("AC/DC & Queen — Кино")},
                                 {QStringLiteral("auto_complete"), QStringLiteral("1")},
                                 {QStringLiteral("sort"), KQVK::sortValueForSearchMode(1)},
                                 {QStringLiteral("count"), QStringLiteral("200")},
                                 {QStringLiteral("access_token"), QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(KQVK::methodURL(QStringLiteral("audio.search"), pairs));
}
BENCHMARK(BM_SearchAddress);

void BM_DecodeSearchReply(benchmark::State &state)
{
    const QByteArray body = searchReply(200);
    for (auto _ : state) {
        // Parsed and destroyed within each pass, so the rate includes freeing the tree.
        const QJsonDocument document = QJsonDocument::fromJson(body);
        benchmark::DoNotOptimize(document.object().value(u"response"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_DecodeSearchReply);

void BM_ReadLargestAudioList(benchmark::State &state)
{
    // Seventeen tokens a track: the most tracks a body within the client's limit holds.
    const int tracks = int(HTTPClient::kJSONTokenLimit - 10) / 17;
    // Eight names, eight values and the object itself make 17 tokens; the 10 held back cover the
    // outer object, its key, the array and the total. A limit of 1,000 would give 990 / 17 = 58
    // tracks. A field added to searchReply changes the 17, here and in BM_DecodeLargestAudioList.
    const QByteArray body = searchReply(tracks);
    const std::optional<QJsonValue> decoded = HTTPClient::decodeJSON(body);
    // Returns before the empty optional would be dereferenced below.
    if (!decoded) {
        state.SkipWithError("the body is over the limit");
        return;
    }
    const QJsonValue response = decoded->toObject().value(u"response");
    for (auto _ : state)
        benchmark::DoNotOptimize(VKReplyReaders::readAudioListReply(response));
    state.counters["tracks"] = double(tracks);
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_ReadLargestAudioList)->Unit(benchmark::kMillisecond);

// Times the decoding that BM_ReadLargestAudioList does before its loop, on the same body.
void BM_DecodeLargestAudioList(benchmark::State &state)
{
    const QByteArray body = searchReply(int(HTTPClient::kJSONTokenLimit - 10) / 17);
    for (auto _ : state) {
        if (!HTTPClient::decodeJSON(body))
            state.SkipWithError("the body is over the limit");
    }
}
BENCHMARK(BM_DecodeLargestAudioList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags from argv, so it must precede the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
