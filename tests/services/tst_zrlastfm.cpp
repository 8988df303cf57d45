/*
 * Tests the three Last.fm lookups (cover, artist info, similar tracks) of the shared ZRLastFM
 * against a local HTTP server, and its reply readers directly on raw bytes. A Kind value picks the
 * lookup, so most tests run one body over all three through the helpers lookup, read and
 * currentOperation. Each test routes replies on the server, starts lookups that write into a
 * shared Calls record, then compares that record, the recorded requests and the history of the
 * activity counter. init and cleanup bracket each test, and cleanup waits for running lookups
 * before the state they use is torn down.
 */
#include "AppConfig.h"
#include "NetworkActivity.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "ZRLastFM.h"
#include "ZRSettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <memory>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

// Lets Reply be the type of a test data column, as in replies_data. The macro specialises a Qt
// template, so it has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(test::Reply)

namespace {

// Selects one of the three lookups. The helpers switch on it without a default branch, so a new
// value needs a case in each of them, an entry in kKinds and a good fixture.
enum class Kind { Cover, Info, Similar };

// The server routes replies under this path and requestAddresses compares it exactly, trailing
// slash included.
const QString kPath = QStringLiteral("/2.0/");

// What one lookup's callback received: how often, and the last result (invalid: nothing).
struct Calls {
    int count = 0;
    // Invalid stands for no result, which differs from an empty one: an empty QVariantList stored
    // here is still a valid QVariant.
    QVariant value;
};
using CallsPtr = std::shared_ptr<Calls>; // outlives a test that fails while a lookup runs

// Starts the chosen lookup and returns without waiting for a reply. Each callback copies the
// shared pointer, so the record stays alive as long as the callback does, even after the test
// function has returned. An optional without a value is stored as an invalid QVariant, overwriting
// whatever was there. Info uses the artist alone and ignores the title.
void lookup(Kind kind, const CallsPtr &calls, const QString &title, const QString &artist)
{
    ZRLastFM &lastFM = ZRLastFM::sharedLastFM();
    switch (kind) {
    case Kind::Cover:
        lastFM.searchCoverForMusicWithTitle(title, artist, [calls](const std::optional<QString> &result) {
            ++calls->count;
            calls->value = result ? QVariant(*result) : QVariant();
        });
        break;
    case Kind::Info:
        lastFM.getInfoOfArtist(artist, [calls](const std::optional<QVariantMap> &result) {
            ++calls->count;
            calls->value = result ? QVariant(*result) : QVariant();
        });
        break;
    case Kind::Similar:
        lastFM.getSimilarForTrack(title, artist, [calls](const std::optional<QVariantList> &result) {
            ++calls->count;
            calls->value = result ? QVariant(*result) : QVariant();
        });
        break;
    }
}

// Runs the matching static reader on a body with no network involved. The if tests whether the
// optional holds a value, not what the value is, so an empty text or an empty list is returned as
// a valid result; an empty optional leaves the switch and becomes an invalid QVariant.
QVariant read(Kind kind, const QByteArray &body)
{
    switch (kind) {
    case Kind::Cover:
        if (const auto result = ZRLastFM::readCoverReply(body))
            return *result;
        break;
    case Kind::Info:
        if (const auto result = ZRLastFM::readArtistReply(body))
            return *result;
        break;
    case Kind::Similar:
        if (const auto result = ZRLastFM::readSimilarReply(body))
            return *result;
        break;
    }
    return {};
}

// The operation the client currently holds for this kind, or null when it holds none. Tests use it
// both to see that a lookup is running and to keep a replaced operation alive for later checks.
HTTPOperationPtr currentOperation(Kind kind)
{
    const ZRLastFM &lastFM = ZRLastFM::sharedLastFM();
    switch (kind) {
    case Kind::Cover: return lastFM.currentSearchCoverRequestOperation();
    case Kind::Info: return lastFM.currentSearchInfoRequestOperation();
    case Kind::Similar: return lastFM.currentSimilarMusicRequestOperation();
    }
    return nullptr;
}

// A result as JSON text, so that a failed comparison shows what differs; "nothing" for no result.
QByteArray show(const QVariant &value)
{
    if (!value.isValid())
        return "nothing";
    // QJsonDocument takes an array or object at the top, so a bare value is wrapped in a
    // one-element array and the brackets are cut off again: the text u becomes ["u"], 5 bytes, and
    // mid(1, 3) leaves "u" with its quotes. The quotes keep the text 42 apart from the number 42,
    // and the text nothing apart from no result. Object keys come out sorted, so the order of
    // insertion into a map plays no part in a comparison.
    const QByteArray wrapped = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray fixture(const QString &name)
{
    // QFINDTESTDATA looks the path up relative to the test's source and build directories, so the
    // working directory need not be the source tree. A missing file ends the run through qFatal,
    // because QVERIFY returns without a value and cannot be used in a function that returns one.
    QFile file(QFINDTESTDATA(QStringLiteral("fixtures/lastfm/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// JSON written with single quotes, for readable rows.
QByteArray json(const char *text)
{
    // Every single quote is replaced, so a row written this way cannot contain an apostrophe in
    // its text.
    return QByteArray(text).replace('\'', '"');
}

// Builds an expected entry with exactly the two keys the artist reader produces; an extra or
// missing key would show in the comparison.
QVariantMap similarArtist(const QString &name, const QString &imageURL)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("imageURL"), imageURL}};
}

// Builds an expected track. A null imageURL, the default, leaves the key out altogether, while an
// empty but non-null text is stored under the key. The two differ in the readers' output: a track
// with no usable image has no imageURL, a track whose image text is empty has an empty one.
QVariantMap similarMusic(const QString &title, const QString &artist, const QString &imageURL = QString())
{
    QVariantMap music{{QStringLiteral("title"), title}, {QStringLiteral("artist"), artist}};
    if (!imageURL.isNull())
        music.insert(QStringLiteral("imageURL"), imageURL);
    return music;
}

// Both keys are present even when there is nothing to say, matching the reader, which gives an
// empty text and an empty list rather than dropping a key.
QVariantMap info(const QString &text, const QVariantList &similarArtists = {})
{
    return {{QStringLiteral("info"), text}, {QStringLiteral("similarArtists"), similarArtists}};
}

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Cover: return "cover";
    case Kind::Info: return "artist";
    case Kind::Similar: return "similar";
    }
    return "";
}

// The order matters to kindsAreIndependent, which matches its list of calls to this list by index.
const QList<Kind> kKinds{Kind::Cover, Kind::Info, Kind::Similar};

// A reply each lookup reads as a result, and that result.
QByteArray goodBody(Kind kind)
{
    switch (kind) {
    case Kind::Cover: return fixture(QStringLiteral("track_search_list.json"));
    case Kind::Info: return fixture(QStringLiteral("artist_getinfo.json"));
    case Kind::Similar: return fixture(QStringLiteral("track_getsimilar.json"));
    }
    return {};
}

// Derives the expectation from the reader itself, so a test comparing with it checks that the
// network path delivers what the reader makes of the body. Whether the reader is right is checked
// by the literal values in replies_data and readersTakeAnything_data.
QVariant goodResult(Kind kind)
{
    return read(kind, goodBody(kind));
}

} // namespace

// Needed for the Kind columns. It comes after the namespace closes because the macro must be at
// global scope, and before the class that uses it.
Q_DECLARE_METATYPE(Kind)

class ZRLastFMTest : public QObject
{
    Q_OBJECT

    std::optional<test::Root> m_root;

    // One server listens for the whole run, since its address is put into the environment once;
    // init empties its routes and requests so that tests don't see each other's.
    TestHTTPServer m_server;
    QList<int> m_counts; // every value of the activity counter, in order
    // Counter value once init has added its own increment; the expected histories are written as
    // offsets from it.
    int m_baseline = 0;

    // The counter starts above zero, so one decrement too many shows.
    QList<int> counts(std::initializer_list<int> offsets) const
    {
        // With a baseline of 1, counts({1, 0}) gives 2, 1: one lookup started and ended.
        QList<int> values;
        for (const int offset : offsets)
            values << m_baseline + offset;
        return values;
    }

    // Waits until nothing is running: the counter is back at the baseline and no kind has a
    // current operation. Tests call it before their final checks so that a second callback or a
    // surplus decrement has had time to show.
    void settle()
    {
        QTRY_COMPARE(NetworkActivity::shared().activityCount(), m_baseline);
        QTRY_VERIFY(!currentOperation(Kind::Cover) && !currentOperation(Kind::Info) && !currentOperation(Kind::Similar));
        // With no recorded change nothing was started in this test, so the extra wait is skipped
        // and tests of the readers alone stay fast.
        if (!m_counts.isEmpty())
            QTest::qWait(50); // a late completion would arrive now
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // Set once before any test starts a lookup, so that requests go to the local server
        // instead of the real service.
        qputenv("ZARNIK_LASTFM_ENDPOINT", QByteArray(m_server.baseURL().toUtf8() + '/'));
    }

    // Runs before each test function and again for each of its data rows, so rows cannot lean on
    // what an earlier one left behind.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // A new Root for each run; holding it in an optional lets cleanup destroy it at a chosen
        // moment, after settle.
        m_root.emplace();
        connect(&NetworkActivity::shared(), &NetworkActivity::activityCountChanged, this,
                [this](int count) { m_counts << count; });
        // Two tests switch loading off and one of them ends that way, so it is switched on again
        // here.
        ZRSettings::sharedSettings().setIsNotToLoadInfo(false);
        NetworkActivity::shared().incrementActivityCount();
        m_baseline = NetworkActivity::shared().activityCount();
        // The increment above may itself be recorded, so the list is emptied after it. Clearing
        // earlier would put an extra first value in the histories the tests compare.
        m_counts.clear();
    }

    // Runs after failed tests too. The order counts: first wait for lookups still running, then
    // take back the increment made in init, and destroy the Root last.
    void cleanup()
    {
        settle();
        NetworkActivity::shared().decrementActivityCount();
        m_root.reset();
    }

    // Each row describes the same query twice. The pairs are compared with the decoded query and
    // the raw text with the bytes sent, which also fixes the order of parameters and the
    // percent-encoding.
    void requestAddresses_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("pairs"); // key, value, ... before the API key
        QTest::addColumn<QByteArray>("rawQuery");
        // Title and artist are full of characters that would break a query if sent bare: & %26, =
        // %3D, # %23, ? %3F, / %2F, + %2B, space %20, and Cyrillic as UTF-8 bytes, so К becomes
        // %D0%9A. The characters ~._- must stay as they are.
        const QString title = QStringLiteral("Rock & Roll = #1?");
        const QString artist = QStringLiteral("AC/DC+Кино ~._-");
        // The key is joined without encoding, so the expected raw text holds only for a key whose
        // characters need none.
        const QByteArray key = "&api_key=" + AppConfig::lastFMAPIKey().toUtf8();
        QTest::newRow("cover") << Kind::Cover
            << QStringList{QStringLiteral("method"), QStringLiteral("track.search"), QStringLiteral("format"), QStringLiteral("json"),
                           QStringLiteral("track"), title, QStringLiteral("artist"), artist}
            << QByteArray("method=track.search&format=json&track=Rock%20%26%20Roll%20%3D%20%231%3F"
                          "&artist=AC%2FDC%2B%D0%9A%D0%B8%D0%BD%D0%BE%20~._-" + key);
        // The artist lookup sends no track and asks for lang=ru, the language of the text.
        QTest::newRow("artist") << Kind::Info
            << QStringList{QStringLiteral("method"), QStringLiteral("artist.getInfo"), QStringLiteral("format"), QStringLiteral("json"),
                           QStringLiteral("artist"), artist, QStringLiteral("lang"), QStringLiteral("ru"),
                           QStringLiteral("autocorrect"), QStringLiteral("1")}
            << QByteArray("method=artist.getInfo&format=json&artist=AC%2FDC%2B%D0%9A%D0%B8%D0%BD%D0%BE%20~._-"
                          "&lang=ru&autocorrect=1" + key);
        QTest::newRow("similar") << Kind::Similar
            << QStringList{QStringLiteral("method"), QStringLiteral("track.getsimilar"), QStringLiteral("format"), QStringLiteral("json"),
                           QStringLiteral("track"), title, QStringLiteral("artist"), artist, QStringLiteral("limit"), QStringLiteral("4"),
                           QStringLiteral("autocorrect"), QStringLiteral("1")}
            << QByteArray("method=track.getsimilar&format=json&track=Rock%20%26%20Roll%20%3D%20%231%3F"
                          "&artist=AC%2FDC%2B%D0%9A%D0%B8%D0%BD%D0%BE%20~._-&limit=4&autocorrect=1" + key);
    }

    void requestAddresses()
    {
        QFETCH(Kind, kind);
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, rawQuery);
        m_server.route(kPath, Reply::json(goodBody(kind)));
        const auto calls = std::make_shared<Calls>();
        // These must be the same title and artist as in requestAddresses_data, which builds its
        // expected queries from them.
        lookup(kind, calls, QStringLiteral("Rock & Roll = #1?"), QStringLiteral("AC/DC+Кино ~._-"));
        QTRY_COMPARE(calls->count, 1);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, kPath);
        QList<QPair<QString, QString>> expected;
        // Turns the flat list into pairs: the 8 texts of the cover row become 4 pairs, and api_key
        // is added as the fifth. The bound i + 1 keeps an unpaired last text from being read past
        // the end.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            expected.append({pairs[i], pairs[i + 1]});
        expected.append({QStringLiteral("api_key"), AppConfig::lastFMAPIKey()});
        QCOMPARE(requests[0].query, expected);
        QCOMPARE(requests[0].rawQuery, rawQuery);
    }

    // Real Last.fm replies and failures, through the network.
    void replies_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QVariant>("result");

        const QString believe = QStringLiteral("http://userserve-ak.last.fm/serve/300x300/88058453.png");
        // The cover reader accepts a list of tracks, from which it takes the first, as well as a
        // lone track object; both fixtures lead to the same address.
        QTest::newRow("cover: track list, the first counts") << Kind::Cover << Reply::json(fixture(QStringLiteral("track_search_list.json")))
                                                             << QVariant(believe);
        QTest::newRow("cover: single track object") << Kind::Cover << Reply::json(fixture(QStringLiteral("track_search_single.json")))
                                                    << QVariant(believe);
        // An extralarge image with empty text is still a result, an empty one. With no extralarge
        // image at all, as in the next row, there is no result.
        QTest::newRow("cover: empty extralarge text") << Kind::Cover
            << Reply::json(fixture(QStringLiteral("track_search_empty_extralarge.json"))) << QVariant(QStringLiteral(""));
        QTest::newRow("cover: no extralarge image") << Kind::Cover
            << Reply::json(fixture(QStringLiteral("track_search_no_extralarge.json"))) << QVariant();
        QTest::newRow("cover: no match, trackmatches is text") << Kind::Cover
            << Reply::json(fixture(QStringLiteral("track_search_no_match.json"))) << QVariant();
        QTest::newRow("cover: empty track list") << Kind::Cover
            << Reply::json(fixture(QStringLiteral("track_search_empty_list.json"))) << QVariant();

        // Six similar artists in the row's name, four in the result, in the order of the list.
        // readersTakeAnything_data shows the rule for such gaps: an artist without an extralarge
        // image is left out, not given an empty address. The biography keeps its trailing space.
        QTest::newRow("artist: biography and six similar artists") << Kind::Info
            << Reply::json(fixture(QStringLiteral("artist_getinfo.json")))
            << QVariant(info(QStringLiteral("Шер (англ. Cher, урождённая Шерилин Саркисян) — американская певица, "
                                            "дуэт \"Sonny & Cher\". "),
                             {similarArtist(QStringLiteral("Madonna"), QStringLiteral("http://userserve-ak.last.fm/serve/252/1.png")),
                              similarArtist(QStringLiteral("Kylie Minogue"), QStringLiteral("http://userserve-ak.last.fm/serve/252/3.png")),
                              similarArtist(QStringLiteral("Tina Turner"), QStringLiteral("http://userserve-ak.last.fm/serve/252/4.png")),
                              similarArtist(QStringLiteral("Bette Midler"), QStringLiteral("http://userserve-ak.last.fm/serve/252/5.png"))}));
        // Unlike a lone track in the cover lookup, a lone similar artist given as an object is not
        // read: the list stays empty, yet the artist reply as a whole still counts as a result.
        QTest::newRow("artist: one similar artist as an object") << Kind::Info
            << Reply::json(fixture(QStringLiteral("artist_getinfo_single_similar.json"))) << QVariant(info(QStringLiteral("")));
        QTest::newRow("artist: no biography, similar is text") << Kind::Info
            << Reply::json(fixture(QStringLiteral("artist_getinfo_no_bio.json"))) << QVariant(info(QStringLiteral("")));
        QTest::newRow("artist: Last.fm error") << Kind::Info
            << Reply::json(fixture(QStringLiteral("error_artist_not_found.json"))) << QVariant();

        // Tracks without an image stay in the list and just lack the imageURL key, as Vogue does
        // here, whereas similar artists without one are dropped.
        QTest::newRow("similar: four tracks") << Kind::Similar << Reply::json(fixture(QStringLiteral("track_getsimilar.json")))
            << QVariant(QVariantList{
                   similarMusic(QStringLiteral("Strong Enough"), QStringLiteral("Cher"), QStringLiteral("http://userserve-ak.last.fm/serve/300x300/10.png")),
                   similarMusic(QStringLiteral("Vogue"), QStringLiteral("Madonna")),
                   similarMusic(QStringLiteral("Can't Get You Out of My Head"), QStringLiteral("Kylie Minogue"),
                                QStringLiteral("http://userserve-ak.last.fm/serve/300x300/12.png")),
                   similarMusic(QStringLiteral("Пачка сигарет"), QStringLiteral("Кино"))});
        QTest::newRow("similar: one track as an object") << Kind::Similar
            << Reply::json(fixture(QStringLiteral("track_getsimilar_single.json"))) << QVariant();
        // An empty list is a result, whereas a lone track object or a reply with no match gives
        // none.
        QTest::newRow("similar: empty list") << Kind::Similar
            << Reply::json(fixture(QStringLiteral("track_getsimilar_empty.json"))) << QVariant(QVariantList());
        QTest::newRow("similar: no match") << Kind::Similar
            << Reply::json(fixture(QStringLiteral("track_getsimilar_no_match.json"))) << QVariant();

        // One cut reply serves all three kinds, since an incomplete reply must give nothing
        // whichever lookup asked for it.
        Reply truncated = Reply::json(goodBody(Kind::Cover));
        truncated.mode = Reply::Mode::Truncate;
        truncated.truncateAfter = 40;
        Reply closed;
        closed.mode = Reply::Mode::Close;
        for (const Kind kind : kKinds) {
            QTest::addRow("%s: Last.fm error object", nameOf(kind)) << kind
                << Reply::json(fixture(QStringLiteral("error_track_not_found.json"))) << QVariant();
            QTest::addRow("%s: Last.fm error with status 403", nameOf(kind)) << kind
                << Reply::json(fixture(QStringLiteral("error_invalid_api_key.json")), 403) << QVariant();
            // The body alone would be read as a result here, so this row shows that the HTTP
            // status is enough to reject a reply. The row with HTML and status 200 is the reverse:
            // there the body has to be rejected.
            QTest::addRow("%s: good body with status 500", nameOf(kind)) << kind << Reply::json(goodBody(kind), 500) << QVariant();
            QTest::addRow("%s: HTML error page", nameOf(kind)) << kind
                << Reply::text(fixture(QStringLiteral("html_bad_gateway.html")), 502) << QVariant();
            QTest::addRow("%s: HTML with status 200", nameOf(kind)) << kind
                << Reply::text(fixture(QStringLiteral("html_bad_gateway.html"))) << QVariant();
            QTest::addRow("%s: top-level array", nameOf(kind)) << kind << Reply::json("[{\"results\":{}}]") << QVariant();
            QTest::addRow("%s: truncated body", nameOf(kind)) << kind << truncated << QVariant();
            QTest::addRow("%s: connection closed", nameOf(kind)) << kind << closed << QVariant();
        }
    }

    void replies()
    {
        QFETCH(Kind, kind);
        QFETCH(Reply, reply);
        QFETCH(QVariant, result);
        m_server.route(kPath, reply);
        const auto calls = std::make_shared<Calls>();
        lookup(kind, calls, QStringLiteral("Believe"), QStringLiteral("Cher"));
        // Checked before the event loop has run, so the operation must be in place by the time the
        // lookup returns.
        QVERIFY(currentOperation(kind));
        QTRY_COMPARE(calls->count, 1);
        QVERIFY(!currentOperation(kind));
        QCOMPARE(NetworkActivity::shared().activityCount(), m_baseline); // counted down before the callback
        // The callback count is compared again after this wait, which catches a callback that
        // arrives twice. The history at the end then requires exactly one increment and one
        // decrement, for failed replies as well as good ones.
        settle();
        QCOMPARE(calls->count, 1);
        QCOMPARE(show(calls->value), show(result));
        QCOMPARE(m_counts, counts({1, 0}));
    }

    // The readers on their own, with values of every other type where the reading expects one.
    void readersTakeAnything_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("result");

        // In the rows below {} is an invalid QVariant, meaning no result.
        const auto cover = [](const char *name, const char *body, const QVariant &result) {
            QTest::addRow("cover: %s", name) << Kind::Cover << json(body) << result;
        };
        cover("results is text", "{'results':'x'}", {});
        cover("results is null", "{'results':null}", {});
        cover("trackmatches is a list", "{'results':{'trackmatches':[{'track':[]}]}}", {});
        cover("trackmatches is null", "{'results':{'trackmatches':null}}", {});
        cover("no track", "{'results':{'trackmatches':{}}}", {});
        cover("track is text", "{'results':{'trackmatches':{'track':'Believe'}}}", {});
        cover("track is a number", "{'results':{'trackmatches':{'track':5}}}", {});
        // The second track has a usable image, but the reader looks at the first alone and does
        // not search on when that one is unusable.
        cover("first track is text", "{'results':{'trackmatches':{'track':['x',{'image':[{'size':'extralarge','#text':'u'}]}]}}}", {});
        cover("image is an object", "{'results':{'trackmatches':{'track':{'image':{'size':'extralarge','#text':'u'}}}}}", {});
        // The walk passes over a text, a number, a null, a list and the large image, and stops at
        // the first extralarge entry: u is taken, second is not.
        cover("image entries of other types before the match",
              "{'results':{'trackmatches':{'track':{'image':['x',5,null,[],{'size':'large','#text':'l'},"
              "{'size':'extralarge','#text':'u'},{'size':'extralarge','#text':'second'}]}}}}",
              QStringLiteral("u"));
        cover("size in other letter case", "{'results':{'trackmatches':{'track':{'image':[{'size':'ExtraLarge','#text':'u'}]}}}}", {});
        // Once an extralarge entry is found its text is converted, whatever its type: a missing
        // #text gives (null), a JSON null gives <null>, and the number 42 gives 42. Neither of the
        // first two turns into no result.
        cover("no #text", "{'results':{'trackmatches':{'track':{'image':[{'size':'extralarge'}]}}}}", QStringLiteral("(null)"));
        cover("#text is null", "{'results':{'trackmatches':{'track':{'image':[{'size':'extralarge','#text':null}]}}}}",
              QStringLiteral("<null>"));
        cover("#text is a number", "{'results':{'trackmatches':{'track':{'image':[{'size':'extralarge','#text':42}]}}}}",
              QStringLiteral("42"));

        const auto artist = [](const char *name, const char *body, const QVariant &result) {
            QTest::addRow("artist: %s", name) << Kind::Info << json(body) << result;
        };
        artist("artist is text", "{'artist':'Cher'}", {});
        artist("artist is null", "{'artist':null}", {});
        artist("artist is a list", "{'artist':[{'bio':{'summary':'x'}}]}", {});
        // It is enough that artist is an object: parts of the wrong type below it give an empty
        // text and an empty list instead of rejecting the reply.
        artist("bio is a list, similar is a list", "{'artist':{'bio':['x'],'similar':[{'artist':[]}]}}", info(QStringLiteral("")));
        artist("summary is null", "{'artist':{'bio':{'summary':null}}}", info(QStringLiteral("")));
        artist("no summary", "{'artist':{'bio':{}}}", info(QStringLiteral("")));
        artist("summary is a number", "{'artist':{'bio':{'summary':1999}}}", info(QStringLiteral("1999")));
        // The leading spaces and line break go, the lower-case phrase stays, and the text is cut
        // at the first of the two capitalised ones. The space before the cut remains, so the end
        // is not trimmed after cutting.
        artist("only the exact phrase cuts",
               "{'artist':{'bio':{'summary':' \\n text read more about it. Read more about Read more about x '}}}",
               info(QStringLiteral("text read more about it. ")));
        // Seven entries, two results. The text, number and null are skipped, A has no image and B
        // has one that is not a list. The nameless entry is kept as (null) because its image is
        // usable, and the name 7 becomes text.
        artist("similar artists of other types",
               "{'artist':{'similar':{'artist':['x',5,null,{'name':'A'},{'name':'B','image':'x'},"
               "{'image':[{'size':'extralarge','#text':'u'}]},{'name':7,'image':[{'size':'extralarge','#text':'v'}]}]}}}",
               info(QStringLiteral(""), {similarArtist(QStringLiteral("(null)"), QStringLiteral("u")),
                                         similarArtist(QStringLiteral("7"), QStringLiteral("v"))}));

        const auto similar = [](const char *name, const char *body, const QVariant &result) {
            QTest::addRow("similar: %s", name) << Kind::Similar << json(body) << result;
        };
        similar("similartracks is text", "{'similartracks':'x'}", {});
        similar("similartracks is a list", "{'similartracks':[{'track':[]}]}", {});
        similar("track is text", "{'similartracks':{'track':'x'}}", {});
        similar("no track", "{'similartracks':{}}", {});
        // Four elements in, four tracks out: none is dropped. The bare text has neither name nor
        // artist, so both read (null); an artist given as text counts as missing, and a null name
        // reads <null>. A's image is an object rather than a list, so it has no imageURL, while B
        // keeps an empty one.
        similar("elements of other types",
                "{'similartracks':{'track':['x',{'name':1999,'artist':'Prince'},"
                "{'name':'A','artist':{'name':null},'image':{'size':'extralarge','#text':'u'}},"
                "{'name':'B','artist':{'name':'C'},'image':[{'size':'extralarge','#text':''}]}]}}",
                QVariantList{similarMusic(QStringLiteral("(null)"), QStringLiteral("(null)")),
                             similarMusic(QStringLiteral("1999"), QStringLiteral("(null)")),
                             similarMusic(QStringLiteral("A"), QStringLiteral("<null>")),
                             similarMusic(QStringLiteral("B"), QStringLiteral("C"), QStringLiteral(""))});

        // 100000 brackets opened and not closed: the reader must give up with no result instead of
        // recursing until the stack runs out.
        QByteArray deep(100000, '[');
        for (const Kind kind : kKinds) {
            QTest::addRow("%s: not JSON", nameOf(kind)) << kind << QByteArray("Track not found") << QVariant();
            QTest::addRow("%s: empty body", nameOf(kind)) << kind << QByteArray() << QVariant();
            QTest::addRow("%s: HTML page", nameOf(kind)) << kind << fixture(QStringLiteral("html_bad_gateway.html")) << QVariant();
            QTest::addRow("%s: top-level text", nameOf(kind)) << kind << QByteArray("\"x\"") << QVariant();
            // Works while each good fixture is longer than 100 bytes; a shorter one would pass
            // uncut and give a result.
            QTest::addRow("%s: cut off", nameOf(kind)) << kind << goodBody(kind).left(100) << QVariant();
            QTest::addRow("%s: deeply nested", nameOf(kind)) << kind << deep << QVariant();
            QTest::addRow("%s: reply is a list", nameOf(kind)) << kind << QByteArray("[]") << QVariant();
            // Info and Similar get the cover body and Cover gets the artist body, so valid JSON of
            // the wrong shape reaches each reader.
            QTest::addRow("%s: reply of another lookup", nameOf(kind)) << kind
                << goodBody(kind == Kind::Cover ? Kind::Info : Kind::Cover) << QVariant();
        }
    }

    void readersTakeAnything()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, result);
        QCOMPARE(show(read(kind, body)), show(result));
    }

    // Switched off, every lookup answers nothing before it returns and sends nothing.
    void switchedOffLookupsAnswerAtOnce()
    {
        // Answers by the method parameter, so that a lookup which did send a request would get a
        // good reply and fail the checks below, not pass as a failed lookup.
        m_server.route(kPath, [](const RecordedRequest &request) {
            return Reply::json(goodBody(request.queryValue(QStringLiteral("method")) == u"track.search" ? Kind::Cover
                                        : request.queryValue(QStringLiteral("method")) == u"artist.getInfo" ? Kind::Info
                                                                                                           : Kind::Similar));
        });
        ZRSettings::sharedSettings().setIsNotToLoadInfo(true);
        for (const Kind kind : kKinds) {
            const auto calls = std::make_shared<Calls>();
            // A fresh record is already invalid, so the later check would prove nothing; with this
            // text in place, the callback must have overwritten it.
            calls->value = QStringLiteral("untouched");
            lookup(kind, calls, QStringLiteral("Believe"), QStringLiteral("Cher"));
            // A plain QCOMPARE without waiting: the callback has to run inside the call itself.
            QCOMPARE(calls->count, 1);
            QVERIFY(!calls->value.isValid());
            QVERIFY(!currentOperation(kind));
        }
        QVERIFY(m_counts.isEmpty());

        // A lookup afterwards is the only request the server ever sees.
        ZRSettings::sharedSettings().setIsNotToLoadInfo(false);
        const auto calls = std::make_shared<Calls>();
        lookup(Kind::Cover, calls, QStringLiteral("Believe"), QStringLiteral("Cher"));
        QTRY_COMPARE(calls->count, 1);
        QCOMPARE(m_server.requestCount(), 1);
    }

    void switchingOffLeavesARunningLookupAlone_data()
    {
        QTest::addColumn<Kind>("kind");
        for (const Kind kind : kKinds)
            QTest::newRow(nameOf(kind)) << kind;
    }

    void switchingOffLeavesARunningLookupAlone()
    {
        QFETCH(Kind, kind);
        Reply reply = Reply::json(goodBody(kind));
        // Holds the reply back long enough for the setting to change while the request is under
        // way.
        reply.delayMs = 200;
        m_server.route(kPath, reply);
        const auto running = std::make_shared<Calls>();
        lookup(kind, running, QStringLiteral("Believe"), QStringLiteral("Cher"));
        QVERIFY(m_server.waitForRequests(1));

        ZRSettings::sharedSettings().setIsNotToLoadInfo(true);
        const auto off = std::make_shared<Calls>();
        lookup(kind, off, QStringLiteral("Believe"), QStringLiteral("Cher"));
        QCOMPARE(off->count, 1);
        QVERIFY(!off->value.isValid());
        // The lookup made while switched off must not replace the running operation, unlike a
        // second lookup made while loading is on. The final history {1, 0} also shows that it was
        // not counted.
        QVERIFY(currentOperation(kind));

        QTRY_COMPARE(running->count, 1);
        QCOMPARE(show(running->value), show(goodResult(kind)));
        settle();
        QCOMPARE(m_counts, counts({1, 0}));
    }

    void newerLookupReplacesTheRunningOne_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("replyOnItsWay"); // else the first request hangs
        for (const Kind kind : kKinds) {
            QTest::addRow("%s, first request hanging", nameOf(kind)) << kind << false;
            QTest::addRow("%s, first reply already on its way", nameOf(kind)) << kind << true;
        }
    }

    // A second lookup of the same kind must silence the first for good, whether the first reply is
    // still missing or already sent but not handled.
    void newerLookupReplacesTheRunningOne()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, replyOnItsWay);
        const QByteArray body = goodBody(kind);
        m_server.route(kPath, [body, replyOnItsWay](const RecordedRequest &request) {
            Reply reply = Reply::json(body);
            // The artist tells the two requests apart because it is the parameter all three
            // lookups send; the info lookup has no title.
            if (request.queryValue(QStringLiteral("artist")) == u"first") {
                if (replyOnItsWay)
                    reply.delayMs = 100;
                else
                    reply.mode = Reply::Mode::Stall;
            }
            return reply;
        });
        const auto first = std::make_shared<Calls>();
        const auto second = std::make_shared<Calls>();
        lookup(kind, first, QStringLiteral("first"), QStringLiteral("first"));
        // Keeping this pointer lets the test see the replaced operation finish after the client
        // has let go of it. It also keeps the object alive, so the new operation cannot reuse its
        // address and look the same.
        const HTTPOperationPtr replaced = currentOperation(kind);
        QVERIFY(replaced);
        QVERIFY(m_server.waitForRequests(1));
        if (replyOnItsWay) {
            // The event loop does not run meanwhile: the answer is sent but not handled yet.
            QDeadlineTimer deadline(5000);
            // Sleeping blocks this thread, so the wait relies on the server answering without its
            // event loop. The deadline ends the loop after 5 seconds, and the comparison below
            // then reports the failure.
            while (m_server.answeredCount() < 1 && !deadline.hasExpired())
                QThread::msleep(2);
        }
        // The row takes the path it is named for.
        QCOMPARE(m_server.answeredCount(), replyOnItsWay ? 1 : 0);
        QCOMPARE(first->count, 0);

        lookup(kind, second, QStringLiteral("second"), QStringLiteral("second"));
        QVERIFY(currentOperation(kind) != replaced);
        // Read before the event loop runs again: 1 for the first lookup, 0 when it is replaced, 1
        // for the second. The last 0 comes when the second ends; another decrement from the
        // replaced one would show as an extra value.
        QCOMPARE(m_counts, counts({1, 0, 1})); // counted down at once
        QTRY_COMPARE(second->count, 1);
        QTRY_VERIFY(replaced->isFinished());
        settle();
        QCOMPARE(first->count, 0);
        QCOMPARE(second->count, 1);
        QCOMPARE(show(second->value), show(goodResult(kind)));
        QCOMPARE(m_counts, counts({1, 0, 1, 0}));
    }

    // Starts 20 lookups of one kind without returning to the event loop in between. Each replaces
    // the one before, so numbers 0 to 18 stay silent and 19 gets the result.
    void manyQuickLookupsCostOneRequestEach()
    {
        Reply reply = Reply::json(goodBody(Kind::Cover));
        reply.delayMs = 50;
        m_server.route(kPath, reply);
        QList<CallsPtr> calls;
        for (int i = 0; i < 20; ++i) {
            calls << std::make_shared<Calls>();
            lookup(Kind::Cover, calls.last(), QString::number(i), QStringLiteral("Cher"));
        }
        // One above the baseline, not 20: each replaced lookup has already been counted down.
        QCOMPARE(NetworkActivity::shared().activityCount(), m_baseline + 1);
        QTRY_COMPARE(calls.last()->count, 1);
        settle();
        for (int i = 0; i + 1 < calls.size(); ++i)
            QCOMPARE(calls[i]->count, 0);
        QCOMPARE(show(calls.last()->value), show(goodResult(Kind::Cover)));
    }

    // Replacement works within one kind. Lookups of different kinds run side by side, hence three
    // above the baseline here and a result of its own for each.
    void kindsAreIndependent()
    {
        m_server.route(kPath, [](const RecordedRequest &request) {
            const QString method = request.queryValue(QStringLiteral("method"));
            Reply reply = Reply::json(goodBody(method == u"track.search" ? Kind::Cover
                                               : method == u"artist.getInfo" ? Kind::Info
                                                                             : Kind::Similar));
            // The delay keeps all three unanswered while they are started and counted.
            reply.delayMs = 100;
            return reply;
        });
        QList<CallsPtr> calls;
        for (const Kind kind : kKinds) {
            calls << std::make_shared<Calls>();
            lookup(kind, calls.last(), QStringLiteral("Believe"), QStringLiteral("Cher"));
        }
        QCOMPARE(NetworkActivity::shared().activityCount(), m_baseline + 3);
        for (qsizetype i = 0; i < kKinds.size(); ++i) {
            QTRY_COMPARE(calls[i]->count, 1);
            QCOMPARE(show(calls[i]->value), show(goodResult(kKinds[i])));
        }
    }

    // A null callback must be skipped both for a result and for none: the cover body is routed for
    // all three lookups, and the artist and similar readers find nothing in it. The check is that
    // three requests arrive and settle then sees the counter and operations return to rest.
    void absentCallbackIsSkipped()
    {
        m_server.route(kPath, Reply::json(goodBody(Kind::Cover)));
        ZRLastFM::sharedLastFM().searchCoverForMusicWithTitle(QStringLiteral("Believe"), QStringLiteral("Cher"), nullptr);
        ZRLastFM::sharedLastFM().getInfoOfArtist(QStringLiteral("Cher"), nullptr);
        ZRLastFM::sharedLastFM().getSimilarForTrack(QStringLiteral("Believe"), QStringLiteral("Cher"), nullptr);
        QVERIFY(m_server.waitForRequests(3));
        settle();
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
ZARNIK_TEST_MAIN(ZRLastFMTest)
#include "tst_zrlastfm.moc"
