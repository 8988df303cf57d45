/*
 * Drives the facade's VK operations (search, audio lists, friends, adding a track, wall posts,
 * logout) against a local HTTP server and checks the requests sent, the records built or stored,
 * and the order of callbacks and notifications. Callbacks and observers both append to m_events,
 * so one list shows how they interleave. init() builds a root, signs in and registers the
 * observers; cleanup() waits for the network and checks that friends-list starts and ends balance.
 * A few tests call VKReplyReaders directly, without the server, to pin down how odd JSON values
 * are read.
 */
#include "CrashReporter.h"
#include "KQVK.h"
#include "Keychain.h"
#include "ManagedObjectContext.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UsageAnalytics.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "VKReplyReaders.h"
#include "ZRDataModel.h"
#include "ZRSearchHistoryManager.h"
#include "ZRService.h"
#include "ZRUser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

Q_DECLARE_METATYPE(test::Reply)

namespace {

// signIn() puts this in the keychain, and tests sign out by removing it again.
const QString kToken = QStringLiteral("TOKEN-zr-vk-secret");
const QString kStoreLink = QStringLiteral("https://store.example/app?id=1");
// These paths serve twice: to route replies and to look up the requests that arrived.
const QString kSearch = QStringLiteral("/method/audio.search");
const QString kAudioGet = QStringLiteral("/method/audio.get");
const QString kUsersGet = QStringLiteral("/method/users.get");
const QString kFriendsGet = QStringLiteral("/method/friends.get");
const QString kAudioAdd = QStringLiteral("/method/audio.add");
const QString kWallPost = QStringLiteral("/method/wall.post");

const QString kSuccess = QStringLiteral("success");
const QString kFailure = QStringLiteral("failure");

QJsonObject object(const char *json)
{
    // Text that does not parse, or is not an object, gives an empty object without an error, so a
    // slip in one of the literals below shows up as missing keys.
    return QJsonDocument::fromJson(json).object();
}

// Three tracks; B repeats A's stream address.
const QJsonObject kTrackA = object(R"({"aid":101,"owner_id":-42,"artist":"AC&#47;DC","title":"Rock &amp; Roll",)"
                                      R"("url":"cdn.example/a.mp3","duration":215,"album":7})");
const QJsonObject kTrackB = object(R"({"aid":102,"owner_id":-42,"artist":"Other","title":"Same stream",)"
                                      R"("url":"cdn.example/a.mp3","duration":100})");
// Id, owner and duration are texts here but numbers in the other two tracks, because the readers
// have to take both.
const QJsonObject kTrackC = object(R"({"aid":"103","owner_id":"5","artist":"C","title":"C",)"
                                      R"("url":"cdn.example/c.mp3","duration":"180"})");

// VK puts its answer under "response", so response(1) yields {"response":1}.
Reply response(const QJsonValue &value)
{
    return Reply::json(QJsonDocument(QJsonObject{{QStringLiteral("response"), value}}).toJson(QJsonDocument::Compact));
}

// Code 15 is treated as a failure, in contrast to code 201, which audioList_data() expects to give
// an empty list.
const Reply kVKError = Reply::json(R"({"error":{"error_code":15,"error_msg":"Access denied"}})");

Reply closedConnection()
{
    Reply reply;
    reply.mode = Reply::Mode::Close;
    return reply;
}

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

QStringList mIDsOf(const QList<CMusicPtr> &musics)
{
    QStringList ids;
    for (const CMusicPtr &music : musics)
        ids << music->mID();
    return ids;
}

QJsonValue parsed(const QByteArray &json)
{
    // The value is parsed inside an array because a JSON document is expected to have an array or
    // object at the top. Broken text yields an empty array, and at(0) then returns an undefined
    // value.
    return QJsonDocument::fromJson(QByteArray("[") + json + ']').array().at(0);
}

// Names go into the reply as given, so entities such as &amp; are left for the reader to decode.
QJsonObject user(int uid, const char *firstName, const char *lastName, int online = 0)
{
    return QJsonObject{{QStringLiteral("uid"), uid},
                       {QStringLiteral("first_name"), QString::fromUtf8(firstName)},
                       {QStringLiteral("last_name"), QString::fromUtf8(lastName)},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("photo_medium"), QStringLiteral("http://img.example/%1.jpg").arg(uid)}};
}

} // namespace

// The facade's VK operations against the real KQVK, store and notification centre, with VK played
// by a local HTTP server.
class ZRServiceVKTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    std::optional<test::Root> m_root;
    std::unique_ptr<QObject> m_observer;
    QStringList m_events;            // notification names and "success" / "failure", in order
    // Callbacks leave no entry here, so its indexes do not match those of m_events.
    QList<Notification> m_notifications;

    ZRService &service() { return ZRService::sharedService(); }
    ManagedObjectContext *context() const { return ManagedObjectContext::defaultContext(); }

    // Both parts matter: without the token a request is not sent, and the user id is what an audio
    // request falls back on when no id is given.
    void signIn()
    {
        Keychain::standard().setValue(UD_TOKEN_VK, kToken);
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("42"));
    }

    ZRService::VKSuccess onSuccess() { return [this] { m_events << kSuccess; }; }
    ZRService::VKFailure onFailure() { return [this] { m_events << kFailure; }; }
    // The list belongs to the calling test, which must wait for the callback before it returns.
    ZRService::VKMusicsSuccess onMusics(QList<CMusicPtr> *into)
    {
        return [this, into](const QList<CMusicPtr> &musics) {
            m_events << kSuccess;
            *into = musics;
        };
    }

    // Every request answered and every late (cancelled) reply delivered.
    void settle()
    {
        QTRY_COMPARE(NetworkActivity::shared().activityCount(), 0);
        QTest::qWait(30);
    }

    // Tests keep this pointer and compare it after another load to see whether the record was
    // updated or replaced.
    std::shared_ptr<ZRUser> me() const { return context()->findFirst<ZRUser>(ZRUserAttributes::isMe, true); }
    // The order matters to the tests: they expect friends in the order of VK's reply.
    QStringList friendUIDs() const
    {
        QStringList uids;
        for (const auto &user : context()->findAll<ZRUser>(ZRUserAttributes::isMe, false))
            uids << user->uid();
        return uids;
    }

    // A friends-list load that succeeds, as the steps before a test.
    void loadFriends(const QJsonObject &meUser, const QJsonArray &friends)
    {
        m_server.route(kUsersGet, response(QJsonArray{meUser}));
        m_server.route(kFriendsGet, response(friends));
        service().vkLoadFriendsListWithSuccess(onSuccess(), onFailure());
        QTRY_COMPARE(m_events.size(), 3);
        // On success the finish notification precedes the callback; a search does the reverse, and
        // so does a failed friends load.
        QCOMPARE(m_events, (QStringList{NTF_FRIENDS_LIST_UPDATE_DID_START, NTF_FRIENDS_LIST_UPDATE_DID_FINISH, kSuccess}));
        // Starts and ends are dropped together, so the balance checked in cleanup() still holds.
        m_events.clear();
        m_server.clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // The environment is set before init() builds the first root. Config and Last.fm point at
        // the local server too, because creating a facade involves those services as well.
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_REMOTE_CONFIG_URL", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_STORE_LINK", kStoreLink.toUtf8());
    }

    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":1})"));
        m_root.emplace();
        QVERIFY(context()->isOpen());
        // Both clients are started so that their session records exist when
        // friendsLoadedTwiceKeepOneSignedInRecord() reads the user name from them.
        CrashReporter::sharedReporter().startWithIdentifier(QStringLiteral("crash-id"));
        UsageAnalytics::sharedAnalytics().startSession(QStringLiteral("analytics-key"));
        signIn();
        m_events.clear();
        m_notifications.clear();
        m_observer = std::make_unique<QObject>();
        for (const QString &name : {NTF_SEARCH_DID_START, NTF_SEARCH_DID_FINISH, NTF_SEARCH_DID_FAIL,
                                    NTF_FRIENDS_LIST_UPDATE_DID_START, NTF_FRIENDS_LIST_UPDATE_DID_FINISH,
                                    NTF_FRIENDS_LIST_UPDATE_DID_FAIL, NTF_MY_MUSICS_UPDATED}) {
            NotificationCenter::defaultCenter().addObserver(name, m_observer.get(), [this](const Notification &n) {
                m_events << n.name;
                m_notifications << n;
            });
        }
    }

    // In every test, each friends-list start ended exactly once.
    void cleanup()
    {
        // A load still under way would have a start without an end, so the counts are taken once
        // the network is quiet.
        settle();
        const qsizetype ends = m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_FINISH) + m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_FAIL);
        QCOMPARE(ends, m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_START));
        m_observer.reset();
        m_root.reset();
    }

    void searchBuildsTheListThenCallsBackThenPostsFinish_data()
    {
        QTest::addColumn<QJsonArray>("reply");
        QTest::addColumn<QStringList>("mIDs");
        QTest::addColumn<QString>("count");
        // The leading 5 is the count, not a track. B is dropped because its stream address equals
        // A's, so 101 and 103 remain while the count stays 5.
        QTest::newRow("repeated stream address dropped") << QJsonArray{5, kTrackA, kTrackB, kTrackC}
                                                         << QStringList{QStringLiteral("101"), QStringLiteral("103")}
                                                         << QStringLiteral("5");
        // [0] succeeds with an empty list, whereas [], which lacks even the count, is a failure in
        // searchThatFails_data().
        QTest::newRow("only the count") << QJsonArray{0} << QStringList{} << QStringLiteral("0");
        QTest::newRow("count is VK's total, not the list length")
            << QJsonArray{12873, kTrackC} << QStringList{QStringLiteral("103")} << QStringLiteral("12873");
    }

    void searchBuildsTheListThenCallsBackThenPostsFinish()
    {
        QFETCH(QJsonArray, reply);
        QFETCH(QStringList, mIDs);
        QFETCH(QString, count);
        m_server.route(kSearch, response(reply));
        QList<CMusicPtr> musics;
        service().vkSearchString(QStringLiteral("abc"), onMusics(&musics), onFailure());
        QTRY_COMPARE(m_events.size(), 3);
        settle();
        QCOMPARE(m_events, (QStringList{NTF_SEARCH_DID_START, kSuccess, NTF_SEARCH_DID_FINISH}));
        // value(0) returns an empty request when none arrived, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(m_server.requestsTo(kSearch).value(0).queryValue(QStringLiteral("q")), QStringLiteral("abc"));
        QCOMPARE(mIDsOf(musics), mIDs);

        const QVariantMap finished = m_notifications.last().userInfo;
        QCOMPARE(finished.value(QStringLiteral("count")).toString(), count);
        const QList<CMusicPtr> posted = finished.value(QStringLiteral("musicsArray")).value<QList<CMusicPtr>>();
        QCOMPARE(posted.size(), musics.size());
        for (qsizetype i = 0; i < posted.size(); ++i)
            QCOMPARE(posted[i].get(), musics[i].get()); // the same records, not copies
        QVERIFY(m_notifications.first().userInfo.isEmpty());

        // These checks apply to the row that starts with track A: &amp; in the title and &#47; in
        // the artist are decoded to & and /.
        if (!musics.isEmpty() && musics[0]->mID() == u"101") {
            QCOMPARE(musics[0]->title(), QStringLiteral("Rock & Roll"));
            QCOMPARE(musics[0]->artist(), QStringLiteral("AC/DC"));
            QCOMPARE(musics[0]->urlString(), QStringLiteral("cdn.example/a.mp3"));
            QCOMPARE(musics[0]->duration(), 215);
        }
    }

    // Whatever the reply, the query is remembered before the request goes out.
    void searchThatFails_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("empty reply array") << response(QJsonArray{}) << true;
        QTest::newRow("response not a list") << response(QJsonObject{{QStringLiteral("count"), 5}}) << true;
        QTest::newRow("VK error") << kVKError << true;
        // A reply without "response" fails a search, though an audio list or friends list takes it
        // as empty.
        QTest::newRow("no response") << Reply::json("{}") << true;
        // The body alone would be a valid result; the status 500 makes it fail.
        QTest::newRow("server error") << Reply::json(R"({"response":[1]})", 500) << true;
        QTest::newRow("connection closed") << closedConnection() << true;
        QTest::newRow("not signed in") << response(QJsonArray{1}) << false;
    }

    void searchThatFails()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, signedIn);
        if (!signedIn)
            Keychain::standard().removeValue(UD_TOKEN_VK);
        m_server.route(kSearch, reply);
        // The row's name makes the query differ from row to row, so a query remembered from an
        // earlier row cannot satisfy the checks.
        const QString query = QStringLiteral("query: ") + QString::fromLatin1(QTest::currentDataTag());
        QList<CMusicPtr> musics;
        service().vkSearchString(query, onMusics(&musics), onFailure());
        // Checked before the event loop runs again, so both must be stored inside the call itself.
        QCOMPARE(service().lastSearchString(), query);
        QCOMPARE(ZRSearchHistoryManager::sharedManager().historyArray().value(0), query);
        QTRY_COMPARE(m_events.size(), 3);
        settle();
        QCOMPARE(m_events, (QStringList{NTF_SEARCH_DID_START, kFailure, NTF_SEARCH_DID_FAIL}));
        QVERIFY(m_notifications.last().userInfo.isEmpty());
        // Without a token the search fails before a request is sent; the other rows must have
        // reached the server.
        QCOMPARE(m_server.requestsTo(kSearch).isEmpty(), !signedIn);
    }

    void searchReplacedByANewerOneReportsNothing()
    {
        m_server.route(kSearch, [](const RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("q")) == u"slow") {
                Reply reply = response(QJsonArray{1, kTrackA});
                // The 400 ms delay keeps the first search open while the second one starts and
                // finishes; the wait of 600 ms below then covers the moment at which the slow
                // reply would have arrived.
                reply.delayMs = 400;
                return reply;
            }
            return response(QJsonArray{1, kTrackC});
        });
        int slowCalls = 0;
        // Counts both callbacks, as a replaced search must call neither.
        service().vkSearchString(QStringLiteral("slow"), [&](const QList<CMusicPtr> &) { ++slowCalls; }, [&] { ++slowCalls; });
        QVERIFY(m_server.waitForRequests(1));
        QList<CMusicPtr> musics;
        service().vkSearchString(QStringLiteral("fast"), onMusics(&musics), onFailure());
        // Four events: two starts, then the second search's success and finish. The first search
        // gets no end of its own, unlike overlapping friends loads.
        QTRY_COMPARE(m_events.size(), 4);
        QTest::qWait(600); // past the slow reply
        settle();
        QCOMPARE(slowCalls, 0);
        QCOMPARE(m_events, (QStringList{NTF_SEARCH_DID_START, NTF_SEARCH_DID_START, kSuccess, NTF_SEARCH_DID_FINISH}));
        QCOMPARE(mIDsOf(musics), QStringList{QStringLiteral("103")});
        QCOMPARE(service().lastSearchString(), QStringLiteral("fast"));
        const QStringList history = ZRSearchHistoryManager::sharedManager().historyArray();
        // Newest first, and the replaced query is kept as well.
        QCOMPARE(history.mid(0, 2), (QStringList{QStringLiteral("fast"), QStringLiteral("slow")}));
    }

    void trackRecordFields_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QStringList>("fields"); // mID, title, artist, ownerID, albumID, urlString
        QTest::addColumn<int>("duration");
        // An id as large as 456239017 must come out digit for digit, not in exponent form.
        QTest::newRow("numbers in decimal")
            << QByteArray(R"({"aid":456239017,"owner_id":-42,"album":7,"url":"x/1.mp3","duration":215,"title":"T","artist":"A"})")
            << strings({"456239017", "T", "A", "-42", "7", "x/1.mp3"}) << 215;
        QTest::newRow("texts unchanged")
            << QByteArray(R"({"aid":"9_x","owner_id":"12","album":"3","url":"u","duration":"215","title":" t ","artist":"a"})")
            << strings({"9_x", " t ", "a", "12", "3", "u"}) << 215;
        // A missing key reads as the text "(null)" and a JSON null, in the next row, as "<null>",
        // so the two stay distinguishable. The duration is 0 in both cases.
        QTest::newRow("missing keys") << QByteArray("{}")
                                      << strings({"(null)", "(null)", "(null)", "(null)", "(null)", "(null)"}) << 0;
        QTest::newRow("JSON nulls")
            << QByteArray(R"({"aid":null,"title":null,"artist":null,"owner_id":null,"album":null,"url":null,"duration":null})")
            << strings({"<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}) << 0;
        // Ids and addresses keep &amp; as received; decoding it would alter the query of the
        // stream address.
        QTest::newRow("entities decoded in title and artist only")
            << QByteArray(R"({"aid":"a&amp;b","title":"Rock &amp; Roll","artist":"Beyonc&eacute; &#38; Jay-Z","owner_id":1,)"
                              R"("album":2,"url":"x/?a=1&amp;b=2","duration":1})")
            << strings({"a&amp;b", "Rock & Roll", "Beyoncé & Jay-Z", "1", "2", "x/?a=1&amp;b=2"}) << 1;
        const QStringList plain = strings({"(null)", "(null)", "(null)", "(null)", "(null)", "(null)"});
        // A text duration skips leading spaces and stops where the number ends, so "  42 seconds"
        // gives 42 and "abc" gives 0. Fractions are cut, 215.9 to 215, and a number too large for
        // int stops at 2147483647.
        QTest::newRow("duration: leading number of a text") << QByteArray(R"({"duration":"  42 seconds"})") << plain << 42;
        QTest::newRow("duration: fraction") << QByteArray(R"({"duration":215.9})") << plain << 215;
        QTest::newRow("duration: negative") << QByteArray(R"({"duration":"-5"})") << plain << -5;
        QTest::newRow("duration: no number") << QByteArray(R"({"duration":"abc"})") << plain << 0;
        QTest::newRow("duration: too large") << QByteArray(R"({"duration":"99999999999"})") << plain << 2147483647;
        QTest::newRow("duration: true") << QByteArray(R"({"duration":true})") << plain << 1;
    }

    void trackRecordFields()
    {
        QFETCH(QByteArray, element);
        QFETCH(QStringList, fields);
        QFETCH(int, duration);
        const QList<CMusicPtr> musics = VKReplyReaders::musicsFromItems(QJsonArray{parsed(element)});
        QCOMPARE(musics.size(), 1);
        const CMusic &music = *musics[0];
        QCOMPARE((QStringList{music.mID(), music.title(), music.artist(), music.ownerID(), music.albumID(), music.urlString()}),
                 fields);
        QCOMPARE(music.duration(), duration);
        QVERIFY(music.coverURLString().isEmpty());
    }

    void firstElementOfEachStreamAddressWins()
    {
        // 1 is kept; 2 has no address and is kept; 3 repeats x/1; 4 repeats the missing address of
        // 2; 5 has a null address, which differs from a missing one; the string and the 7 are
        // skipped; 6 is kept and 8 repeats x/2. That leaves 1, 2, 5 and 6.
        const QJsonArray items{object(R"({"aid":1,"url":"x/1"})"), object(R"({"aid":2})"),
                               object(R"({"aid":3,"url":"x/1"})"), object(R"({"aid":4})"),
                               object(R"({"aid":5,"url":null})"), QStringLiteral("not an object"), 7,
                               object(R"({"aid":6,"url":"x/2"})"), object(R"({"aid":8,"url":"x/2"})")};
        QCOMPARE(mIDsOf(VKReplyReaders::musicsFromItems(items)),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("6")}));
        // The second argument is the index to start at. Reading from index 3 begins with aid 4,
        // and since aid 2 was not read, 4 is now the first without an address and is kept.
        QCOMPARE(mIDsOf(VKReplyReaders::musicsFromItems(items, 3)),
                 (QStringList{QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
    }

    void audioList_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("mIDs");
        // Unlike a search reply, this list has no count in front.
        QTest::newRow("from the first element on") << response(QJsonArray{kTrackA, kTrackC}) << kSuccess
                                                    << QStringList{QStringLiteral("101"), QStringLiteral("103")};
        QTest::newRow("repeated stream address") << response(QJsonArray{kTrackA, kTrackB}) << kSuccess
                                                 << QStringList{QStringLiteral("101")};
        // Two replies without a list still succeed with no tracks: error 201 and a missing
        // "response". The other VK error, a "response" that is not a list and a server error are
        // failures.
        QTest::newRow("no access (error 201)") << Reply::json(R"({"error":{"error_code":201}})") << kSuccess << QStringList{};
        QTest::newRow("no response") << Reply::json("{}") << kSuccess << QStringList{};
        QTest::newRow("other VK error") << kVKError << kFailure << QStringList{};
        QTest::newRow("response not a list") << response(QJsonObject{{QStringLiteral("aid"), 1}}) << kFailure << QStringList{};
        QTest::newRow("server error") << Reply::json("{}", 500) << kFailure << QStringList{};
    }

    void audioList()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, outcome);
        QFETCH(QStringList, mIDs);
        m_server.route(kAudioGet, reply);
        QList<CMusicPtr> musics;
        service().vkLoadMusicForFriendWithUID(QStringLiteral("777"), onMusics(&musics), onFailure());
        QTRY_COMPARE(m_events.size(), 1);
        settle();
        QCOMPARE(m_events, QStringList{outcome}); // no notification
        QCOMPARE(mIDsOf(musics), mIDs);
        QCOMPARE(m_server.requestsTo(kAudioGet).value(0).queryValue(QStringLiteral("uid")), QStringLiteral("777"));
    }

    void audioListWithoutUIDIsTheSignedInUsers()
    {
        m_server.route(kAudioGet, response(QJsonArray{kTrackA}));
        // init() stored 42; changing it afterwards shows that the id is read from the defaults
        // when the call is made.
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("31337"));
        QList<CMusicPtr> musics;
        service().vkLoadMusicForFriendWithUID(std::nullopt, onMusics(&musics), onFailure());
        QTRY_COMPARE(m_events.size(), 1);
        QCOMPARE(m_events, QStringList{kSuccess});
        QCOMPARE(m_server.requestsTo(kAudioGet).value(0).queryValue(QStringLiteral("uid")), QStringLiteral("31337"));
    }

    void friendsLoadedTwiceKeepOneSignedInRecord()
    {
        // Three friends and the signed-in user make the 4 records counted next.
        loadFriends(user(42, "Ivan", "Petrov &amp; Co", 1),
                    QJsonArray{user(1, "Anna", "A"), user(2, "Boris", "B", 1), user(3, "Clara", "C")});
        QCOMPARE(context()->countOfEntities<ZRUser>(), 4);
        // The pointer is kept across the second load, where comparing addresses tells an update
        // from a new record.
        const std::shared_ptr<ZRUser> first = me();
        QVERIFY(first);
        QCOMPARE(first->uid(), QStringLiteral("42"));
        QCOMPARE(first->secondName(), QStringLiteral("Petrov & Co"));
        QVERIFY(first->isOnlineValue());
        QCOMPARE(friendUIDs(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

        // Both clients know the user as id, surname, first name.
        const QString userName = QStringLiteral("42 Petrov & Co Ivan");
        // The names are read back from the session records, so they must have been written out by
        // the end of the load.
        QCOMPARE(CrashReporter::readRecord(CrashReporter::sessionRecordPath()).value().userName, userName);
        QCOMPARE(UsageAnalytics::readSession(UsageAnalytics::sessionRecordPath()).value().userID, userName);

        // Friends 1 and 3 are gone, 4 is new and 2 appears again, so the store holds 3 records:
        // the user plus two. The order follows the new reply, 4 before 2.
        loadFriends(user(42, "Иван", "Петров", 0), QJsonArray{user(4, "Dora", "D"), user(2, "Boris", "B")});
        QCOMPARE(context()->countOfEntities<ZRUser>(), 3);
        QCOMPARE(me().get(), first.get()); // the same record, updated
        QCOMPARE(context()->findAll<ZRUser>(ZRUserAttributes::isMe, true).size(), 1);
        QCOMPARE(first->firstName(), QStringLiteral("Иван"));
        QVERIFY(!first->isOnlineValue());
        QCOMPARE(friendUIDs(), (QStringList{QStringLiteral("4"), QStringLiteral("2")}));
        // A successful load leaves nothing unsaved, in contrast to a failed friends.get in
        // friendsFailures().
        QVERIFY(!context()->hasChanges());

        // Saved before the notification: a second reader of the store sees the same users.
        ManagedObjectContext reader(libraryDataModel(), context()->storePath());
        QVERIFY(reader.isOpen());
        QCOMPARE(reader.countOfEntities<ZRUser>(), 3);
        QCOMPARE(reader.findFirst<ZRUser>(ZRUserAttributes::isMe, true)->secondName(), QStringLiteral("Петров"));
    }

    void friendsAreAskedForAfterTheSignedInUser()
    {
        m_server.route(kUsersGet, response(QJsonArray{user(42, "Ivan", "Petrov")}));
        m_server.route(kFriendsGet, response(QJsonArray{user(1, "Anna", "A"), user(1, "Anna", "A")}));
        service().vkLoadFriendsListWithSuccess(onSuccess(), onFailure());
        QTRY_COMPARE(m_events.size(), 3);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, kUsersGet);
        QCOMPARE(requests[1].path, kFriendsGet);
        QCOMPARE(friendUIDs(), strings({"1", "1"})); // a friend listed twice gets two records
    }

    void friendsFailures_data()
    {
        QTest::addColumn<Reply>("meReply");
        QTest::addColumn<Reply>("friendsReply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("friendsRequests");
        // A different name from the one loaded earlier, so friendsFailures() can tell whether this
        // reply was applied.
        const Reply meOK = response(QJsonArray{user(42, "Новое", "Имя")});
        const Reply friendsOK = response(QJsonArray{user(9, "X", "Y")});
        QTest::newRow("users.get error") << kVKError << friendsOK << true << 0;
        QTest::newRow("users.get reply []") << response(QJsonArray{}) << friendsOK << true << 0;
        QTest::newRow("users.get first element not a user") << response(QJsonArray{5}) << friendsOK << true << 0;
        QTest::newRow("users.get connection closed") << closedConnection() << friendsOK << true << 0;
        // Both replies would succeed, so the missing token alone causes this failure.
        QTest::newRow("not signed in") << meOK << friendsOK << false << 0;
        QTest::newRow("friends.get error") << meOK << kVKError << true << 1;
        QTest::newRow("friends.get server error") << meOK << Reply::json("{}", 500) << true << 1;
    }

    // The old friends stay; a failing users.get never asks for the friends.
    void friendsFailures()
    {
        QFETCH(Reply, meReply);
        QFETCH(Reply, friendsReply);
        QFETCH(bool, signedIn);
        QFETCH(int, friendsRequests);
        // A good load comes first and needs the token, so signing out has to happen after it.
        loadFriends(user(42, "Ivan", "Petrov"), QJsonArray{user(1, "Anna", "A"), user(2, "Boris", "B")});
        const std::shared_ptr<ZRUser> before = me();
        if (!signedIn)
            Keychain::standard().removeValue(UD_TOKEN_VK);
        m_server.route(kUsersGet, meReply);
        m_server.route(kFriendsGet, friendsReply);

        service().vkLoadFriendsListWithSuccess(onSuccess(), onFailure());
        QTRY_COMPARE(m_events.size(), 3);
        settle();
        QCOMPARE(m_events, (QStringList{NTF_FRIENDS_LIST_UPDATE_DID_START, kFailure, NTF_FRIENDS_LIST_UPDATE_DID_FAIL}));
        QCOMPARE(m_server.requestsTo(kFriendsGet).size(), friendsRequests);
        // The stored friends are replaced once friends.get has succeeded, so a failure at either
        // step leaves both of them in place.
        QCOMPARE(friendUIDs(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(context()->countOfEntities<ZRUser>(), 3);
        QCOMPARE(me().get(), before.get());
        if (friendsRequests == 1) { // the signed-in user was read: changed in the library, not yet saved
            QCOMPARE(before->firstName(), QStringLiteral("Новое"));
            QVERIFY(before->isUpdated());
        } else {
            QCOMPARE(before->firstName(), QStringLiteral("Ivan"));
            QVERIFY(!context()->hasChanges());
        }
    }

    void overlappingLoadsEachEndOnce()
    {
        m_server.route(kUsersGet, response(QJsonArray{user(42, "Ivan", "Petrov")}));
        m_server.route(kFriendsGet, response(QJsonArray{user(1, "Anna", "A"), user(2, "Boris", "B")}));
        service().vkLoadFriendsListWithSuccess(onSuccess(), onFailure());
        // Null callbacks are allowed. As just the first load has callbacks, two finishes but one
        // success are expected.
        service().vkLoadFriendsListWithSuccess(nullptr, nullptr);
        QTRY_COMPARE(m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_FINISH), 2);
        settle();
        QCOMPARE(m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_START), 2);
        QCOMPARE(m_events.count(NTF_FRIENDS_LIST_UPDATE_DID_FAIL), 0);
        QCOMPARE(m_events.count(kSuccess), 1);
        // The second load replaces the first one's friends instead of adding to them: 1 + 2
        // records, not 1 + 4.
        QCOMPARE(context()->countOfEntities<ZRUser>(), 3);
        QCOMPARE(friendUIDs(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    void userFields_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QStringList>("texts"); // uid, firstName, secondName, avatarURLString
        QTest::addColumn<bool>("isOnline");
        QTest::newRow("numbers") << QByteArray(R"({"uid":42,"first_name":"Ivan","last_name":"Petrov","online":1,"photo_medium":"x/a.jpg"})")
                                 << strings({"42", "Ivan", "Petrov", "x/a.jpg"}) << true;
        // The same rule as for tracks: names are decoded, the id and the picture address are not.
        QTest::newRow("entities decoded in names only")
            << QByteArray("{\"uid\":\"7&amp;\",\"first_name\":\"&Eacute;mile\",\"last_name\":\"O&#8217;Brien &amp; Sons\",\"online\":0,"
                          "\"photo_medium\":\"x/?a&amp;b\"}")
            << strings({"7&amp;", "Émile", "O’Brien & Sons", "x/?a&amp;b"}) << false;
        QTest::newRow("missing keys") << QByteArray("{}") << strings({"(null)", "(null)", "(null)", "(null)"}) << false;
        QTest::newRow("JSON nulls") << QByteArray(R"({"uid":null,"first_name":null,"last_name":null,"online":null,"photo_medium":null})")
                                    << strings({"<null>", "<null>", "<null>", "<null>"}) << false;
        const QStringList none = strings({"(null)", "(null)", "(null)", "(null)"});
        // In a text, leading spaces, a sign and zeros are passed over and what follows decides: "
        // +007" and "-1" are online, "00" and the empty text are not. The words yes and True count
        // as online and no does not. Without the inner quotes the value is a JSON literal, such as
        // true or the number 2, both online.
        const QList<QPair<const char *, bool>> online{{R"("1")", true}, {R"("0")", false}, {R"(" +007")", true},
                                                      {R"("-1")", true}, {R"("00")", false}, {R"("yes")", true},
                                                      {R"("True")", true}, {R"("no")", false}, {"true", true},
                                                      {"false", false}, {"2", true}, {R"("")", false}};
        for (const auto &[value, expected] : online)
            QTest::addRow("online %s", value) << QByteArray(R"({"online":)" + QByteArray(value) + "}") << none << expected;
    }

    void userFields()
    {
        QFETCH(QByteArray, element);
        QFETCH(QStringList, texts);
        QFETCH(bool, isOnline);
        const VKReplyReaders::User read = VKReplyReaders::readUser(parsed(element));
        QCOMPARE((QStringList{read.uid, read.firstName, read.secondName, read.avatarURLString}), texts);
        QCOMPARE(read.isOnline, isOnline);
    }

    void userRepliesWithoutAList()
    {
        const QJsonValue absent(QJsonValue::Undefined);
        // With no "response" the user reader still yields a user, whose texts read "(null)", but
        // an empty list yields none. The friends reader turns the same absence into an empty list,
        // while the search reader returns no result.
        const std::optional<VKReplyReaders::User> me = VKReplyReaders::readMeReply(absent);
        QVERIFY(me);
        QCOMPARE((QStringList{me->uid, me->firstName, me->secondName, me->avatarURLString}),
                 (strings({"(null)", "(null)", "(null)", "(null)"})));
        QVERIFY(!VKReplyReaders::readMeReply(QJsonArray{}));
        QVERIFY(VKReplyReaders::readFriendsReply(absent).isEmpty());
        // The 3 between the users is not an object and is skipped, so two of the three elements
        // remain.
        QCOMPARE(VKReplyReaders::readFriendsReply(QJsonArray{user(1, "a", "b"), 3, user(2, "c", "d")}).size(), 2);
        QVERIFY(!VKReplyReaders::readSearchReply(QJsonArray{}));
        QVERIFY(!VKReplyReaders::readSearchReply(absent));
    }

    void addMusic_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("events");
        // Here the notification comes before the callback; an error, in the next row, posts none.
        QTest::newRow("added") << response(1) << QStringList{NTF_MY_MUSICS_UPDATED, kSuccess};
        QTest::newRow("VK error") << kVKError << QStringList{kFailure};
    }

    void addMusic()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, events);
        m_server.route(kAudioAdd, reply);
        service().vkAddMusicWithMusicID(QStringLiteral("7"), QStringLiteral("-42"), onSuccess(), onFailure());
        // Waits for the number of events the row expects; settle() then gives an extra one the
        // chance to appear before the lists are compared.
        QTRY_COMPARE(m_events.size(), events.size());
        settle();
        QCOMPARE(m_events, events);
        const RecordedRequest request = m_server.requestsTo(kAudioAdd).value(0);
        QCOMPARE(request.queryValue(QStringLiteral("aid")), QStringLiteral("7"));
        QCOMPARE(request.queryValue(QStringLiteral("oid")), QStringLiteral("-42"));
    }

    void wallPost_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("posted") << response(QJsonObject{{QStringLiteral("post_id"), 9}}) << kSuccess;
        QTest::newRow("VK error") << kVKError << kFailure;
    }

    void wallPost()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, outcome);
        m_server.route(kWallPost, reply);
        auto music = std::make_shared<CMusic>();
        music->setMID(QStringLiteral("7"));
        music->setOwnerID(QStringLiteral("-42"));
        // The message holds Cyrillic letters, spaces and an ampersand, which would split the query
        // if it were not encoded; the server must get the text back unchanged.
        service().vkPostMusic(music, QStringLiteral("Слушаю & ты?"), onSuccess(), onFailure());
        QTRY_COMPARE(m_events.size(), 1);
        settle();
        QCOMPARE(m_events, QStringList{outcome}); // no notification
        const RecordedRequest request = m_server.requestsTo(kWallPost).value(0);
        QCOMPARE(request.queryValue(QStringLiteral("message")), QStringLiteral("Слушаю & ты?"));
        // Owner and track id are joined: -42 and 7 become audio-42_7, and the store link follows
        // after a comma.
        QCOMPARE(request.queryValue(QStringLiteral("attachments")), QStringLiteral("audio-42_7,") + kStoreLink);
    }

    void wallPostWithoutATrackFails()
    {
        service().vkPostMusic(nullptr, QStringLiteral("m"), onSuccess(), onFailure());
        // No event loop has run since the call, so a missing track has to be reported inside the
        // call itself.
        QCOMPARE(m_events, QStringList{kFailure});
        settle();
        QCOMPARE(m_server.requestCount(), 0);
    }

    void logoutForwards()
    {
        service().vkLogout();
        // Token and user id are gone as soon as the call returns, before the server's answer is
        // handled.
        QCOMPARE(Keychain::standard().value(UD_TOKEN_VK), std::nullopt);
        QVERIFY(!UserDefaults::standard().hasKey(UD_USER_ID_VK));
        QVERIFY(m_server.waitForRequests(1));
        QCOMPARE(m_server.requests()[0].path, QStringLiteral("/oauth/logout"));
        settle();
        QVERIFY(m_events.isEmpty());
    }
};

ZARNIK_GUI_TEST_MAIN(ZRServiceVKTest)
#include "tst_zrservicevk.moc"
