/*
 * Runs the facade's three Last.fm lookups against a local HTTP server and records the
 * notifications they post, then checks the styled titles the facade builds for counts. A lookup
 * posts its start before the call returns, followed by one found or not-found notification unless
 * a newer lookup replaces it. The observers made in init() append to m_posted, which the tests
 * read in order of arrival. The server address is put in the environment before the first root is
 * built, and cleanup() waits for running lookups before the observers and the root go away.
 */
#include "CMusic.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "ZRService.h"
#include "ZRSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

Q_DECLARE_METATYPE(test::Reply)

namespace {

enum class Kind { Cover, Info, Similar };

// The three lookups share this path, so one route answers whichever of them runs; a handler has to
// look at the query to tell requests apart.
const QString kPath = QStringLiteral("/2.0/");
const QColor kWhite(255, 255, 255);
const QColor kOrange(245, 160, 47);

// What an observer saw at the moment of posting. The payload holds a shared pointer to the track,
// so a later change to the track shows through it; the cover address is therefore copied out as
// text.
struct Posted {
    QString name;
    QVariantMap userInfo;
    QString coverURLStringWhenPosted; // of the "music" in the payload
};

QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("fixtures/lastfm/") + name));
    // A missing file stops the whole run, because an empty body could pass for a genuine "not
    // found" reply.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QByteArray show(const QVariant &value)
{
    // QJsonDocument takes just an array or an object at the top, so the value goes into a
    // one-element array and the outer brackets are cut off again: an empty string becomes [""] and
    // then "". Object keys come out sorted, which fixes the order in the expected texts.
    const QByteArray wrapped = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

CMusicPtr makeMusic(const QString &mID, const QString &title = QStringLiteral("Believe"))
{
    auto music = std::make_shared<CMusic>();
    music->setMID(mID);
    music->setTitle(title);
    music->setArtist(QStringLiteral("Cher"));
    // A known old address lets the tests tell an untouched cover from a replaced one.
    music->setCoverURLString(QStringLiteral("http://old.example/cover.png"));
    return music;
}

CMusicPtr musicOf(const Posted &posted)
{
    return posted.userInfo.value(QStringLiteral("music")).value<CMusicPtr>();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, and before the first use of Kind as
// a data column.
Q_DECLARE_METATYPE(Kind)

class ZRServiceLastFMTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    std::optional<test::Root> m_root;
    std::unique_ptr<QObject> m_observer;
    QList<Posted> m_posted;

    void lookup(Kind kind, const CMusicPtr &music)
    {
        switch (kind) {
        case Kind::Cover: m_root->service().lastFMSearchCoverForMusic(music); break;
        case Kind::Info: m_root->service().lastFMGetInfoOfMusic(music); break;
        case Kind::Similar: m_root->service().lastFMGetSimilarMusicForMusic(music); break;
        }
    }

    QStringList postedNames() const
    {
        QStringList names;
        for (const Posted &posted : m_posted)
            names << posted.name;
        return names;
    }

    void settle()
    {
        // The extra 50 ms after the count reaches zero give a surplus notification time to arrive,
        // so that the comparisons after settle() notice it.
        QTRY_COMPARE(NetworkActivity::shared().activityCount(), 0);
        QTest::qWait(50);
    }

    // Number over word: the number in 15 points, the rest in 12, one colour, centred.
    static void compareTitle(const StyledText &title, const QString &number, const QString &word, const QColor &color)
    {
        // For 21 friends the text is "21\n Друг", 8 characters: the first run starts at 0 with
        // length 2 and the second at 2 with length 6, so the line break and the space belong to
        // the smaller run.
        QCOMPARE(title.text(), number + QStringLiteral("\n ") + word);
        QCOMPARE(title.alignment(), Qt::AlignHCenter);
        const QList<StyledText::Run> runs = title.runs();
        // QCOMPARE returns on failure, so the indexing below is reached with exactly two runs. The
        // return leaves this helper alone; the calling test goes on with its next title.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].start, 0);
        QCOMPARE(runs[0].length, number.size());
        QCOMPARE(runs[1].start, number.size());
        QCOMPARE(runs[1].length, title.length() - number.size());
        const QList<int> sizes{15, 12};
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QVERIFY(runs[i].font && runs[i].color);
            QCOMPARE(runs[i].font->families().value(0), QStringLiteral("AvenirNext-Medium"));
            QCOMPARE(runs[i].font->pixelSize(), sizes[i]);
            QCOMPARE(runs[i].font->weight(), QFont::Medium);
            QCOMPARE(*runs[i].color, color);
            QCOMPARE(runs[i].color->alpha(), 255);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        AppRoot::Options options;
        options.shortVersion = QStringLiteral("9.9");
        m_root.emplace(options);
        // switchedOffLookupsAreNotFoundAtOnce() turns this setting on, so it is put back here for
        // the next test.
        ZRSettings::sharedSettings().setIsNotToLoadInfo(false);
        m_posted.clear();
        m_observer = std::make_unique<QObject>();
        // All nine lookup names are observed, so a notification of the wrong kind shows up as an
        // extra entry instead of going unnoticed.
        for (const QString &name : {NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_COVER_DID_FIND, NTF_MUSIC_COVER_DID_NOT_FIND,
                                    NTF_MUSIC_INFO_DID_START_FINDING, NTF_MUSIC_INFO_DID_FIND, NTF_MUSIC_INFO_DID_NOT_FIND,
                                    NTF_MUSIC_SIMILAR_DID_START_FINDING, NTF_MUSIC_SIMILAR_DID_FIND,
                                    NTF_MUSIC_SIMILAR_DID_NOT_FIND}) {
            NotificationCenter::defaultCenter().addObserver(name, m_observer.get(), [this](const Notification &notification) {
                const CMusicPtr music = notification.userInfo.value(QStringLiteral("music")).value<CMusicPtr>();
                m_posted << Posted{notification.name, notification.userInfo, music ? music->coverURLString() : QString()};
            });
        }
    }

    void cleanup()
    {
        settle();
        m_observer.reset();
        m_root.reset();
    }

    void lookupNotifications_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("answer");    // the second notification
        QTest::addColumn<QString>("resultKey"); // empty when not found
        QTest::addColumn<QByteArray>("result"); // as JSON

        QTest::newRow("cover found") << Kind::Cover << Reply::json(fixture(QStringLiteral("track_search_list.json")))
            << NTF_MUSIC_COVER_DID_FIND << QStringLiteral("coverImageURLString")
            << QByteArray("\"http://userserve-ak.last.fm/serve/300x300/88058453.png\"");
        // An empty address still counts as found, and the test then expects the track's cover to
        // become empty.
        QTest::newRow("cover found, empty address") << Kind::Cover
            << Reply::json(fixture(QStringLiteral("track_search_empty_extralarge.json"))) << NTF_MUSIC_COVER_DID_FIND
            << QStringLiteral("coverImageURLString") << QByteArray("\"\"");
        QTest::newRow("cover, no match") << Kind::Cover << Reply::json(fixture(QStringLiteral("track_search_no_match.json")))
            << NTF_MUSIC_COVER_DID_NOT_FIND << QString() << QByteArray();
        QTest::newRow("cover, HTML error page") << Kind::Cover << Reply::text(fixture(QStringLiteral("html_bad_gateway.html")), 502)
            << NTF_MUSIC_COVER_DID_NOT_FIND << QString() << QByteArray();
        QTest::newRow("artist found") << Kind::Info << Reply::json(fixture(QStringLiteral("artist_getinfo_single_similar.json")))
            << NTF_MUSIC_INFO_DID_FIND << QStringLiteral("infoDict") << QByteArray("{\"info\":\"\",\"similarArtists\":[]}");
        QTest::newRow("artist, Last.fm error") << Kind::Info << Reply::json(fixture(QStringLiteral("error_artist_not_found.json")))
            << NTF_MUSIC_INFO_DID_NOT_FIND << QString() << QByteArray();
        QTest::newRow("similar found") << Kind::Similar
            << Reply::json("{\"similartracks\":{\"track\":[{\"name\":\"Vogue\",\"artist\":{\"name\":\"Madonna\"}}]}}")
            << NTF_MUSIC_SIMILAR_DID_FIND << QStringLiteral("similarMusics")
            << QByteArray("[{\"artist\":\"Madonna\",\"title\":\"Vogue\"}]");
        // An empty list is a valid answer, whereas a lone track given as an object, in the next
        // row, is not found.
        QTest::newRow("similar, empty list is found") << Kind::Similar
            << Reply::json(fixture(QStringLiteral("track_getsimilar_empty.json"))) << NTF_MUSIC_SIMILAR_DID_FIND
            << QStringLiteral("similarMusics") << QByteArray("[]");
        QTest::newRow("similar, one track as an object") << Kind::Similar
            << Reply::json(fixture(QStringLiteral("track_getsimilar_single.json"))) << NTF_MUSIC_SIMILAR_DID_NOT_FIND << QString()
            << QByteArray();
    }

    void lookupNotifications()
    {
        QFETCH(Kind, kind);
        QFETCH(Reply, reply);
        QFETCH(QString, answer);
        QFETCH(QString, resultKey);
        QFETCH(QByteArray, result);
        const QString start = kind == Kind::Cover ? NTF_MUSIC_COVER_DID_START_FINDING
                              : kind == Kind::Info ? NTF_MUSIC_INFO_DID_START_FINDING
                                                   : NTF_MUSIC_SIMILAR_DID_START_FINDING;
        m_server.route(kPath, reply);
        const CMusicPtr music = makeMusic(QStringLiteral("7_-42"));
        const QString oldCover = music->coverURLString();

        lookup(kind, music);
        QCOMPARE(postedNames(), QStringList{start}); // before the call returns
        // Two notifications are awaited, then settle() leaves room for a third, so the exact list
        // below also shows that nothing extra was posted.
        QTRY_COMPARE(m_posted.size(), 2);
        settle();
        QCOMPARE(postedNames(), (QStringList{start, answer}));
        for (const Posted &posted : std::as_const(m_posted))
            QCOMPARE(musicOf(posted), music); // the very record passed in
        QCOMPARE(m_posted[0].userInfo.keys(), QStringList{QStringLiteral("music")});

        if (resultKey.isEmpty()) {
            QCOMPARE(m_posted[1].userInfo.keys(), QStringList{QStringLiteral("music")});
        } else {
            // Map keys come out in alphabetical order, so infoDict precedes music but
            // similarMusics follows it; sorting both sides removes that difference.
            QCOMPARE(sorted(m_posted[1].userInfo.keys()), sorted({QStringLiteral("music"), resultKey}));
            QCOMPARE(show(m_posted[1].userInfo.value(resultKey)), result);
        }
        if (kind == Kind::Cover) {
            // Observers of the found notification still see the old address; it is stored after.
            QCOMPARE(m_posted[1].coverURLStringWhenPosted, oldCover);
            // Not found leaves the old address; found stores the address from the payload, even an
            // empty one.
            if (resultKey.isEmpty())
                QCOMPARE(music->coverURLString(), oldCover);
            else
                QCOMPARE(music->coverURLString(), m_posted[1].userInfo.value(resultKey).toString());
        } else {
            QCOMPARE(music->coverURLString(), oldCover);
        }
    }

    void switchedOffLookupsAreNotFoundAtOnce()
    {
        ZRSettings::sharedSettings().setIsNotToLoadInfo(true);
        const CMusicPtr music = makeMusic(QStringLiteral("1_2"));
        m_root->service().lastFMSearchCoverForMusic(music);
        m_root->service().lastFMGetInfoOfMusic(music);
        m_root->service().lastFMGetSimilarMusicForMusic(music);
        // With the setting on, each call posts its start and its not-found before returning, so
        // the six entries are there in call order without the event loop having run.
        QCOMPARE(postedNames(), (QStringList{NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_COVER_DID_NOT_FIND,
                                             NTF_MUSIC_INFO_DID_START_FINDING, NTF_MUSIC_INFO_DID_NOT_FIND,
                                             NTF_MUSIC_SIMILAR_DID_START_FINDING, NTF_MUSIC_SIMILAR_DID_NOT_FIND}));
        QCOMPARE(music->coverURLString(), QStringLiteral("http://old.example/cover.png"));
        settle();
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Switching tracks quickly: the earlier track's lookup posts only its start.
    void replacedLookupPostsOnlyItsStart()
    {
        m_server.route(kPath, [](const RecordedRequest &request) {
            Reply reply = Reply::json(fixture(QStringLiteral("track_search_list.json")));
            // Just the earlier track's reply is held back, so its lookup is still open when the
            // second one begins.
            if (request.queryValue(QStringLiteral("track")) == u"Earlier")
                reply.mode = Reply::Mode::Stall;
            return reply;
        });
        const CMusicPtr earlier = makeMusic(QStringLiteral("1_1"), QStringLiteral("Earlier"));
        const CMusicPtr current = makeMusic(QStringLiteral("2_2"), QStringLiteral("Current"));
        m_root->service().lastFMSearchCoverForMusic(earlier);
        // Without this wait the second call could come before the first request reached the
        // server, and the test would not cover replacing a request under way.
        QVERIFY(m_server.waitForRequests(1));
        m_root->service().lastFMSearchCoverForMusic(current);
        QTRY_COMPARE(m_posted.size(), 3);
        // Passing here also means that the replaced lookup has stopped counting as network
        // activity, although it posts no end.
        settle();
        QCOMPARE(postedNames(), (QStringList{NTF_MUSIC_COVER_DID_START_FINDING, NTF_MUSIC_COVER_DID_START_FINDING,
                                             NTF_MUSIC_COVER_DID_FIND}));
        QCOMPARE(musicOf(m_posted[0]), earlier);
        QCOMPARE(musicOf(m_posted[1]), current);
        QCOMPARE(musicOf(m_posted[2]), current);
        QCOMPARE(earlier->coverURLString(), QStringLiteral("http://old.example/cover.png"));
        QCOMPARE(current->coverURLString(), QStringLiteral("http://userserve-ak.last.fm/serve/300x300/88058453.png"));
    }

    void friendsTitles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("word");
        const QString none = QStringLiteral("Друзей");
        const QString one = QStringLiteral("Друг");
        const QString few = QStringLiteral("Друга");
        // The last two digits come first: 11, 12 and 14 take the "none" word, and so do 111 and
        // 112. Otherwise a last digit of 1 gives "one" (21, 101), 2 or 4 gives "few" (22, 1004),
        // and 0 or 5 gives "none".
        for (const auto &[count, word] : QList<QPair<int, QString>>{{0, none}, {1, one}, {2, few}, {4, few}, {5, none},
                                                                    {11, none}, {12, none}, {14, none}, {21, one}, {22, few},
                                                                    {101, one}, {111, none}, {112, none}, {1004, few}})
            QTest::addRow("%d", count) << count << word;
    }

    void friendsTitles()
    {
        QFETCH(int, count);
        QFETCH(QString, word);
        compareTitle(m_root->service().getStringForFriends(count, 0), QString::number(count), word, kWhite);
        compareTitle(m_root->service().getStringForFriends(count, 4), QString::number(count), word, kOrange);
    }

    void favoritedTitles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("word");
        const QString zero = QStringLiteral("Избранного");
        const QString one = QStringLiteral("Избранное");
        const QString many = QStringLiteral("Избранных");
        // Zero has a word of its own here, and 2, 4 and 25 share one form. 21 goes with 1, while
        // 11 and 111 go with the many.
        for (const auto &[count, word] : QList<QPair<int, QString>>{{0, zero}, {1, one}, {2, many}, {4, many}, {11, many},
                                                                    {21, one}, {25, many}, {100, many}, {111, many}})
            QTest::addRow("%d", count) << count << word;
    }

    void favoritedTitles()
    {
        QFETCH(int, count);
        QFETCH(QString, word);
        compareTitle(m_root->service().getStringForFavorited(count, 0), QString::number(count), word, kWhite);
        compareTitle(m_root->service().getStringForFavorited(count, 4), QString::number(count), word, kOrange);
    }

    void searchTitles_data()
    {
        QTest::addColumn<quint32>("state");
        QTest::addColumn<QColor>("color");
        QTest::newRow("normal") << quint32(0) << kWhite;
        QTest::newRow("selected") << quint32(4) << kOrange;
        QTest::newRow("highlighted") << quint32(1) << kOrange;
    }

    void searchTitles()
    {
        QFETCH(quint32, state);
        QFETCH(QColor, color);
        // The word stays the same for 0 and 200, unlike in the friends and favourites titles.
        compareTitle(m_root->service().getStringForSearchResults(0, state), QStringLiteral("0"), QStringLiteral("Найдено"), color);
        compareTitle(m_root->service().getStringForSearchResults(200, state), QStringLiteral("200"), QStringLiteral("Найдено"), color);
        // A count of -1 stands for a search still running: the title is empty and has no runs,
        // whichever of the three states is asked for.
        const StyledText running = m_root->service().getStringForSearchResults(-1, state);
        QVERIFY(running.isEmpty());
        QVERIFY(running.runs().isEmpty());
    }
};

ZARNIK_GUI_TEST_MAIN(ZRServiceLastFMTest)
#include "tst_zrservicelastfm.moc"
