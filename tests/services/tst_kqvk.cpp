/*
 * Drives the KQVK client over HTTP against a TestHTTPServer and checks the addresses it requests,
 * how replies become callbacks, how a newer request replaces a running one, and what signing out
 * clears. A test sets a route on the server, calls start() to turn an Op into a client call, waits
 * for the tallies in Calls and then compares them with what the server recorded. The server lives
 * as long as the test object, while init() clears its routes and requests, builds a new root and
 * signs in again. Keychain, UserDefaults, CookieStorage, NetworkActivity and the logging filter
 * are shared between tests, so a test that changes them relies on init() or on its own last steps
 * to restore them.
 */
#include "CookieStorage.h"
#include "KQVK.h"
#include "Keychain.h"
#include "NetworkActivity.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

// QTest keeps table cells by meta type, so addColumn and QFETCH need this declaration before they
// are used with Reply. It has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(test::Reply)

namespace {

// Made only of letters, digits and hyphens, so percent-encoding leaves it unchanged. It is
// distinctive enough to be searched for in captured log messages.
const QString kToken = QStringLiteral("TOKEN-a1b2c3-secret");
// The question mark, equals signs and ampersand matter: sent unescaped inside the wall post's
// attachments, the ampersand would split off a separate y pair and the query comparison in
// requestAddresses would fail.
const QString kStoreLink = QStringLiteral("https://store.example/app?id=1&x=y");

// Lets one data table run the same test over several client methods. A new enumerator needs a case
// in both pathOf() and start().
enum class Op { Search, Add, Friends, Me, AudioList, WallPost };

// Tally of one request's callbacks. The value starts as Undefined, which differs from JSON null,
// and total() lets a test wait for whichever callback comes first.
struct Calls {
    int successes = 0;
    int failures = 0;
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
    int total() const { return successes + failures; }
};

// Gives both the path to route on the server and the path to look up among the recorded requests,
// so the two cannot drift apart.
QString pathOf(Op op)
{
    switch (op) {
    case Op::Search: return QStringLiteral("/method/audio.search");
    case Op::Add: return QStringLiteral("/method/audio.add");
    case Op::Friends: return QStringLiteral("/method/friends.get");
    case Op::Me: return QStringLiteral("/method/users.get");
    case Op::AudioList: return QStringLiteral("/method/audio.get");
    case Op::WallPost: return QStringLiteral("/method/wall.post");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// The callbacks hold a reference to calls and mostly run after this function has returned, so the
// caller's Calls must still exist when they arrive. The argument is used by Search, AudioList and
// WallPost and ignored by the rest; its default contains a slash, spaces and an ampersand, so that
// escaping is exercised too.
void start(KQVK &vk, Op op, Calls &calls, const QString &argument = QStringLiteral("AC/DC & Queen"))
{
    const auto withValue = [&calls](const QJsonValue &value) {
        ++calls.successes;
        calls.value = value;
    };
    // Add and WallPost report success without a value, so calls.value stays Undefined for them and
    // replyRules checks only the count.
    const auto plain = [&calls] { ++calls.successes; };
    const auto failed = [&calls] { ++calls.failures; };
    switch (op) {
    case Op::Search: vk.searchString(argument, withValue, failed); break;
    // The first id ends up as aid=7 and the second as oid=-42, as the "add" row of
    // requestAddresses expects.
    case Op::Add: vk.addMusicWithMusicID(QStringLiteral("7"), QStringLiteral("-42"), plain, failed); break;
    case Op::Friends: vk.loadFriendsListWithSuccess(withValue, failed); break;
    case Op::Me: vk.loadMeWithSuccess(withValue, failed); break;
    case Op::AudioList: vk.loadMusicForFriendWithUID(argument, withValue, failed); break;
    case Op::WallPost: vk.postMusicWithID(QStringLiteral("7"), QStringLiteral("-42"), argument, plain, failed); break;
    }
}

// Keeps the order and any repeated keys, so comparing the result also catches a reordered or
// doubled parameter.
QStringList keysOf(const RecordedRequest &request)
{
    QStringList keys;
    for (const auto &pair : request.query)
        keys << pair.first;
    return keys;
}

} // namespace

Q_DECLARE_METATYPE(Op)

class KQVKTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    // Optional so that init() can build a fresh root and cleanup() can destroy it while the test
    // object lives on.
    std::optional<test::Root> m_root;

    void signIn()
    {
        // isAuth() needs both entries, the token in the keychain and the user id in the defaults;
        // tests remove one or the other to end the sign-in.
        Keychain::standard().setValue(UD_TOKEN_VK, kToken);
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("42"));
    }

    // Waits until the request count stops growing and the activity counter is back at zero.
    void settle()
    {
        QTRY_COMPARE(NetworkActivity::shared().activityCount(), 0);
        // Keeps the event loop running a little after the counter reaches zero, so that a stray
        // second callback would still be tallied before the caller compares totals.
        QTest::qWait(30);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes QTest skip all the test functions, none of which could work without
        // the server.
        QVERIFY(m_server.isListening());
        // Set before init() builds the first root, so client requests go to the test server.
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_STORE_LINK", kStoreLink.toUtf8());
        // Turns debug output on for all categories, so that the log tests can see messages that
        // are normally suppressed.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }

    void init()
    {
        // Leftover requests would mislead the tests that read the first recorded entry, and
        // leftover routes would answer requests a test did not plan for.
        m_server.clearRoutes();
        m_server.clearRequests();
        m_root.emplace();
        // searchAddressFollowsTheSearchMode stores other modes, so the setting is put back here.
        ZRSettings::sharedSettings().setSearchMode(ZRSearchModePopularity);
        signIn();
    }

    void cleanup() { m_root.reset(); }

    void searchAddressFollowsTheSearchMode_data()
    {
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<QString>("sort");
        QTest::newRow("popularity") << ZRSearchModePopularity << QStringLiteral("2");
        QTest::newRow("duration") << ZRSearchModeDuration << QStringLiteral("1");
        QTest::newRow("date") << ZRSearchModeDate << QStringLiteral("0");
        // The cast is required: QTest checks the cell's type against the quint32 column, and a
        // plain int would not match. The expected sort is the same 2 as in the popularity row.
        QTest::newRow("unknown mode sorts by popularity") << quint32(7) << QStringLiteral("2");
    }

    void searchAddressFollowsTheSearchMode()
    {
        QFETCH(quint32, mode);
        QFETCH(QString, sort);
        ZRSettings::sharedSettings().setSearchMode(mode);
        m_server.route(pathOf(Op::Search), Reply::json(R"({"response":[0]})"));
        KQVK &vk = m_root->vk();
        Calls calls;
        // Characters with a meaning in a query: unescaped, the ampersand would start a new pair,
        // the hash would cut off the rest and the plus could be read as a space.
        start(vk, Op::Search, calls, QStringLiteral("AC/DC & Queen + #1? a=b"));
        QTRY_COMPARE(calls.total(), 1);
        // value(0) yields a default request when none was recorded, so the comparisons below fail
        // instead of reading past the end.
        const RecordedRequest request = m_server.requestsTo(pathOf(Op::Search)).value(0);
        QCOMPARE(keysOf(request), (QStringList{QStringLiteral("q"), QStringLiteral("auto_complete"), QStringLiteral("sort"),
                                               QStringLiteral("count"), QStringLiteral("access_token")}));
        QCOMPARE(request.queryValue(QStringLiteral("q")), QStringLiteral("AC/DC & Queen + #1? a=b"));
        // The decoded comparison above accepts any equivalent escaping; this one fixes the exact
        // bytes, with a space as %20 rather than a plus, and a plus as %2B.
        QVERIFY2(request.rawQuery.startsWith("q=AC%2FDC%20%26%20Queen%20%2B%20%231%3F%20a%3Db&"), request.rawQuery.constData());
        QCOMPARE(request.queryValue(QStringLiteral("auto_complete")), QStringLiteral("1"));
        QCOMPARE(request.queryValue(QStringLiteral("sort")), sort);
        QCOMPARE(request.queryValue(QStringLiteral("count")), QStringLiteral("200"));
        QCOMPARE(request.queryValue(QStringLiteral("access_token")), kToken);
        // The callback receives the content of "response", here [0], not the whole reply object.
        QCOMPARE(calls.value, QJsonValue(QJsonArray{0}));
    }

    void requestAddresses_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QStringList>("pairs"); // key, value, key, value, ... before the token
        QTest::newRow("add") << Op::Add << QStringList{QStringLiteral("aid"), QStringLiteral("7"), QStringLiteral("oid"), QStringLiteral("-42")};
        // Differs from the own record row only in its first key, uid against uids. The 42 in both
        // comes from signIn().
        QTest::newRow("friends") << Op::Friends << QStringList{QStringLiteral("uid"), QStringLiteral("42"),
            QStringLiteral("fields"), QStringLiteral("uid,first_name,last_name,photo_medium"), QStringLiteral("order"), QStringLiteral("name")};
        QTest::newRow("own record") << Op::Me << QStringList{QStringLiteral("uids"), QStringLiteral("42"),
            QStringLiteral("fields"), QStringLiteral("uid,first_name,last_name,photo_medium"), QStringLiteral("order"), QStringLiteral("name")};
        QTest::newRow("audio list") << Op::AudioList << QStringList{QStringLiteral("uid"), QStringLiteral("AC/DC & Queen")};
        // The attachment joins "audio", the second id -42, an underscore and the first id 7, then
        // a comma and the store link set in initTestCase().
        QTest::newRow("wall post") << Op::WallPost << QStringList{QStringLiteral("message"), QStringLiteral("AC/DC & Queen"),
            QStringLiteral("attachments"), QStringLiteral("audio-42_7,") + kStoreLink};
    }

    void requestAddresses()
    {
        QFETCH(Op, op);
        QFETCH(QStringList, pairs);
        m_server.route(pathOf(op), Reply::json(R"({"response":1})"));
        KQVK &vk = m_root->vk();
        Calls calls;
        start(vk, op, calls);
        QTRY_COMPARE(calls.total(), 1);
        const RecordedRequest request = m_server.requestsTo(pathOf(op)).value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QList<QPair<QString, QString>> expected;
        // Folds the flat list into pairs: the "add" row's four strings become (aid, 7) and (oid,
        // -42), and the token is appended as the third pair.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            expected.append({pairs[i], pairs[i + 1]});
        expected.append({QStringLiteral("access_token"), kToken});
        // Compares whole lists, so a missing, extra or reordered parameter fails.
        QCOMPARE(request.query, expected);
        QVERIFY(request.rawQuery.endsWith(QByteArray(QByteArray("&access_token=") + QUrl::toPercentEncoding(kToken))));
    }

    // The methods differ in what they accept. Search passes on an array or an object and fails
    // without "response"; the friends, own record and audio list rows succeed with an undefined
    // value when the response is not a list or is absent; add and wall post need "response" to be
    // present.
    void replyRules_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("outcome"); // "value", "nothing", "success" (no value), "failure"

        const Reply list = Reply::json(R"({"response":[{"uid":1}]})");
        const Reply object = Reply::json(R"({"response":{"uid":1}})");
        const Reply one = Reply::json(R"({"response":1})");
        const Reply none = Reply::json(R"({"other":1})");
        const Reply error5 = Reply::json(R"({"error":{"error_code":5,"error_msg":"auth failed"}})");
        // For the audio list, code 201 counts as success without a value, whether it comes as a
        // number or, as in the next reply, as text. Other codes, such as 5, fail.
        const Reply error201 = Reply::json(R"({"error":{"error_code":201,"error_msg":"Access denied"}})");
        const Reply error201Text = Reply::json(R"({"error":{"error_code":"201"}})");
        // The mere presence of "error" makes a search fail, even when it is null and a usable
        // response stands beside it.
        const Reply errorNull = Reply::json(R"({"error":null,"response":[1]})");
        const Reply notJSON = Reply::text("<html><body>502 Bad Gateway</body></html>");
        const Reply topArray = Reply::json("[1,2]");
        // The body is a valid list, so only the status can cause the failure.
        const Reply server500 = Reply::json(R"({"response":[1]})", 500);
        Reply truncated = Reply::json(R"({"response":[{"aid":1,"artist":"A"}]})");
        truncated.mode = Reply::Mode::Truncate;
        // The first 12 characters of this body are {"response": so what is left is a key without a
        // value and does not parse.
        truncated.truncateAfter = 12;
        Reply closed;
        closed.mode = Reply::Mode::Close;

        QTest::newRow("search list") << Op::Search << list << "value";
        QTest::newRow("search object response") << Op::Search << object << "value";
        QTest::newRow("search without response") << Op::Search << none << "failure";
        QTest::newRow("search error") << Op::Search << error5 << "failure";
        QTest::newRow("search error null") << Op::Search << errorNull << "failure";
        QTest::newRow("add 1") << Op::Add << one << "success";
        QTest::newRow("add without response") << Op::Add << none << "failure";
        QTest::newRow("add error") << Op::Add << error5 << "failure";
        QTest::newRow("friends list") << Op::Friends << list << "value";
        QTest::newRow("friends object") << Op::Friends << object << "nothing";
        QTest::newRow("friends without response") << Op::Friends << none << "nothing";
        QTest::newRow("friends error") << Op::Friends << error5 << "failure";
        QTest::newRow("own record list") << Op::Me << list << "value";
        QTest::newRow("own record object") << Op::Me << object << "nothing";
        QTest::newRow("own record error") << Op::Me << error5 << "failure";
        QTest::newRow("audio list") << Op::AudioList << list << "value";
        QTest::newRow("audio list without response") << Op::AudioList << none << "nothing";
        QTest::newRow("audio list error 201") << Op::AudioList << error201 << "nothing";
        QTest::newRow("audio list error 201 as text") << Op::AudioList << error201Text << "nothing";
        QTest::newRow("audio list other error") << Op::AudioList << error5 << "failure";
        QTest::newRow("wall post") << Op::WallPost << Reply::json(R"({"response":{"post_id":9}})") << "success";
        QTest::newRow("wall post without response") << Op::WallPost << none << "failure";
        QTest::newRow("wall post error") << Op::WallPost << error5 << "failure";
        const QList<QPair<const char *, Op>> ops{{"search", Op::Search}, {"add", Op::Add}, {"friends", Op::Friends},
                                                 {"own record", Op::Me}, {"audio list", Op::AudioList}, {"wall post", Op::WallPost}};
        // Transport and format failures must end the same way for all six operations, which gives
        // 6 x 5 = 30 further rows.
        for (const auto &[name, op] : ops) {
            QTest::addRow("%s: not JSON", name) << op << notJSON << "failure";
            QTest::addRow("%s: top-level array", name) << op << topArray << "failure";
            QTest::addRow("%s: status 500", name) << op << server500 << "failure";
            QTest::addRow("%s: truncated body", name) << op << truncated << "failure";
            QTest::addRow("%s: connection closed", name) << op << closed << "failure";
        }
    }

    void replyRules()
    {
        QFETCH(Op, op);
        QFETCH(Reply, reply);
        QFETCH(QString, outcome);
        m_server.route(pathOf(op), reply);
        KQVK &vk = m_root->vk();
        Calls calls;
        start(vk, op, calls);
        QTRY_COMPARE(calls.total(), 1);
        settle();
        // Repeated after settle() to prove that the callback came exactly once; the wait above
        // stops at the first one.
        QCOMPARE(calls.total(), 1);
        if (outcome == u"failure") {
            QCOMPARE(calls.failures, 1);
        } else {
            QCOMPARE(calls.successes, 1);
            if (outcome == u"value")
                QVERIFY(calls.value.isArray() || calls.value.isObject());
            else if (outcome == u"nothing")
                QVERIFY(calls.value.isUndefined());
        }
        // A finished request must leave the running lists, whether it succeeded or failed.
        QCOMPARE(vk.currentSearchOperationsArray().size(), 0);
        QCOMPARE(vk.currentLoadFriendsMusicOperationsArray().size(), 0);
    }

    void newerRequestReplacesTheRunningOne_data()
    {
        QTest::addColumn<Op>("op");
        QTest::newRow("search") << Op::Search;
        QTest::newRow("audio list") << Op::AudioList;
    }

    void newerRequestReplacesTheRunningOne()
    {
        QFETCH(Op, op);
        // The parameter that carries start()'s argument, by which the handler tells the two
        // requests apart.
        const QString key = op == Op::Search ? QStringLiteral("q") : QStringLiteral("uid");
        // The key is captured by copy because the server keeps the handler after this function
        // returns, until the routes are next cleared.
        m_server.route(pathOf(op), [key](const RecordedRequest &request) {
            Reply reply = Reply::json(R"({"response":[1]})");
            if (request.queryValue(key) == u"slow")
                reply.delayMs = 400;
            return reply;
        });
        QList<int> counts;
        QMetaObject::Connection c = connect(&NetworkActivity::shared(), &NetworkActivity::activityCountChanged, this,
                                            [&](int count) { counts << count; });
        KQVK &vk = m_root->vk();
        Calls first, second;
        start(vk, op, first, QStringLiteral("slow"));
        // Makes sure the slow request has reached the server, so that the second call replaces one
        // that is really under way.
        QVERIFY(m_server.waitForRequests(1));
        start(vk, op, second, QStringLiteral("fast"));
        // Bound by reference because the list is read twice: with two entries now, and again below
        // once both have left.
        const auto &running = op == Op::Search ? vk.currentSearchOperationsArray() : vk.currentLoadFriendsMusicOperationsArray();
        QCOMPARE(running.size(), 2); // the cancelled one leaves when its completion arrives
        QTRY_COMPARE(second.successes, 1);
        QTRY_VERIFY(running.isEmpty());
        QTest::qWait(600); // past the slow reply
        // A replaced request calls neither its success nor its failure callback.
        QCOMPARE(first.total(), 0);
        QCOMPARE(second.total(), 1);
        // The starts give 1 and 2, since the cancelled request still counts until its completion
        // arrives; the two completions then give 1 and 0.
        QCOMPARE(counts, (QList<int>{1, 2, 1, 0}));
        // The sender and this test object both outlive the local list that the lambda appends to.
        disconnect(c);
    }

    void withoutSignInEveryRequestSignsOutAndFails_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<bool>("userIDOnly");
        for (const auto &[name, op] : QList<QPair<const char *, Op>>{{"search", Op::Search}, {"add", Op::Add},
                                                                   {"friends", Op::Friends}, {"own record", Op::Me},
                                                                   {"audio list", Op::AudioList}, {"wall post", Op::WallPost}}) {
            QTest::addRow("%s, nothing stored", name) << op << false;
            QTest::addRow("%s, user id but no token", name) << op << true;
        }
    }

    void withoutSignInEveryRequestSignsOutAndFails()
    {
        QFETCH(Op, op);
        QFETCH(bool, userIDOnly);
        // Undoes part of what init() signed in: the token goes in both variants, the user id only
        // in the "nothing stored" rows.
        Keychain::standard().removeValue(UD_TOKEN_VK);
        if (!userIDOnly)
            UserDefaults::standard().removeObjectForKey(UD_USER_ID_VK);
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":1})"));
        KQVK &vk = m_root->vk();
        QVERIFY(!vk.isAuth());
        QList<int> counts;
        QMetaObject::Connection c = connect(&NetworkActivity::shared(), &NetworkActivity::activityCountChanged, this,
                                            [&](int count) { counts << count; });
        Calls calls;
        start(vk, op, calls);
        QCOMPARE(calls.failures, 1); // at once, before the call returns
        QCOMPARE(calls.successes, 0);
        QVERIFY(m_server.waitForRequests(1));
        // Leaves time for an unwanted further request to show up, so that the count of one below
        // means something.
        QTest::qWait(50);
        const auto requests = m_server.requests();
        // The operation itself is never sent; the sign-out is the only traffic, and it carries no
        // query and leaves the activity counter untouched.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/oauth/logout"));
        QVERIFY(requests[0].rawQuery.isEmpty());
        QVERIFY(counts.isEmpty());
        disconnect(c);
    }

    void isAuthReadsTheStoredSignIn()
    {
        KQVK &vk = m_root->vk();
        QVERIFY(vk.isAuth());
        QCOMPARE(vk.user_id(), QStringLiteral("42"));
        QCOMPARE(vk.token(), kToken);
        Keychain::standard().setValue(UD_TOKEN_VK, QStringLiteral(""));
        QVERIFY(vk.isAuth()); // an empty text counts as present
        // The token entry is still stored at this point, so the missing user id alone ends the
        // sign-in.
        UserDefaults::standard().removeObjectForKey(UD_USER_ID_VK);
        QVERIFY(!vk.isAuth());
        QCOMPARE(vk.user_id(), std::nullopt);
    }

    void logoutClearsTheSignInAndVKCookies()
    {
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":1})"));
        CookieStorage &cookies = CookieStorage::shared();
        const auto cookie = [](const char *name, const char *domain) {
            QNetworkCookie c(name, "v");
            c.setDomain(QString::fromLatin1(domain));
            c.setPath(QStringLiteral("/"));
            return c;
        };
        // Four cookies that differ in domain and in the address they are set from. Only the last,
        // from example.org, may outlive logout(); the others cover a vk.com domain, a cookie set
        // without an address, and one set from a vk.com host written in capitals.
        cookies.setCookie(cookie("remixsid", ".vk.com"));
        cookies.setCookie(cookie("plain", "login.example.org"));
        cookies.setCookie(cookie("vkcomment", "login.example.org"), QUrl(QStringLiteral("https://LOGIN.VK.COM/help")));
        cookies.setCookie(cookie("keep", "example.org"), QUrl(QStringLiteral("https://example.org/cookies")));

        KQVK &vk = m_root->vk();
        QVERIFY(vk.isAuth());
        vk.logout();
        // Read without waiting, so the cookies must be gone by the time logout() returns, not when
        // the server answers.
        const QList<HTTPCookie> left = cookies.cookies();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].cookie.name(), QByteArray("keep"));
        // The storage is shared, so the survivor is removed by hand to keep it out of other tests.
        cookies.deleteCookie(left[0]);

        QCOMPARE(vk.token(), std::nullopt);
        QCOMPARE(vk.user_id(), QStringLiteral("42")); // kept until the next isAuth
        QCOMPARE(Keychain::standard().value(UD_TOKEN_VK), std::nullopt);
        // The stored id is already gone although user_id() still answered 42 above, which shows
        // that the client holds its own copy. That check has to come before the next isAuth().
        QVERIFY(!UserDefaults::standard().hasKey(UD_USER_ID_VK));
        QVERIFY(!vk.isAuth());
        QVERIFY(m_server.waitForRequests(1));
        QCOMPARE(m_server.requests()[0].path, QStringLiteral("/oauth/logout"));
        QCOMPARE(NetworkActivity::shared().activityCount(), 0); // sign-out is not counted
    }

    // Reply bodies reach only a debug category that is off unless asked for.
    void replyBodiesStayOutOfTheDefaultLog()
    {
        QLoggingCategory::setFilterRules(QString()); // as the application runs
        test::LogCapture log;
        // Both replies carry the same marker, so one search of the log covers the wall post and
        // the sign-out.
        m_server.route(pathOf(Op::WallPost), Reply::json(R"({"response":{"post_id":"BODY-MARK"}})"));
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":"BODY-MARK"})"));
        KQVK &vk = m_root->vk();
        Calls posted;
        start(vk, Op::WallPost, posted);
        QTRY_COMPARE(posted.successes, 1);
        vk.logout();
        QVERIFY(m_server.waitForRequests(2));
        // The sign-out is not part of the activity count, so it is the fixed wait in settle() that
        // gives its reply time to arrive.
        settle();
        // Restored before the check below, because a failing QVERIFY returns at once and would
        // leave later tests without debug output.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        QVERIFY(!log.contains(QStringLiteral("BODY-MARK")));
    }

    void tokenNeverReachesTheLog()
    {
        test::LogCapture log;
        // Answers uid 1 with an empty list and other ids with status 500, so that both a success
        // and a failure get logged.
        m_server.route(pathOf(Op::AudioList), [](const RecordedRequest &request) {
            return request.queryValue(QStringLiteral("uid")) == u"1" ? Reply::json(R"({"response":[]})")
                                                                      : Reply::json("{}", 500);
        });
        m_server.route(pathOf(Op::WallPost), Reply::json(R"({"response":{"post_id":1}})"));
        m_server.route(pathOf(Op::Search), Reply::json("not json"));
        m_server.route(QStringLiteral("/oauth/logout"), Reply::json(R"({"response":1})"));
        KQVK &vk = m_root->vk();
        Calls a, b, c, d;
        start(vk, Op::AudioList, a, QStringLiteral("1"));
        // The first list has to finish before the second starts; otherwise the second would
        // replace it and no outcome would be logged for it.
        QTRY_COMPARE(a.total(), 1);
        start(vk, Op::AudioList, b, QStringLiteral("2"));
        QTRY_COMPARE(b.total(), 1);
        start(vk, Op::WallPost, c);
        start(vk, Op::Search, d);
        QTRY_VERIFY(c.total() == 1 && d.total() == 1);
        vk.logout();
        // Two audio lists, one wall post, one search and the sign-out make five.
        QVERIFY(m_server.waitForRequests(5));
        settle();
        // The outcome of a user's list is logged with the method's address, never its query.
        QVERIFY(log.contains(QStringLiteral("SUCCESS: ") + m_server.baseURL() + QStringLiteral("/method/audio.get")));
        // Finding the expected lines also proves that the capture works, without which the absence
        // checks below would show nothing.
        QVERIFY(log.contains(QStringLiteral("FAILURE: ") + m_server.baseURL() + QStringLiteral("/method/audio.get")));
        const QStringList messages = log.messages();
        // With no messages the loop would pass without checking anything.
        QVERIFY(!messages.isEmpty());
        for (const QString &message : messages) {
            QVERIFY2(!message.contains(kToken), qPrintable(message));
            // Looks for the form the token takes inside an address, which would differ from the
            // plain one if kToken ever gained a character that needs escaping.
            QVERIFY2(!message.contains(QString::fromUtf8(QUrl::toPercentEncoding(kToken))), qPrintable(message));
            QVERIFY2(!message.contains(u"uid="), qPrintable(message));
        }
    }
};

// The class is declared in a source file with Q_OBJECT, so its generated meta-object code has to
// be included after it, as the last line does.
ZARNIK_TEST_MAIN(KQVKTest)
#include "tst_kqvk.moc"
