// The stand-in as a test sees it: a separate process spoken to over plain HTTP (and HTTPS) with
// QNetworkAccessManager, its replies read against the shapes the clients expect, its control
// surface and its errors.
#include "StandInKeys.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>
#include <memory>

using Pairs = QList<QPair<QString, QString>>;

namespace {

const QString kStandIn = QStringLiteral(ZARNIK_STANDIN_PATH);
const QString kCatalogue = QStringLiteral(ZARNIK_STANDIN_CATALOGUE);
// The same constants main.cpp hands to the server, so requests and server agree on key, secret and
// application id.
const QString kAPIKey = QString::fromUtf8(StandInKeys::kLastFMAPIKey);
const QString kSecret = QString::fromUtf8(StandInKeys::kLastFMSharedSecret);
const QString kAppID = QString::fromUtf8(StandInKeys::kVKAppID);

// One run of the stand-in.
class StandInProcess
{
public:
    // A failing QVERIFY or QCOMPARE returns from the test function at once; the destructor then
    // still ends the process.
    ~StandInProcess() { stop(); }

    // Returns true once the process has printed a base address, which means it is listening. The
    // work folder must outlive the process. When the first line is something else, error() holds
    // that line and what the process wrote to standard error.
    bool start(const QString &workFolder, const QStringList &extra = {})
    {
        m_process.setProgram(kStandIn);
        m_process.setArguments(QStringList{QStringLiteral("--work-dir"), workFolder} + extra);
        // Keeps messages on standard error away from the first line of standard output, which has
        // to be the address and nothing else.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // An exit also ends the wait, so a start that was refused is reported at once instead of
        // after 20 seconds. The line is then empty and fails the pattern below.
        if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 20000))
            return false;
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        // Anchored at both ends: request paths are appended directly to this text, so nothing may
        // follow the port.
        if (!QRegularExpression(QStringLiteral("^https?://127\\.0\\.0\\.1:[0-9]+$")).match(line).hasMatch()) {
            m_error = line + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        base = line;
        return true;
    }

    // Signals the process and waits for it; its exit code, or -1 when it did not end normally.
    int stop(int signal = SIGTERM)
    {
        // The process has already ended, by itself or through an earlier stop(); no signal is sent
        // and its stored result is returned. The destructor ends up here after a test has called
        // stop() itself.
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), signal);
        // Ten seconds are the limit for an orderly exit. A process that needs killing gives -1
        // even though it is gone afterwards, so comparing with 0 catches a hanging shutdown.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Takes the part after the last colon, since the scheme has a colon too: with a base that ends
    // in ":8080" the result is 8080.
    quint16 port() const { return quint16(base.section(u':', -1).toUInt()); }
    QString error() const { return m_error; }
    // Reading uses the text up, so a second call gives just what has arrived since.
    QByteArray standardError() { return m_process.readAllStandardError(); }

    QString base;

private:
    QProcess m_process;
    QString m_error;
};

// What is left of a finished reply, copied out so that it can be used after the QNetworkReply is
// deleted.
struct Answer {
    // Stays 0 when the connection ended before a status line came, as with the "close" fault.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const
    {
        // HTTP header names ignore case, so the comparison does too. The first match counts, and a
        // header that is missing looks the same as one that is empty.
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    // A body that is broken or holds something else gives an empty object, and so does every
    // further step into it. A chain of value() calls therefore ends in a failed comparison and not
    // in a crash.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    // Tells broken JSON from an empty object, which object() cannot do.
    bool isJSON() const
    {
        QJsonParseError error;
        QJsonDocument::fromJson(body, &error);
        return error.error == QJsonParseError::NoError;
    }
};

// Encodes names and values separately, so that a separator inside a value survives: "Rock & Roll"
// becomes "Rock%20%26%20Roll". The order of the pairs is kept and repeated names are sent
// repeatedly.
QString encoded(const Pairs &pairs)
{
    QStringList parts;
    for (const auto &pair : pairs)
        parts.append(QString::fromUtf8(QUrl::toPercentEncoding(pair.first) + '=' + QUrl::toPercentEncoding(pair.second)));
    return parts.join(u'&');
}

// Signs a call the way Last.fm does: the pairs sorted by name, each name followed directly by its
// value, then the secret, all through MD5. With method=m, api_key=k and the secret s the text is
// "api_keykmethodms". The pairs are taken by value, so the caller's order is not disturbed.
QString signature(Pairs pairs, const QString &secret)
{
    // "format" and "api_sig" are not part of the signed text, so a call may carry them without
    // changing its signature.
    pairs.removeIf([](const auto &p) { return p.first == u"format" || p.first == u"api_sig"; });
    // Orders by the UTF-8 bytes of the names. The sort is not stable, so each name should occur
    // once or the signature could come out either way.
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    QByteArray text;
    for (const auto &pair : std::as_const(pairs))
        text += pair.first.toUtf8() + pair.second.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray(text + secret.toUtf8()), QCryptographicHash::Md5).toHex());
}

// Gives an empty object when the file cannot be read or parsed; initTestCase checks for that. Data
// functions call it too when they need names or ids from the catalogue for their rows.
QJsonObject readCatalogue()
{
    QFile file(kCatalogue);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// One character from U+0400 to U+04FF is enough, so a mixed text counts as Cyrillic and, by
// hasLatin, as Latin as well.
bool hasCyrillic(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x4ff; });
}

// Looks for plain A to Z in either case; a letter with an accent does not count.
bool hasLatin(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

} // namespace

class StandInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void catalogueHasTheShapeTestsNeed();
    void listensOnLoopbackOnly();
    void secondStartReusesTheStreamsAndTheSignIns();
    void givenPortAndCleanStop_data();
    void givenPortAndCleanStop();
    void refusesBadStarts_data();
    void refusesBadStarts();

    void signInPage_data();
    void signInPage();
    void everyMethodChecksTheToken_data();
    void everyMethodChecksTheToken();
    void searchSortsAndPages_data();
    void searchSortsAndPages();
    void searchRepliesAsVKDoes();
    void audioLists_data();
    void audioLists();
    void meAndFriends();
    void addAndPost();
    void vkRefusesBadParameters_data();
    void vkRefusesBadParameters();

    void lastFMLookups();
    void lastFMListsOfOneAndNone();
    void lastFMRefusals_data();
    void lastFMRefusals();
    void signInAndScrobble();
    void signedMethodsCheckEverything_data();
    void signedMethodsCheckEverything();

    void remoteConfiguration();
    void streams();
    void images_data();
    void images();
    void unknownAndMalformedRequests();

    void faultModes_data();
    void faultModes();
    void faultEditsMakeTheShapesReadersMeet_data();
    void faultEditsMakeTheShapesReadersMeet();
    void slowAndStalledRoutes();
    void faultsForEveryRouteAndOverrides();
    void streamsSwitchOff();
    void controlRefusesBadInput_data();
    void controlRefusesBadInput();
    void requestLogRecordsPeers();
    void resetRestoresTheStart();

    void tlsIsTrustedThroughTheRunsAuthority();

private:
    Answer send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body = {},
                const QByteArray &contentType = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                const QString &base = {});
    Answer get(const QString &pathAndQuery) { return send("GET", pathAndQuery); }
    Answer vk(const QString &method, Pairs pairs, bool withToken = true);
    QJsonObject lookup(const QString &method, Pairs pairs);
    Answer signedCall(const QString &method, Pairs pairs, const QString &secret = kSecret, const QByteArray &verb = "POST");
    Answer putFault(const QString &route, const QByteArray &fault) { return send("PUT", QStringLiteral("/_control/faults/") + route, fault); }
    QString signIn(const QString &base);

    // Declared before m_standIn, so the process is stopped before the folder it works in is
    // removed.
    QTemporaryDir m_work;
    StandInProcess m_standIn;
    // Held by pointer because the TLS test replaces it and cleanupTestCase drops it before the
    // server is stopped.
    std::unique_ptr<QNetworkAccessManager> m_nam;
    // From the sign-in in initTestCase. It stays good for the whole run, since a reset keeps the
    // sign-ins.
    QString m_token;
    QJsonObject m_catalogue;
    // The signed-in user's id as the catalogue has it; the replies are compared with it.
    qint64 m_me = 0;
};

Answer StandInTest::send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body,
                         const QByteArray &contentType, const QList<QPair<QByteArray, QByteArray>> &headers,
                         const QString &base)
{
    // QUrl parses tolerantly here, so a test can pass a query that is not percent-encoded, as
    // signInPage does.
    QNetworkRequest request(QUrl((base.isEmpty() ? m_standIn.base : base) + pathAndQuery));
    // A redirect has to reach the test as it is: the sign-in tests read status 302 and the
    // Location header.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // The body goes along with custom verbs alone; for GET and HEAD it is dropped.
    QNetworkReply *reply = verb == "GET"    ? m_nam->get(request)
                           : verb == "HEAD" ? m_nam->head(request) // a custom HEAD would wait for the body it announces
                                            : m_nam->sendCustomRequest(request, verb, body);
    Answer answer;
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000)) {
        reply->abort();
        answer.error = QNetworkReply::TimeoutError;
    }
    // Without a response the attribute is missing, and the conversion gives 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Aborting makes the reply report a cancelled operation. The timeout noted above is kept, so
    // the test sees the real cause.
    if (answer.error == QNetworkReply::NoError)
        answer.error = reply->error();
    // An aborted reply is closed and cannot be read, so its body is taken as empty. A reply cut
    // off by the server is still open, and the part that arrived is kept, which the truncation
    // test needs.
    answer.body = reply->isOpen() ? reply->readAll() : QByteArray();
    answer.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return answer;
}

// Calls a VK method by GET, with the session's token as the last parameter. With withToken false
// the caller can leave the token out or put a wrong one among the pairs.
Answer StandInTest::vk(const QString &method, Pairs pairs, bool withToken)
{
    if (withToken)
        pairs.append({QStringLiteral("access_token"), m_token});
    return get(QStringLiteral("/method/") + method + u'?' + encoded(pairs));
}

// An unsigned Last.fm call with "format=json". It returns the parsed object alone, so tests that
// care about the status build the request themselves. A reply that is not a JSON object comes back
// empty.
QJsonObject StandInTest::lookup(const QString &method, Pairs pairs)
{
    pairs.prepend({QStringLiteral("format"), QStringLiteral("json")});
    pairs.prepend({QStringLiteral("method"), method});
    pairs.append({QStringLiteral("api_key"), kAPIKey});
    const Answer answer = get(QStringLiteral("/2.0/?") + encoded(pairs));
    return answer.object();
}

// A signed Last.fm call. No "format" is sent, so the tests read the answer as XML. Passing another
// secret gives a wrong signature with everything else in order, and the verb GET moves the same
// pairs from the form to the query.
Answer StandInTest::signedCall(const QString &method, Pairs pairs, const QString &secret, const QByteArray &verb)
{
    pairs.prepend({QStringLiteral("method"), method});
    pairs.append({QStringLiteral("api_key"), kAPIKey});
    // The signature is computed before its own pair is appended and covers all the others, so no
    // pair may be added after this line.
    pairs.append({QStringLiteral("api_sig"), signature(pairs, secret)});
    if (verb == "GET")
        return get(QStringLiteral("/2.0/?") + encoded(pairs));
    return send(verb, QStringLiteral("/2.0/"), encoded(pairs).toUtf8(), "application/x-www-form-urlencoded");
}

// The sign-in the way the web page does it: the authorisation page's "allow", whose redirect
// carries the token in its fragment.
QString StandInTest::signIn(const QString &base)
{
    const Pairs pairs{{QStringLiteral("client_id"), kAppID},
                      {QStringLiteral("scope"), QStringLiteral("offline,wall,audio,friends")},
                      {QStringLiteral("redirect_uri"), base + QStringLiteral("/blank.html")},
                      {QStringLiteral("display"), QStringLiteral("touch")},
                      {QStringLiteral("response_type"), QStringLiteral("token")}};
    // The base is passed on because tests also sign in to processes of their own. It has to be in
    // redirect_uri as well, which the page checks.
    const Answer allowed = send("GET", QStringLiteral("/authorize/allow?") + encoded(pairs), {}, {}, {}, base);
    const QString location = QString::fromUtf8(allowed.header("Location"));
    // The fragment reads like a query. When the sign-in is refused there is no Location header and
    // the result is empty, so callers check it before use.
    return QUrlQuery(QUrl(location).fragment()).queryItemValue(QStringLiteral("access_token"));
}

// The order matters: signIn needs both the running process and the network manager, and the token
// it returns is used by nearly all later tests. A failure here makes Qt Test skip the rest.
void StandInTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY2(m_standIn.start(m_work.path()), qPrintable(m_standIn.error()));
    m_nam = std::make_unique<QNetworkAccessManager>();
    // A proxy set up on the machine must not get between the test and the local server.
    m_nam->setProxy(QNetworkProxy::NoProxy);
    m_catalogue = readCatalogue();
    QVERIFY(!m_catalogue.isEmpty());
    // JSON numbers arrive as doubles. They hold whole numbers exactly up to 2^53, so the id
    // survives the conversion.
    m_me = qint64(m_catalogue.value(u"me").toObject().value(u"uid").toDouble());
    m_token = signIn(m_standIn.base);
    QVERIFY(!m_token.isEmpty());
}

// Qt Test runs this before each test function and, for a test with data, before each row. The
// counts in the tests, such as 30 own tracks or one logged request, rely on it.
void StandInTest::init()
{
    QCOMPARE(send("POST", QStringLiteral("/_control/reset")).status, 204);
}

// The manager goes first, so that its kept connections are closed. The exit code 0 then shows that
// the server which has been through all the tests still stops in order.
void StandInTest::cleanupTestCase()
{
    m_nam.reset();
    QCOMPARE(m_standIn.stop(), 0);
}

// --- the catalogue and the process ---------------------------------------------------------

void StandInTest::catalogueHasTheShapeTestsNeed()
{
    // The amounts other tests count on: audioLists expects the 30 own tracks, meAndFriends the 25
    // friends, and the paging test needs a list far longer than one page.
    const QJsonArray tracks = m_catalogue.value(u"tracks").toArray();
    const QJsonArray friends = m_catalogue.value(u"friends").toArray();
    QVERIFY(tracks.size() >= 300);
    QCOMPARE(friends.size(), 25);

    int mine = 0;
    int withEntities = 0;
    bool cyrillicArtist = false;
    bool latinArtist = false;
    // Starts above any duration in seconds the list could hold, so the first track replaces it.
    qint64 shortest = 1 << 30;
    qint64 longest = 0;
    QHash<QString, int> streams;
    for (const QJsonValue &value : tracks) {
        const QJsonObject track = value.toObject();
        mine += qint64(track.value(u"owner_id").toDouble()) == m_me;
        // Counts titles with at least one HTML entity, in decimal, hexadecimal or named form, such
        // as "&#39;", "&#x27;" or "&amp;". A title with several counts once.
        withEntities += QRegularExpression(QStringLiteral("&(#[0-9]+|#x[0-9a-fA-F]+|[a-z]+);")).match(track.value(u"title").toString()).hasMatch();
        cyrillicArtist |= hasCyrillic(track.value(u"artist").toString());
        // An artist counts as Latin when there is no Cyrillic letter at all in the name, so a
        // mixed name cannot satisfy both conditions.
        latinArtist |= !hasCyrillic(track.value(u"artist").toString()) && hasLatin(track.value(u"artist").toString());
        shortest = std::min(shortest, qint64(track.value(u"duration").toDouble()));
        longest = std::max(longest, qint64(track.value(u"duration").toDouble()));
        // The key of the sound a track plays: its "stream" member or, without one, its own
        // "owner_aid". Owner 5 and aid 7 give "5_7", and a copy elsewhere with "stream": "5_7" is
        // counted under the same key.
        const QString stream = track.contains(u"stream") ? track.value(u"stream").toString()
                                                          : QStringLiteral("%1_%2").arg(qint64(track.value(u"owner_id").toDouble()))
                                                                    .arg(qint64(track.value(u"aid").toDouble()));
        ++streams[stream];
    }
    QCOMPARE(mine, 30);
    QVERIFY(withEntities >= 5);
    QVERIFY(cyrillicArtist && latinArtist);
    // Both extremes have to be there: a track of no length and one of more than an hour.
    QCOMPARE(shortest, qint64(0));
    QVERIFY(longest > 3600);
    // At least ten sounds are shared by two or more tracks, so a search can return different
    // tracks with one address.
    QVERIFY(std::count_if(streams.cbegin(), streams.cend(), [](int n) { return n > 1; }) >= 10);
    for (const QJsonValue &value : friends)
        QVERIFY2(hasCyrillic(value.toObject().value(u"last_name").toString()), qPrintable(value.toObject().value(u"last_name").toString()));
}

void StandInTest::listensOnLoopbackOnly()
{
    // The kernel's own table of listening sockets: the port is bound to 127.0.0.1 and nothing else.
    QFile table(QStringLiteral("/proc/net/tcp"));
    // This table exists on Linux alone, so the test is bound to that platform.
    QVERIFY(table.open(QIODevice::ReadOnly));
    // The kernel writes ports as four upper-case hexadecimal digits: 8080 is "1F90" and 80 is
    // "0050".
    const QByteArray port = QByteArray::number(m_standIn.port(), 16).toUpper().rightJustified(4, '0');
    QStringList bound;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address with its port and field 3 the state, where 0A means
        // listening. The size check skips the empty last line, and connections on the same port
        // have other states.
        if (fields.size() > 3 && fields.at(1).endsWith(QByteArray(':' + port)) && fields.at(3) == "0A")
            bound.append(QString::fromLatin1(fields.at(1)));
    }
    // The address is printed as the raw 32-bit number, so on a little-endian machine the loopback
    // address reads 0100007F. Comparing the whole list also fails if a second socket listens on
    // the port, for instance on all interfaces.
    QCOMPARE(bound, QStringList{QStringLiteral("0100007F:") + QString::fromLatin1(port)});
    QFile table6(QStringLiteral("/proc/net/tcp6"));
    // The file is missing on a system without IPv6, and then there is nothing to check. The
    // pattern is the port followed by an empty remote address and the listening state, so it
    // matches a listener on whatever local IPv6 address.
    if (table6.open(QIODevice::ReadOnly))
        QVERIFY(!table6.readAll().contains(QByteArray(':' + port + " 00000000000000000000000000000000:0000 0A")));
}

void StandInTest::secondStartReusesTheStreamsAndTheSignIns()
{
    QTemporaryDir work;
    QString token;
    // File name to time of change after the first run. An unchanged time after the second run
    // shows that the file was reused and not written again.
    QHash<QString, QDateTime> made;
    {
        // The scope makes sure the first process is gone before the second one opens the same
        // folder.
        StandInProcess first;
        QVERIFY2(first.start(work.path()), qPrintable(first.error()));
        const QFileInfoList files = QDir(work.filePath(QStringLiteral("streams"))).entryInfoList({QStringLiteral("*.mp3")});
        QVERIFY(files.size() >= 3);
        for (const QFileInfo &file : files)
            made.insert(file.fileName(), file.lastModified());
        // No file with the ending ".part" may remain once the address has been printed.
        QVERIFY(QDir(work.filePath(QStringLiteral("streams"))).entryList({QStringLiteral("*.part")}).isEmpty());
        token = signIn(first.base);
        QVERIFY(!token.isEmpty());
        QCOMPARE(first.stop(), 0);
    }
    StandInProcess second;
    // The work folder is all the two processes share, so whatever the second one knows has to come
    // from there.
    QVERIFY2(second.start(work.path()), qPrintable(second.error()));
    const QFileInfoList files = QDir(work.filePath(QStringLiteral("streams"))).entryInfoList({QStringLiteral("*.mp3")});
    QCOMPARE(files.size(), made.size());
    // For a name the first run did not have, value() gives an invalid time, which does not match.
    // A renamed file therefore fails as surely as a rewritten one.
    for (const QFileInfo &file : files)
        QCOMPARE(file.lastModified(), made.value(file.fileName()));
    // A token given out before the restart still opens the API, as VK's offline tokens do.
    const Answer answer = send("GET", QStringLiteral("/method/users.get?access_token=") + token, {}, {}, {}, second.base);
    QVERIFY2(answer.object().contains(u"response"), answer.body.constData());
}

// main installs one handler for both signals; a row for each shows that neither falls back to the
// default action, which would end the process without an exit code.
void StandInTest::givenPortAndCleanStop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void StandInTest::givenPortAndCleanStop()
{
    QFETCH(int, signal);
    quint16 port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QTemporaryDir work;
    StandInProcess standIn;
    QVERIFY2(standIn.start(work.path(), {QStringLiteral("--port"), QString::number(port)}), qPrintable(standIn.error()));
    QCOMPARE(standIn.base, QStringLiteral("http://127.0.0.1:%1").arg(port));
    // A connection left waiting in the middle of an answer does not hold the exit up.
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(waiting.waitForConnected(5000));
    // The empty line that ends the headers is left out, so the server holds a request it cannot
    // answer yet.
    waiting.write("GET /method/users.get HTTP/1.1\r\nHost: x\r\n"); // never finished
    // The bytes have to leave before the signal is sent, or the connection would be idle instead
    // of half way through a request.
    QVERIFY(waiting.waitForBytesWritten(5000));
    // stop() gives -1 for a process that needs more than ten seconds or dies from the signal, so 0
    // means a timely return from main.
    QCOMPARE(standIn.stop(signal), 0);
    // main prints this word after the event loop has returned, so it proves that the end was
    // reached in the normal way.
    QVERIFY(standIn.standardError().contains("stopped"));
}

// Each row has the extra arguments, the text of a catalogue file (empty: none is passed) and a
// part of the expected message. The message must name what was wrong, such as the option or the
// track's index and key.
void StandInTest::refusesBadStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QByteArray>("message");

    // One value that is no number and one that is a number but too large for a port; both end in
    // the same message.
    QTest::newRow("port not a number") << QStringList{QStringLiteral("--port"), QStringLiteral("eighty")} << QByteArray()
                                       << QByteArray("--port");
    QTest::newRow("port too large") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << QByteArray()
                                    << QByteArray("--port");
    QTest::newRow("catalogue not JSON") << QStringList() << QByteArray("{\"me\": [") << QByteArray("not a JSON object");
    QTest::newRow("track without a title")
            << QStringList()
            << QByteArray(R"({"me": {"uid": 1, "first_name": "А", "last_name": "Б"}, "remoteConfig": "YES",
                             "tracks": [{"aid": 1, "owner_id": 1, "artist": "X", "duration": 3}]})")
            << QByteArray("tracks[0]: \"title\"");
    // The text "3" could be converted, yet it is refused: types are checked strictly.
    QTest::newRow("duration of another type")
            << QStringList()
            << QByteArray(R"({"me": {"uid": 1, "first_name": "А", "last_name": "Б"}, "remoteConfig": "YES",
                             "tracks": [{"aid": 1, "owner_id": 1, "artist": "X", "title": "Y", "duration": "3"}]})")
            << QByteArray("tracks[0]: \"duration\"");
}

void StandInTest::refusesBadStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, catalogue);
    QFETCH(QByteArray, message);
    QTemporaryDir work;
    // arguments is this row's own copy, so the path of the catalogue can be added to it.
    if (!catalogue.isEmpty()) {
        QFile file(work.filePath(QStringLiteral("catalogue.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogue);
        // Closing writes the buffered text out; the child process would otherwise find an empty or
        // partial file.
        file.close();
        arguments << QStringLiteral("--catalogue") << file.fileName();
    }
    QProcess process;
    process.start(kStandIn, QStringList{QStringLiteral("--work-dir"), work.path()} + arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Together with the normal exit above, 1 tells a refusal through fail() from a crash.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardOutput().isEmpty()); // no address: nothing is served
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains(message), error.constData());
}

// --- VK sign-in page ------------------------------------------------------------------------

void StandInTest::signInPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("clientID");
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("responseType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // in the page, the redirect's fragment or the error

    const QString blank = QStringLiteral("/blank.html");
    QTest::newRow("page") << "/authorize" << kAppID << blank << "token" << 200 << "id=\"allow\"";
    QTest::newRow("allow") << "/authorize/allow" << kAppID << blank << "token" << 302 << "access_token";
    QTest::newRow("deny") << "/authorize/deny" << kAppID << blank << "token" << 302
                          << "error=access_denied&error_reason=user_denied";
    // This row and the two after it each change one value of a request that would be accepted, so
    // the error has to name that value.
    QTest::newRow("another application") << "/authorize" << "1234567" << blank << "token" << 400 << "invalid_client";
    QTest::newRow("redirect elsewhere") << "/authorize/allow" << kAppID << "/elsewhere.html" << "token" << 400
                                        << "redirect_uri";
    QTest::newRow("code grant") << "/authorize" << kAppID << blank << "code" << 400 << "response_type";
}

void StandInTest::signInPage()
{
    QFETCH(QString, path);
    QFETCH(QString, clientID);
    QFETCH(QString, redirect);
    QFETCH(QString, responseType);
    QFETCH(int, status);
    QFETCH(QString, expected);

    // The query as the sign-in page sends it: fixed text, not encoded.
    const QString query = QStringLiteral("?client_id=%1&scope=offline,wall,audio,friends&redirect_uri=%2%3&display=touch"
                                         "&response_type=%4").arg(clientID, m_standIn.base, redirect, responseType);
    const Answer answer = get(path + query);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        const QString page = QString::fromUtf8(answer.body);
        QVERIFY(page.contains(expected));
        // Both choices carry the request on.
        QVERIFY(page.contains(QStringLiteral("href=\"/authorize/allow") + QString(query).replace(u'&', QStringLiteral("&amp;"))));
        // Inside an HTML attribute "&" is written "&amp;", so the expected query is escaped the
        // same way. replace() works in place, hence the copy.
        QVERIFY(page.contains(QStringLiteral("href=\"/authorize/deny") + QString(query).replace(u'&', QStringLiteral("&amp;"))));
    } else if (status == 302) {
        const QUrl location(QString::fromUtf8(answer.header("Location")));
        // The address without its fragment must be the requested page exactly, with nothing added
        // to the path or as a query.
        QCOMPARE(location.adjusted(QUrl::RemoveFragment).toString(), m_standIn.base + QStringLiteral("/blank.html"));
        QVERIFY(location.fragment().contains(expected));
        if (path.endsWith(u"allow")) {
            // What the client cuts out: the token up to the next "&", the user id after the last "&user_id=".
            const QString address = location.toString();
            // For a fragment "access_token=T&expires_in=0&user_id=5" the first cut leaves
            // "T&expires_in=0&user_id=5" and the second "T".
            const QString token = address.section(QStringLiteral("access_token="), 1).section(u'&', 0, 0);
            QVERIFY(token.size() >= 32);
            // This takes everything after the last "&user_id=", so the user id has to be the final
            // parameter of the fragment.
            QCOMPARE(address.section(QStringLiteral("&user_id="), -1), QString::number(m_me));
            QVERIFY(address.contains(QStringLiteral("&expires_in=0&"))); // an offline token does not expire
            // The token is tried at once: one that merely looks right would pass the length check
            // above.
            const Answer withNewToken = get(QStringLiteral("/method/users.get?access_token=") + token);
            QVERIFY(withNewToken.object().contains(u"response"));
        }
    } else {
        // The page's "error" is a plain text, unlike the object the API methods return. The
        // expected word may be anywhere in the body.
        QVERIFY2(answer.object().value(u"error").isString(), answer.body.constData());
        QVERIFY2(QString::fromUtf8(answer.body).contains(expected), answer.body.constData());
    }

    // The blank page and the logout address.
    QCOMPARE(get(QStringLiteral("/blank.html")).status, 200);
    // Answers with the number 1 and asks for no token.
    QCOMPARE(get(QStringLiteral("/oauth/logout")).object().value(u"response").toInt(), 1);
}

// --- VK API ---------------------------------------------------------------------------------

void StandInTest::everyMethodChecksTheToken_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Pairs>("pairs");

    QTest::newRow("audio.search") << "audio.search"
                                  << Pairs{{QStringLiteral("q"), QStringLiteral("ночь")}, {QStringLiteral("count"), QStringLiteral("200")}};
    QTest::newRow("audio.get") << "audio.get" << Pairs{};
    QTest::newRow("users.get") << "users.get" << Pairs{{QStringLiteral("fields"), QStringLiteral("uid,first_name,last_name,photo_medium")}};
    QTest::newRow("friends.get") << "friends.get" << Pairs{{QStringLiteral("fields"), QStringLiteral("uid,first_name,last_name,photo_medium")}};
    // Left empty here; the test fills in the ids of a real track from the catalogue.
    QTest::newRow("audio.add") << "audio.add" << Pairs{};
    QTest::newRow("wall.post") << "wall.post" << Pairs{{QStringLiteral("message"), QStringLiteral("Слушаю")}};
}

// Makes the same call with no token, a wrong one and the right one. As nothing else changes, the
// token alone decides between error 5 and a normal reply.
void StandInTest::everyMethodChecksTheToken()
{
    QFETCH(QString, method);
    QFETCH(Pairs, pairs);
    // The track has to exist, or the last call would fail with error 100 even with the right
    // token.
    if (method == u"audio.add") {
        const QJsonObject first = m_catalogue.value(u"tracks").toArray().at(0).toObject();
        pairs = {{QStringLiteral("aid"), QString::number(qint64(first.value(u"aid").toDouble()))},
                 {QStringLiteral("oid"), QString::number(qint64(first.value(u"owner_id").toDouble()))}};
    }
    // For a reply without "error" this is an empty object and the code reads as 0, which no row
    // expects.
    const auto errorOf = [](const Answer &answer) { return answer.object().value(u"error").toObject(); };

    const Answer none = vk(method, pairs, false);
    QCOMPARE(none.status, 200); // VK answers its errors with 200
    QCOMPARE(errorOf(none).value(u"error_code").toInt(), 5);
    // The wrong token goes in as an ordinary pair and the session's own is left out, so the
    // request carries exactly one.
    const Answer wrong = vk(method, pairs + Pairs{{QStringLiteral("access_token"), QStringLiteral("0123456789abcdef")}}, false);
    QCOMPARE(errorOf(wrong).value(u"error_code").toInt(), 5);
    QVERIFY(errorOf(wrong).value(u"error_msg").toString().contains(QStringLiteral("invalid access_token")));
    // VK echoes the parameters, never the token.
    const QJsonArray echoed = errorOf(wrong).value(u"request_params").toArray();
    QVERIFY(std::any_of(echoed.begin(), echoed.end(), [&](const QJsonValue &p) {
        return p.toObject().value(u"key").toString() == u"method" && p.toObject().value(u"value").toString() == method;
    }));
    // Searches the whole body, so the token may not turn up in the message or the echoed
    // parameters either.
    QVERIFY(!wrong.body.contains("0123456789abcdef"));

    // The answer has one of the two members, not both: clients may decide by either.
    const Answer right = vk(method, pairs);
    QVERIFY2(right.object().contains(u"response"), right.body.constData());
    QVERIFY(!right.object().contains(u"error"));
}

void StandInTest::searchSortsAndPages_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("field"); // what the order follows, largest first

    QTest::newRow("by date") << "0" << "added";
    QTest::newRow("by duration") << "1" << "duration";
    QTest::newRow("by popularity") << "2" << "popularity";
}

void StandInTest::searchSortsAndPages()
{
    QFETCH(QString, sort);
    QFETCH(QString, field);

    // Every track with an "а" in it, so the list is long enough to page through.
    QHash<QString, double> value;
    // Maps each track to the number the order should follow. The key joins owner and aid, for
    // example "5_7", because both together name a track in a reply as well. The replies do not
    // have to contain the date or the popularity this way.
    for (const QJsonValue &v : m_catalogue.value(u"tracks").toArray()) {
        const QJsonObject t = v.toObject();
        value.insert(QStringLiteral("%1_%2").arg(qint64(t.value(u"owner_id").toDouble())).arg(qint64(t.value(u"aid").toDouble())),
                     t.value(field).toDouble());
    }
    // Returns the raw "response" array: element 0 is the total number of matches and the tracks
    // start at index 1.
    const auto page = [&](int count, int offset) {
        return vk(QStringLiteral("audio.search"),
                  {{QStringLiteral("q"), QStringLiteral("а")}, {QStringLiteral("auto_complete"), QStringLiteral("1")},
                   {QStringLiteral("sort"), sort}, {QStringLiteral("count"), QString::number(count)},
                   {QStringLiteral("offset"), QString::number(offset)}})
                .object()
                .value(u"response")
                .toArray();
    };
    // Asks for the largest page there is, to serve as the reference for order and slices below.
    const QJsonArray all = page(300, 0);
    const int total = all.at(0).toInt();
    QVERIFY(total > 200);
    // With 320 matches the array has 301 elements, with 250 it has 251. The leading count tells
    // the true total either way.
    QCOMPARE(all.size(), 1 + std::min(total, 300)); // VK hands out at most 300 at once
    // Asking for more than the limit is not an error; the count is cut down to 300.
    QCOMPARE(page(1000, 0).size(), all.size());

    // Larger than any date, duration or popularity, so the first track passes.
    double previous = 1e18;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QJsonObject audio = all.at(i).toObject();
        const double v = value.value(QStringLiteral("%1_%2").arg(qint64(audio.value(u"owner_id").toDouble()))
                                             .arg(qint64(audio.value(u"aid").toDouble())), -1);
        // A track missing from the catalogue gets -1 and fails here, before it could disturb the
        // order check.
        QVERIFY(v >= 0);
        // Equal values may follow each other in whatever order, so this checks for "not larger"
        // and not for "smaller".
        QVERIFY2(v <= previous, qPrintable(QStringLiteral("element %1").arg(i)));
        previous = v;
    }
    // Pages are slices of the same list, each led by the same total.
    const QJsonArray second = page(50, 50);
    // The total does not depend on the page, so a client can show it from the first one.
    QCOMPARE(second.at(0).toInt(), total);
    QCOMPARE(second.size(), 51);
    // Element 0 is the count in both arrays, so the shift is exactly the offset: element 1 of this
    // page is element 51 of the full list.
    for (int i = 1; i <= 50; ++i)
        QCOMPARE(second.at(i), all.at(50 + i));
    // Offset and total are equal here, the first offset with nothing behind it.
    QCOMPARE(page(10, total).size(), 1); // past the end only the count is left
}

void StandInTest::searchRepliesAsVKDoes()
{
    // Titles keep VK's HTML entities, and a search finds them by the decoded text.
    const QJsonArray rock = vk(QStringLiteral("audio.search"), {{QStringLiteral("q"), QStringLiteral("Rock & Roll")}})
                                    .object().value(u"response").toArray();
    // Index 0 is the count, so two elements mean at least one hit and index 1 is the first of
    // them.
    QVERIFY(rock.size() >= 2);
    QVERIFY(rock.at(1).toObject().value(u"title").toString().contains(QStringLiteral("Rock &amp; Roll")));

    // Every audio object has the fields the facade reads; "album" only where the track has one;
    // a copy shares its original's stream address.
    const QJsonArray all = vk(QStringLiteral("audio.search"), {{QStringLiteral("q"), QStringLiteral("а")},
                                                               {QStringLiteral("count"), QStringLiteral("300")}})
                                   .object().value(u"response").toArray();
    // Counts how many tracks give the same address; a number above 1 is a copy that shares its
    // original's stream.
    QHash<QString, int> urls;
    int withAlbum = 0;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QJsonObject audio = all.at(i).toObject();
        for (const char *key : {"aid", "owner_id", "artist", "title", "duration", "url"})
            QVERIFY2(audio.contains(QLatin1String(key)), key);
        // The numbers have to be JSON numbers; the same digits as text would pass the check for
        // presence above.
        QVERIFY(audio.value(u"aid").isDouble() && audio.value(u"owner_id").isDouble() && audio.value(u"duration").isDouble());
        // The address is absolute and leads back to this process, so a player that follows it
        // stays on the local server.
        QVERIFY(audio.value(u"url").toString().startsWith(m_standIn.base + QStringLiteral("/audio/")));
        withAlbum += audio.contains(u"album");
        ++urls[audio.value(u"url").toString()];
    }
    // all.size() - 1 is the number of tracks without the count. Some have an album and some do
    // not, so a reader meets both forms.
    QVERIFY(withAlbum > 0 && withAlbum < all.size() - 1);
    QVERIFY(std::any_of(urls.cbegin(), urls.cend(), [](int n) { return n > 1; }));

    // Nothing found is the count alone.
    QCOMPARE(vk(QStringLiteral("audio.search"), {{QStringLiteral("q"), QStringLiteral("нет такой песни")}}).object().value(u"response").toArray(),
             QJsonArray{0});
}

void StandInTest::audioLists_data()
{
    // A role, which the test turns into a user id from the catalogue. "1" is used as it stands, an
    // id that no user has, and the empty text means that no id is sent.
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("errorCode"); // 0: a list
    QTest::addColumn<int>("count");     // -1: some

    QTest::newRow("own, by id") << "me" << 0 << 30;
    QTest::newRow("own, without id") << "" << 0 << 30;
    QTest::newRow("friend") << "open friend" << 0 << -1;
    // A list without entries is a normal answer, unlike the two rows below, which are errors with
    // different codes.
    QTest::newRow("friend without audio") << "friend without audio" << 0 << 0;
    QTest::newRow("friend whose audio is closed") << "closed friend" << 201 << 0;
    QTest::newRow("nobody") << "1" << 113 << 0;
}

void StandInTest::audioLists()
{
    QFETCH(QString, who);
    QFETCH(int, errorCode);
    QFETCH(int, count);

    // The users with at least one track; it tells the friends with audio from those without.
    QSet<qint64> owners;
    for (const QJsonValue &v : m_catalogue.value(u"tracks").toArray())
        owners.insert(qint64(v.toObject().value(u"owner_id").toDouble()));
    QString uid = who;
    for (const QJsonValue &v : m_catalogue.value(u"friends").toArray()) {
        const QJsonObject f = v.toObject();
        const qint64 id = qint64(f.value(u"uid").toDouble());
        const bool closed = f.value(u"audio").toString() == u"closed";
        // There is no break, so when several friends fit the role the last one is taken; one is as
        // good as another.
        if ((who == u"open friend" && !closed && owners.contains(id)) || (who == u"closed friend" && closed)
            || (who == u"friend without audio" && !owners.contains(id)))
            uid = QString::number(id);
    }
    if (who == u"me")
        uid = QString::number(m_me);
    // If the catalogue has no friend for a role, uid still holds the role's name. Stopping here
    // points at the catalogue rather than at the server.
    QVERIFY(who.isEmpty() || uid != who || who == u"1");

    // Without "uid" the method answers for the user the token belongs to, which the second row
    // checks.
    const QJsonObject reply = vk(QStringLiteral("audio.get"), uid.isEmpty() ? Pairs{} : Pairs{{QStringLiteral("uid"), uid}}).object();
    if (errorCode) {
        // The codes differ by cause: 201 for a friend who has closed his audio and 113 for an id
        // that does not exist.
        QCOMPARE(reply.value(u"error").toObject().value(u"error_code").toInt(), errorCode);
        QVERIFY(!reply.contains(u"response"));
        return;
    }
    const QJsonArray list = reply.value(u"response").toArray();
    if (count >= 0)
        QCOMPARE(list.size(), count);
    else
        QVERIFY(!list.isEmpty());
    // No count element: every entry is an audio object of that user.
    const qint64 owner = uid.isEmpty() ? m_me : uid.toLongLong();
    for (const QJsonValue &audio : list) {
        QVERIFY(audio.isObject());
        QCOMPARE(qint64(audio.toObject().value(u"owner_id").toDouble()), owner);
    }
}

void StandInTest::meAndFriends()
{
    const QString fields = QStringLiteral("uid,first_name,last_name,photo_medium");
    const QJsonArray me = vk(QStringLiteral("users.get"), {{QStringLiteral("uids"), QString::number(m_me)},
                                                           {QStringLiteral("fields"), fields},
                                                           {QStringLiteral("order"), QStringLiteral("name")}})
                                  .object().value(u"response").toArray();
    QCOMPARE(me.size(), 1);
    QCOMPARE(qint64(me.at(0).toObject().value(u"uid").toDouble()), m_me);
    QVERIFY(!me.at(0).toObject().value(u"first_name").toString().isEmpty());
    QVERIFY(me.at(0).toObject().value(u"photo_medium").toString().startsWith(m_standIn.base));

    const QJsonArray friends = vk(QStringLiteral("friends.get"), {{QStringLiteral("uid"), QString::number(m_me)},
                                                                  {QStringLiteral("fields"), fields},
                                                                  {QStringLiteral("order"), QStringLiteral("name")}})
                                       .object().value(u"response").toArray();
    QCOMPARE(friends.size(), 25);
    QString previous;
    int online = 0;
    int placeholders = 0;
    for (const QJsonValue &value : friends) {
        const QJsonObject user = value.toObject();
        QVERIFY(user.value(u"uid").isDouble());
        QVERIFY(hasCyrillic(user.value(u"last_name").toString()));
        QVERIFY(user.value(u"online").isDouble()); // 1 or 0, as VK sends it
        online += user.value(u"online").toInt();
        // The comparison below goes by code points, where "ё" (U+0451) comes after "я" (U+044F).
        // Folding it to "е" and dropping the case gives the order a reader of Russian expects.
        const QString name = user.value(u"first_name").toString().toLower().replace(u'ё', u'е');
        QVERIFY2(previous <= name, qPrintable(name)); // "order": "name"
        previous = name;
        const QString photo = user.value(u"photo_medium").toString();
        // Counts the friends without a photo of their own, who get the shared placeholder picture.
        placeholders += photo.endsWith(QStringLiteral("camera_100.png"));
        QVERIFY(photo.startsWith(m_standIn.base + QStringLiteral("/images/")));
    }
    // Both states have to occur, or a client that ignores the field would go unnoticed. The same
    // holds for the placeholders below.
    QVERIFY(online > 0 && online < 25);
    QVERIFY(placeholders > 0);

    // Without "photo_medium" among the fields there is none.
    const QJsonArray bare = vk(QStringLiteral("users.get"), {{QStringLiteral("fields"), QStringLiteral("uid")}})
                                    .object().value(u"response").toArray();
    // The field list is honoured: what is not asked for is left out instead of being sent empty.
    QVERIFY(!bare.at(0).toObject().contains(u"photo_medium"));
}

// Follows one track through both writing methods: found by a search, added to the own list, then
// attached to a post. init restores the list before the next test.
void StandInTest::addAndPost()
{
    const QJsonObject original = vk(QStringLiteral("audio.search"), {{QStringLiteral("q"), QStringLiteral("ночь")}})
                                         .object().value(u"response").toArray().at(1).toObject();
    const QString aid = QString::number(qint64(original.value(u"aid").toDouble()));
    const QString oid = QString::number(qint64(original.value(u"owner_id").toDouble()));
    const QJsonObject added = vk(QStringLiteral("audio.add"), {{QStringLiteral("aid"), aid}, {QStringLiteral("oid"), oid}}).object();
    // The reply is the new copy's own aid as a number, which the list is checked against below.
    QVERIFY2(added.value(u"response").isDouble(), QJsonDocument(added).toJson().constData());

    // The copy heads the signed-in user's list, with the original's stream.
    const QJsonArray mine = vk(QStringLiteral("audio.get"), {{QStringLiteral("uid"), QString::number(m_me)}}).object().value(u"response").toArray();
    // The 30 tracks of the catalogue and the copy.
    QCOMPARE(mine.size(), 31);
    QCOMPARE(mine.at(0).toObject().value(u"aid"), added.value(u"response"));
    QCOMPARE(qint64(mine.at(0).toObject().value(u"owner_id").toDouble()), m_me);
    // The copy has a new aid and a new owner but plays the original's file.
    QCOMPARE(mine.at(0).toObject().value(u"url"), original.value(u"url"));

    // An attachment list as the client writes it: "audio", the owner, an underscore and the aid,
    // then a comma and the address of a page. Owner 5 and aid 7 give "audio5_7".
    const QString attachment = QStringLiteral("audio%1_%2,https://zarnik.example.org/app").arg(oid, aid);
    const QJsonObject posted = vk(QStringLiteral("wall.post"), {{QStringLiteral("message"), QStringLiteral("Сейчас играет & нравится")},
                                                                {QStringLiteral("attachments"), attachment}}).object();
    QVERIFY(posted.value(u"response").toObject().value(u"post_id").isDouble());
    // The reply does not show what was posted, so the request log is read instead. init has
    // emptied it, so the one entry is this post.
    const QJsonArray logged = get(QStringLiteral("/_control/requests?route=wall.post")).object().value(u"requests").toArray();
    QCOMPARE(logged.size(), 1);
    const QJsonArray query = logged.at(0).toObject().value(u"query").toArray();
    // The log keeps [name, value] pairs with the encoding undone, so the "&" inside the message
    // has not split it in two.
    QVERIFY(query.contains(QJsonArray{QStringLiteral("attachments"), attachment}));
    QVERIFY(query.contains(QJsonArray{QStringLiteral("message"), QStringLiteral("Сейчас играет & нравится")}));
}

// Code 100 covers parameters that are missing, malformed or point at a track that is not there.
// Unknown users have 113 and an unknown method 3.
void StandInTest::vkRefusesBadParameters_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<int>("errorCode");

    QTest::newRow("search without q") << "audio.search" << Pairs{} << 100;
    QTest::newRow("search with an unknown sort") << "audio.search" << Pairs{{QStringLiteral("q"), QStringLiteral("a")}, {QStringLiteral("sort"), QStringLiteral("(null)")}} << 100;
    QTest::newRow("search with a negative count") << "audio.search" << Pairs{{QStringLiteral("q"), QStringLiteral("a")}, {QStringLiteral("count"), QStringLiteral("-1")}} << 100;
    QTest::newRow("add without ids") << "audio.add" << Pairs{} << 100;
    QTest::newRow("add of an audio that is not there") << "audio.add" << Pairs{{QStringLiteral("aid"), QStringLiteral("1")}, {QStringLiteral("oid"), QStringLiteral("1")}} << 100;
    QTest::newRow("post of nothing") << "wall.post" << Pairs{} << 100;
    QTest::newRow("post with a broken attachment") << "wall.post" << Pairs{{QStringLiteral("attachments"), QStringLiteral("audio_x")}} << 100;
    // A list of ids, none of which exists.
    QTest::newRow("users of nobody") << "users.get" << Pairs{{QStringLiteral("uids"), QStringLiteral("1,2")}} << 113;
    QTest::newRow("unknown method") << "audio.getLyrics" << Pairs{} << 3;
}

// The valid token goes along, so the error has to come from the parameters. The HTTP status is 200
// even so, which means a client has to look for "error" in the body.
void StandInTest::vkRefusesBadParameters()
{
    QFETCH(QString, method);
    QFETCH(Pairs, pairs);
    QFETCH(int, errorCode);
    const Answer answer = vk(method, pairs);
    QCOMPARE(answer.status, 200);
    const QJsonObject error = answer.object().value(u"error").toObject();
    QCOMPARE(error.value(u"error_code").toInt(), errorCode);
    QVERIFY(!error.value(u"error_msg").toString().isEmpty());
}

// --- Last.fm --------------------------------------------------------------------------------

void StandInTest::lastFMLookups()
{
    // A track whose artist Last.fm knows, and its artist.
    QString title;
    QString artist;
    const QJsonArray artists = m_catalogue.value(u"lastfm").toObject().value(u"artists").toArray();
    // Looks for a track of the first Last.fm artist and leaves the loop with title and artist set.
    // Titles with "&" are passed over because they hold entities, which would not equal the plain
    // name in the reply.
    for (const QJsonValue &t : m_catalogue.value(u"tracks").toArray()) {
        artist = t.toObject().value(u"artist").toString();
        title = t.toObject().value(u"title").toString();
        if (artist == artists.at(0).toObject().value(u"name").toString() && !title.contains(u'&'))
            break;
    }

    const QJsonObject search = lookup(QStringLiteral("track.search"), {{QStringLiteral("track"), title}, {QStringLiteral("artist"), artist}});
    // "track" is an object for a single match and an array for several, so both forms are handled
    // before the name is read.
    QJsonValue track = search.value(u"results").toObject().value(u"trackmatches").toObject().value(u"track");
    if (track.isArray())
        track = track.toArray().at(0);
    QCOMPARE(track.toObject().value(u"name").toString(), title);
    const QJsonArray images = track.toObject().value(u"image").toArray();
    // Pictures are objects with a "size" and the address in "#text"; the size is looked up by
    // name, not by position.
    const auto extralarge = std::find_if(images.begin(), images.end(), [](const QJsonValue &i) { return i.toObject().value(u"size").toString() == u"extralarge"; });
    QVERIFY(extralarge != images.end());
    const QString cover = extralarge->toObject().value(u"#text").toString();
    QVERIFY(cover.startsWith(m_standIn.base));
    // get() puts the base address in front, so it is cut off here. Decoding the data shows that
    // the address leads to a real picture.
    QVERIFY(!QImage::fromData(get(cover.mid(m_standIn.base.size())).body).isNull());

    // Russian biography with entities and an encoded or real tag, ending in the "Read more about" link.
    const QJsonObject info = lookup(QStringLiteral("artist.getInfo"), {{QStringLiteral("artist"), artist},
                                                                      {QStringLiteral("lang"), QStringLiteral("ru")},
                                                                      {QStringLiteral("autocorrect"), QStringLiteral("1")}})
                                     .value(u"artist").toObject();
    const QString summary = info.value(u"bio").toObject().value(u"summary").toString();
    QVERIFY2(hasCyrillic(summary), qPrintable(summary));
    // At least one HTML entity, so a client that shows the text without decoding it would be found
    // out.
    QVERIFY(QRegularExpression(QStringLiteral("&(#[0-9]+|[a-z]+);")).match(summary).hasMatch());
    // The "$" makes the link and its full stop the very end of the text, so a client can cut it
    // off there.
    QVERIFY(QRegularExpression(QStringLiteral("<a href=\"[^\"]+\">Read more about .+ on Last.fm</a>\\.$")).match(summary).hasMatch());
    const QJsonArray similar = info.value(u"similar").toObject().value(u"artist").toArray();
    QVERIFY(similar.size() >= 5);
    for (const QJsonValue &s : similar) {
        QVERIFY(!s.toObject().value(u"name").toString().isEmpty());
        QVERIFY(s.toObject().value(u"image").isArray());
    }
    // The one whose second similar artist has no extralarge image.
    const auto hasExtraLarge = [](const QJsonValue &entry) {
        const QJsonArray list = entry.toObject().value(u"image").toArray();
        return std::any_of(list.begin(), list.end(), [](const QJsonValue &i) { return i.toObject().value(u"size").toString() == u"extralarge"; });
    };
    // The first similar artist has the large picture and the second does not. The numbers here
    // belong to the first artist in the catalogue and have to change with that entry.
    QVERIFY(hasExtraLarge(similar.at(0)));
    QCOMPARE(similar.size(), 6);
    QVERIFY(!hasExtraLarge(similar.at(1)));

    // The limit of 4 is also the exact number expected, so the catalogue must offer this track at
    // least that many.
    const QJsonValue similarTracks = lookup(QStringLiteral("track.getsimilar"), {{QStringLiteral("track"), title},
                                                                                {QStringLiteral("artist"), artist},
                                                                                {QStringLiteral("limit"), QStringLiteral("4")},
                                                                                {QStringLiteral("autocorrect"), QStringLiteral("1")}})
                                             .value(u"similartracks").toObject().value(u"track");
    QCOMPARE(similarTracks.toArray().size(), 4);
    for (const QJsonValue &t : similarTracks.toArray()) {
        QVERIFY(!t.toObject().value(u"name").toString().isEmpty());
        // Here the artist is an object with a name of its own, not a plain text.
        QVERIFY(!t.toObject().value(u"artist").toObject().value(u"name").toString().isEmpty());
        QVERIFY(t.toObject().value(u"image").isArray());
    }
}

void StandInTest::lastFMListsOfOneAndNone()
{
    // As Last.fm writes its JSON: a list of one is the element alone.
    const QJsonArray artists = m_catalogue.value(u"lastfm").toObject().value(u"artists").toArray();
    QString loner;
    // Finds an artist with exactly one similar artist in the catalogue, the case in which the
    // reply changes its form.
    for (const QJsonValue &a : artists) {
        if (a.toObject().value(u"similar").toArray().size() == 1)
            loner = a.toObject().value(u"name").toString();
    }
    QVERIFY(!loner.isEmpty());
    const QJsonValue one = lookup(QStringLiteral("artist.getInfo"), {{QStringLiteral("artist"), loner}})
                                   .value(u"artist").toObject().value(u"similar").toObject().value(u"artist");
    // One entry comes as the object itself, so a client that expects an array has to handle both.
    QVERIFY(one.isObject());

    const QJsonObject none = lookup(QStringLiteral("track.search"), {{QStringLiteral("track"), QStringLiteral("нет такой песни")}});
    // toArray() is also empty for a member that is missing, so the total is checked on the next
    // line as well. It is a text, "0", not a number.
    QCOMPARE(none.value(u"results").toObject().value(u"trackmatches").toObject().value(u"track").toArray(), QJsonArray());
    QCOMPARE(none.value(u"results").toObject().value(u"opensearch:totalResults").toString(), QStringLiteral("0"));

    // An artist whose pictures have no address: every size is there with an empty "#text".
    for (const QJsonValue &a : artists) {
        // The catalogue marks such an artist with "images": "empty"; all others are skipped.
        if (a.toObject().value(u"images").toString() != u"empty")
            continue;
        const QJsonArray images = lookup(QStringLiteral("artist.getInfo"), {{QStringLiteral("artist"), a.toObject().value(u"name").toString()}})
                                          .value(u"artist").toObject().value(u"image").toArray();
        // Without this check an empty list would pass the loop below unseen.
        QVERIFY(!images.isEmpty());
        for (const QJsonValue &i : images)
            QCOMPARE(i.toObject().value(u"#text").toString(), QString());
    }
}

// A valid key is appended to each query but the one about a wrong key. Error 6 comes with 200 when
// the name is unknown and with 400 when a parameter is missing, so the code alone does not tell
// the two apart.
void StandInTest::lastFMRefusals_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<bool>("json");

    const QString key = QStringLiteral("&api_key=") + kAPIKey;
    QTest::newRow("unknown artist") << QStringLiteral("method=artist.getInfo&format=json&artist=Nobody%20At%20All") + key << 200 << 6 << true;
    QTest::newRow("unknown track") << QStringLiteral("method=track.getsimilar&format=json&artist=Nobody&track=Nothing") + key << 200 << 6 << true;
    QTest::newRow("missing track") << QStringLiteral("method=track.search&format=json") + key << 400 << 6 << true;
    QTest::newRow("wrong key") << "method=track.search&format=json&track=a&api_key=0000" << 403 << 10 << true;
    QTest::newRow("unknown method") << QStringLiteral("method=track.love&format=json") + key << 400 << 3 << true;
    // The artist is unknown on purpose: error 6 shows that the method was recognised, as an
    // unknown method would give 3.
    QTest::newRow("method names are not case-sensitive") << QStringLiteral("method=ARTIST.GETINFO&format=json&artist=Nobody") + key << 200 << 6 << true;
    // Without "format=json" the answer is XML, and the lookups refuse that, so the error itself
    // comes as XML.
    QTest::newRow("XML asked of a lookup") << QStringLiteral("method=track.search&track=a") + key << 400 << 6 << false;
}

void StandInTest::lastFMRefusals()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, errorCode);
    QFETCH(bool, json);
    const Answer answer = get(QStringLiteral("/2.0/?") + query);
    QCOMPARE(answer.status, status);
    if (json) {
        QCOMPARE(answer.object().value(u"error").toInt(), errorCode);
        QVERIFY(!answer.object().value(u"message").toString().isEmpty());
    } else {
        // Matches the start of the element, so the text of the message is left open.
        QVERIFY(answer.body.contains(QStringLiteral("<error code=\"%1\">").arg(errorCode).toUtf8()));
    }
}

void StandInTest::signInAndScrobble()
{
    const QJsonObject lastFM = m_catalogue.value(u"lastfm").toObject().value(u"users").toArray().at(0).toObject();
    // The catalogue holds the account, so the test needs no name or password of its own.
    const Answer session = signedCall(QStringLiteral("auth.getMobileSession"), {{QStringLiteral("username"), lastFM.value(u"username").toString()},
                                                                               {QStringLiteral("password"), lastFM.value(u"password").toString()}});
    QCOMPARE(session.status, 200);
    QVERIFY(session.header("Content-Type").startsWith("text/xml"));
    // The session key is 32 hexadecimal digits. The captured part is handed to the scrobble as
    // "sk", which ties the two calls together.
    const QRegularExpressionMatch key = QRegularExpression(QStringLiteral("<key>([0-9a-f]{32})</key>")).match(QString::fromUtf8(session.body));
    QVERIFY2(key.hasMatch(), session.body.constData());
    QVERIFY(session.body.contains("<lfm status=\"ok\">"));
    QVERIFY(session.body.contains(QByteArray("<name>" + lastFM.value(u"username").toString().toUtf8() + "</name>")));
    QVERIFY(session.body.contains("<subscriber>0</subscriber>"));

    // The "&", "<", ">" and Cyrillic letters test the whole path: the signature is made from the
    // plain text, the form carries it percent-encoded, and the reply has to escape it for XML.
    const Answer scrobble = signedCall(QStringLiteral("track.scrobble"), {{QStringLiteral("artist"), QStringLiteral("Мята & Лёд")},
                                                                         {QStringLiteral("track"), QStringLiteral("Rock & Roll <ночью>")},
                                                                         {QStringLiteral("timestamp"), QStringLiteral("1385337600")},
                                                                         {QStringLiteral("duration"), QStringLiteral("215")},
                                                                         {QStringLiteral("sk"), key.captured(1)}});
    QCOMPARE(scrobble.status, 200);
    // The counts show that the scrobble was taken; a status of "ok" alone would not say so.
    QVERIFY2(scrobble.body.contains("<scrobbles accepted=\"1\" ignored=\"0\">"), scrobble.body.constData());
    // The title comes back unchanged apart from the XML escapes, and "corrected" is 0 because
    // nothing was replaced.
    QVERIFY(scrobble.body.contains("<track corrected=\"0\">Rock &amp; Roll &lt;ночью&gt;</track>"));
    QVERIFY(scrobble.body.contains("<timestamp>1385337600</timestamp>"));
}

// Each row spoils one thing in a call that would otherwise succeed, so its code names the check
// that fails: 13 the signature, 4 the password, 6 a missing parameter, 3 the verb and 9 the
// session.
void StandInTest::signedMethodsCheckEverything_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorCode");

    const QJsonObject lastFM = readCatalogue().value(u"lastfm").toObject().value(u"users").toArray().at(0).toObject();
    const Pairs credentials{{QStringLiteral("username"), lastFM.value(u"username").toString()},
                            {QStringLiteral("password"), lastFM.value(u"password").toString()}};
    QTest::newRow("signed with another secret") << "auth.getMobileSession" << credentials << "another secret" << QByteArray("POST") << 403 << 13;
    // credentials.at(0) is the right user name, so the password is the one thing that is wrong.
    QTest::newRow("wrong password") << "auth.getMobileSession"
                                    << Pairs{credentials.at(0), {QStringLiteral("password"), QStringLiteral("guess")}} << kSecret
                                    << QByteArray("POST") << 403 << 4;
    QTest::newRow("no password") << "auth.getMobileSession" << Pairs{credentials.at(0)} << kSecret << QByteArray("POST") << 400 << 6;
    QTest::newRow("sent as GET") << "auth.getMobileSession" << credentials << kSecret << QByteArray("GET") << 405 << 3;
    // The call is properly signed and complete; the session key is simply not one that was given
    // out.
    QTest::newRow("scrobble without a session") << "track.scrobble"
                                                << Pairs{{QStringLiteral("artist"), QStringLiteral("a")}, {QStringLiteral("track"), QStringLiteral("t")},
                                                         {QStringLiteral("timestamp"), QStringLiteral("1")}, {QStringLiteral("sk"), QStringLiteral("0123")}}
                                                << kSecret << QByteArray("POST") << 403 << 9;
}

void StandInTest::signedMethodsCheckEverything()
{
    QFETCH(QString, method);
    QFETCH(Pairs, pairs);
    QFETCH(QString, secret);
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    QFETCH(int, errorCode);
    // signedCall signs with the secret of the row, so a wrong password still has a correct
    // signature and gets past that check.
    const Answer answer = signedCall(method, pairs, secret, verb);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.body.contains("<lfm status=\"failed\">"), answer.body.constData());
    QVERIFY(answer.body.contains(QStringLiteral("<error code=\"%1\">").arg(errorCode).toUtf8()));
}

// --- files ----------------------------------------------------------------------------------

void StandInTest::remoteConfiguration()
{
    // The name carries a version between "config" and ".txt"; other tests ask for "config1.txt"
    // and "config2.0.txt" and are served as well.
    const Answer config = get(QStringLiteral("/config/config1.0.0.txt"));
    QCOMPARE(config.status, 200);
    QVERIFY(config.body.contains("YES"));
    QVERIFY(config.header("Content-Type").startsWith("text/plain"));
    // The folder does not answer for whatever name is asked; one that does not begin with "config"
    // is not found.
    QCOMPARE(get(QStringLiteral("/config/other.txt")).status, 404);
}

void StandInTest::streams()
{
    const QJsonArray found = vk(QStringLiteral("audio.search"), {{QStringLiteral("q"), QStringLiteral("а")}, {QStringLiteral("count"), QStringLiteral("300")}})
                                     .object().value(u"response").toArray();
    // Cuts the base address off, as get() adds it again. Index 1 is the first track after the
    // count.
    const QString first = found.at(1).toObject().value(u"url").toString().mid(m_standIn.base.size());
    const Answer whole = get(first);
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.header("Content-Type"), QByteArray("audio/mpeg"));
    QCOMPARE(whole.header("Content-Length").toLongLong(), qint64(whole.body.size())); // the length is announced
    QVERIFY(whole.body.size() > 10000);
    // An MPEG audio frame starts with eleven set bits: 0xff and the top three bits of the next
    // byte. A file may also begin with an ID3 tag. The casts are needed because char can be
    // signed, and then it would not equal 0xff.
    QVERIFY((uchar(whole.body.at(0)) == 0xff && (uchar(whole.body.at(1)) & 0xe0) == 0xe0) || whole.body.startsWith("ID3"));

    // Ranges, as a player asks when it seeks.
    const Answer part = send("GET", first, {}, {}, {{"Range", "bytes=100-199"}});
    QCOMPARE(part.status, 206);
    // Both ends of a range count, so 100-199 is 100 bytes from offset 100.
    QCOMPARE(part.body, whole.body.mid(100, 100));
    // The number after the slash is the full length, from which a player learns how far it can
    // seek.
    QCOMPARE(part.header("Content-Range"), "bytes 100-199/" + QByteArray::number(whole.body.size()));
    // A range without a start means the last bytes, here the final ten.
    const Answer tail = send("GET", first, {}, {}, {{"Range", "bytes=-10"}});
    QCOMPARE(tail.body, whole.body.right(10));
    // The start lies behind the end of the file, so no part can be sent.
    QCOMPARE(send("GET", first, {}, {}, {{"Range", "bytes=99999999-"}}).status, 416);
    // HEAD announces the length of the whole file but sends nothing, so a client can learn the
    // size without loading it.
    const Answer head = send("HEAD", first);
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Length").toLongLong(), qint64(whole.body.size()));
    QVERIFY(head.body.isEmpty());

    // The same address gives the same bytes; there are only a few distinct tones.
    QSet<QByteArray> distinct;
    // Loads at most 39 tracks and keeps the hash of each body, so equal files count once.
    for (qsizetype i = 1; i < found.size() && i < 40; ++i)
        distinct.insert(QCryptographicHash::hash(get(found.at(i).toObject().value(u"url").toString().mid(m_standIn.base.size())).body,
                                                 QCryptographicHash::Md5));
    // More than one, so that tracks can be told apart, and no more than ten however many tracks
    // there are.
    QVERIFY(distinct.size() > 1 && distinct.size() <= 10);
    QCOMPARE(get(QStringLiteral("/audio/nothing_here.mp3")).status, 404);
}

void StandInTest::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("size"); // 0: not there

    // A friend's id from the catalogue, because avatars exist for known users and not for just any
    // number.
    const QString friendID = QString::number(qint64(readCatalogue().value(u"friends").toArray().at(0).toObject().value(u"uid").toDouble()));
    QTest::newRow("cover, extralarge") << "/images/lastfm/300x300/0123456789abcdef.png" << QByteArray("image/png") << 300;
    // The part "34s" in the path stands for a square of 34 pixels.
    QTest::newRow("cover, small") << "/images/lastfm/34s/0123456789abcdef.png" << QByteArray("image/png") << 34;
    QTest::newRow("avatar") << QString(QStringLiteral("/images/avatar/") + friendID + QStringLiteral(".jpg")) << QByteArray("image/jpeg") << 100;
    QTest::newRow("no photo") << "/images/camera_100.png" << QByteArray("image/png") << 100;
    // The id 1 belongs to nobody, the same one audioLists uses.
    QTest::newRow("avatar of nobody") << "/images/avatar/1.jpg" << QByteArray() << 0;
    QTest::newRow("cover of an unknown size") << "/images/lastfm/999/0123456789abcdef.png" << QByteArray() << 0;
    QTest::newRow("cover with a bad key") << "/images/lastfm/34s/../../etc.png" << QByteArray() << 0;
}

void StandInTest::images()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QFETCH(int, size);
    const Answer answer = get(path);
    // A size of 0 marks a row whose picture does not exist, so there is nothing further to look
    // at.
    if (size == 0) {
        QCOMPARE(answer.status, 404);
        return;
    }
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), type);
    const QImage image = QImage::fromData(answer.body);
    // Decoding the picture checks the real format and size, beyond what the header claims.
    QCOMPARE(image.size(), QSize(size, size));
    // Byte for byte the same, so a test can compare pictures or cache them.
    QCOMPARE(get(path).body, answer.body); // drawn the same every time
}

void StandInTest::unknownAndMalformedRequests()
{
    const Answer unknown = get(QStringLiteral("/nowhere"));
    QCOMPARE(unknown.status, 404);
    // The message names the path, so a mistyped address is easy to find in a failed test.
    QVERIFY(unknown.body.contains("/nowhere"));
    // The address is known but not for this verb, so the answer is 405 and not 404.
    QCOMPARE(send("DELETE", QStringLiteral("/config/config1.txt")).status, 405);
    QCOMPARE(send("PUT", QStringLiteral("/method/users.get")).status, 405);

    // Bytes no HTTP client would send: a clear 400, and the stand-in goes on serving.
    for (const QByteArray &bytes : {QByteArray("NOT HTTP AT ALL\r\n\r\n"), QByteArray("GET /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n"),
                                    QByteArray(70 * 1024, 'A')}) {
        // A raw socket, because QNetworkAccessManager would not send such bytes. The three cases
        // are a line that is no request, a negative length and 70 KiB without a line end.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_standIn.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(bytes);
        QByteArray received;
        // The server closes the connection after its answer, and that ends the wait. What arrives
        // before is collected on the way.
        QVERIFY(QTest::qWaitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000));
        // Takes what may still be in the buffer after the connection was closed.
        received += socket.readAll();
        QVERIFY2(received.startsWith("HTTP/1.1 400 "), received.constData());
    }
    // The same process has to answer a normal request afterwards.
    QCOMPARE(get(QStringLiteral("/config/config1.txt")).status, 200);
}

// --- control surface ------------------------------------------------------------------------

void StandInTest::faultModes_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    // Names what the body is compared with in the test; a text that is none of the known names is
    // the expected body itself.
    QTest::addColumn<QString>("check");

    // A status alone changes nothing else: the error comes with the normal body.
    QTest::newRow("failing with a status") << QByteArray(R"({"status": 503})") << 503
                                           << QNetworkReply::ServiceUnavailableError << "normal body";
    QTest::newRow("failing with a body of its own") << QByteArray(R"({"status": 500, "body": "<html>oops</html>", "contentType": "text/html"})")
                                                    << 500 << QNetworkReply::InternalServerError << "<html>oops</html>";
    // The full length is announced but 20 bytes are sent before the connection closes. The status
    // has arrived by then, so it is 200 together with a network error.
    QTest::newRow("truncated") << QByteArray(R"({"mode": "truncate", "truncateAfter": 20})") << 200
                               << QNetworkReply::RemoteHostClosedError << "20 bytes";
    // The connection closes before a status line is sent, so the status is 0.
    QTest::newRow("closed") << QByteArray(R"({"mode": "close"})") << 0 << QNetworkReply::RemoteHostClosedError << "no body";
    QTest::newRow("malformed") << QByteArray(R"({"mode": "malformed"})") << 200 << QNetworkReply::NoError << "not JSON";
    // The body is slow but complete: 300 bytes in pieces of 7 would be 43 pieces with 42 pauses of
    // 5 ms, about 210 ms.
    QTest::newRow("trickled") << QByteArray(R"({"mode": "trickle", "trickleBytes": 7, "trickleMs": 5})") << 200
                              << QNetworkReply::NoError << "normal body";
    QTest::newRow("a normal fault is none") << QByteArray(R"({"mode": "normal"})") << 200 << QNetworkReply::NoError << "normal body";
}

void StandInTest::faultModes()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, check);

    // Taken before the fault is set, as the measure for the truncated, the trickled and the
    // restored body.
    const Answer normal = vk(QStringLiteral("users.get"), {});
    const Answer set = putFault(QStringLiteral("users.get"), fault);
    QCOMPARE(set.status, 200);
    QCOMPARE(set.object().value(u"route").toString(), QStringLiteral("users.get"));

    const Answer answer = vk(QStringLiteral("users.get"), {});
    QCOMPARE(answer.status, status);
    // Status and error are checked separately, since a broken transfer can have a good status.
    QCOMPARE(answer.error, error);
    if (check == u"normal body")
        QCOMPARE(answer.body, normal.body);
    else if (check == u"20 bytes")
        QCOMPARE(answer.body, normal.body.left(20));
    else if (check == u"no body")
        QVERIFY(answer.body.isEmpty());
    else if (check == u"not JSON")
        QVERIFY(!answer.isJSON() && !answer.body.isEmpty());
    else
        QCOMPARE(answer.body, check.toUtf8());

    // Other routes are left alone, and removing the fault restores the route.
    QCOMPARE(vk(QStringLiteral("friends.get"), {}).error, QNetworkReply::NoError);
    // Removes the fault of this route alone; the next call has to give the original bytes again.
    QCOMPARE(send("DELETE", QStringLiteral("/_control/faults/users.get")).status, 204);
    QCOMPARE(vk(QStringLiteral("users.get"), {}).body, normal.body);
}

// Each row has an edit and the place in the edited reply to look at. The shapes are ones a client
// may have to cope with: other types, missing members, an object in place of a list.
void StandInTest::faultEditsMakeTheShapesReadersMeet_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("edits");
    QTest::addColumn<QString>("pointer"); // into the edited reply
    QTest::addColumn<QJsonValue>("expected"); // undefined: the member is gone

    // In a search reply index 0 is the count, so index 1 is the first track.
    QTest::newRow("duration as text") << "audio.search" << QByteArray(R"([{"op": "set", "path": "/response/1/duration", "value": "215"}])")
                                      << "/response/1/duration" << QJsonValue(QStringLiteral("215"));
    // The "*" also meets the count at index 0, which has no members and is left as it is. A later
    // track is checked, to show that the edit went beyond the first.
    QTest::newRow("no url anywhere") << "audio.search" << QByteArray(R"([{"op": "remove", "path": "/response/*/url"}])")
                                     << "/response/2/url" << QJsonValue(QJsonValue::Undefined);
    // audio.get sends no count, so the tracks start at index 0 here.
    QTest::newRow("no album") << "audio.get" << QByteArray(R"([{"op": "remove", "path": "/response/*/album"}])")
                              << "/response/0/album" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("search reply without response") << "audio.search" << QByteArray(R"([{"op": "remove", "path": "/response"}])")
                                                   << "/response" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("friends as an object") << "friends.get" << QByteArray(R"([{"op": "set", "path": "/response", "value": {"count": 0}}])")
                                          << "/response/count" << QJsonValue(0);
    QTest::newRow("an empty users reply") << "users.get" << QByteArray(R"([{"op": "set", "path": "/response", "value": []}])")
                                          << "/response" << QJsonValue(QJsonArray());
    // Edits are applied in order: the list is taken away and an error put in its place, which
    // turns a good reply into a refusal.
    QTest::newRow("error 201 on an own list") << "audio.get"
                                              << QByteArray(R"([{"op": "remove", "path": "/response"}, {"op": "set", "path": "/error", "value": {"error_code": 201, "error_msg": "Access denied"}}])")
                                              << "/error/error_code" << QJsonValue(201);
    QTest::newRow("add reply without either") << "audio.add" << QByteArray(R"([{"op": "remove", "path": "/response"}])")
                                              << "/response" << QJsonValue(QJsonValue::Undefined);
    // In a raw string "\n" stays two characters, and the JSON parser turns them into a line break.
    // The expected value is an ordinary literal and holds the line break itself.
    QTest::newRow("trackmatches not a dictionary") << "track.search" << QByteArray(R"([{"op": "set", "path": "/results/trackmatches", "value": "\n"}])")
                                                   << "/results/trackmatches" << QJsonValue(QStringLiteral("\n"));
    QTest::newRow("extralarge without an address")
            << "track.search"
            << QByteArray(R"([{"op": "set", "path": "/results/trackmatches/track/*/image", "value": [{"#text": "", "size": "extralarge"}]}])")
            << "/results/trackmatches/track/0/image/0/#text" << QJsonValue(QString());
    // A null is a value that is there, so it is expected as Null and not as Undefined.
    QTest::newRow("bio of null") << "artist.getInfo" << QByteArray(R"([{"op": "set", "path": "/artist/bio/summary", "value": null}])")
                                 << "/artist/bio/summary" << QJsonValue(QJsonValue::Null);
    // Index 3 is the fourth track, so the "*" has to have reached more than the first ones.
    QTest::newRow("image not a list") << "track.getsimilar" << QByteArray(R"([{"op": "set", "path": "/similartracks/track/*/image", "value": {"size": "extralarge"}}])")
                                      << "/similartracks/track/3/image/size" << QJsonValue(QStringLiteral("extralarge"));
    QTest::newRow("one similar track as an object") << "track.getsimilar"
                                                    << QByteArray(R"([{"op": "set", "path": "/similartracks/track", "value": {"name": "x", "artist": {"name": "y"}}}])")
                                                    << "/similartracks/track/name" << QJsonValue(QStringLiteral("x"));
}

// Sets the edits on a route, calls it the way a client would and walks to the place named by the
// pointer.
void StandInTest::faultEditsMakeTheShapesReadersMeet()
{
    QFETCH(QString, route);
    QFETCH(QByteArray, edits);
    QFETCH(QString, pointer);
    QFETCH(QJsonValue, expected);

    QCOMPARE(putFault(route, "{\"edits\": " + edits + '}').status, 200);
    Answer answer;
    // VK's routes here begin with "audio." or end in ".get"; the rest belong to Last.fm and are
    // called through lookup().
    if (route.startsWith(u"audio.") || route.endsWith(u".get")) {
        // Serves audio.search, which refuses to work without it; the other methods simply get it
        // along.
        Pairs pairs{{QStringLiteral("q"), QStringLiteral("а")}};
        // Needs a real track, or the reply would be an error without the "response" that the edit
        // removes.
        if (route == u"audio.add") {
            const QJsonObject first = m_catalogue.value(u"tracks").toArray().at(0).toObject();
            pairs = {{QStringLiteral("aid"), QString::number(qint64(first.value(u"aid").toDouble()))},
                     {QStringLiteral("oid"), QString::number(qint64(first.value(u"owner_id").toDouble()))}};
        }
        answer = vk(route, pairs);
    } else {
        const QString artist = m_catalogue.value(u"lastfm").toObject().value(u"artists").toArray().at(0).toObject().value(u"name").toString();
        QString title;
        for (const QJsonValue &t : m_catalogue.value(u"tracks").toArray()) {
            if (t.toObject().value(u"artist") == artist)
                title = t.toObject().value(u"title").toString();
        }
        // One match would come as an object, and then "*" would stand for its members instead of
        // the tracks. The letter "а" is in many titles and gives a list.
        const bool search = route == u"track.search"; // many matches: a list
        const QJsonObject reply = lookup(route, {{QStringLiteral("track"), search ? QStringLiteral("а") : title},
                                                 {QStringLiteral("artist"), search ? QString() : artist}});
        // lookup() has already parsed the reply. It is written out again so that both branches go
        // through the same checks.
        answer.body = QJsonDocument(reply).toJson();
    }
    QVERIFY2(answer.isJSON(), answer.body.constData());
    QJsonValue value = answer.object();
    // Drops the leading slash and takes one step per part: "/response/1/duration" goes through
    // "response", "1" and "duration". The escapes of JSON pointers are not decoded, so rows must
    // not use them.
    for (const QString &step : pointer.mid(1).split(u'/')) {
        if (value.isArray())
            value = value.toArray().at(step.toInt());
        else
            value = value.toObject().value(step);
    }
    // A step to a member that is not there gives Undefined, which is how the rows describe
    // something removed.
    QCOMPARE(value, expected);
}

// Checks that a delayed and a stalled request do not hold up others, by noting the order in which
// three requests finish.
void StandInTest::slowAndStalledRoutes()
{
    QCOMPARE(putFault(QStringLiteral("users.get"), R"({"delayMs": 3000})").status, 200);
    QCOMPARE(putFault(QStringLiteral("friends.get"), R"({"mode": "stall"})").status, 200);

    QStringList finished;
    QNetworkRequest slowRequest(QUrl(m_standIn.base + QStringLiteral("/method/users.get?access_token=") + m_token));
    // Sent directly, because send() would wait for the answer and the later requests could not
    // overtake it.
    QNetworkReply *slow = m_nam->get(slowRequest);
    // The lambdas write to a local list, so both replies have to be deleted before this function
    // returns.
    connect(slow, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("slow"); });
    QNetworkReply *stalled = m_nam->get(QNetworkRequest(QUrl(m_standIn.base + QStringLiteral("/method/friends.get?access_token=") + m_token)));
    connect(stalled, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("stalled"); });
    // Waits until the log shows that the stalled request has reached the server. Without this,
    // "not finished" could just mean "not yet sent".
    QVERIFY(QTest::qWaitFor([&] { return get(QStringLiteral("/_control/requests?route=friends.get")).object().value(u"requests").toArray().size() == 1; }, 5000));

    // A route without a fault, asked while the other two are open. It has to be back within the 3
    // seconds of the slow one.
    const Answer fast = vk(QStringLiteral("audio.get"), {});
    QVERIFY(fast.object().contains(u"response"));
    finished << QStringLiteral("fast");
    QVERIFY(QTest::qWaitFor([slow] { return slow->isFinished(); }, 10000));
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    QVERIFY(QJsonDocument::fromJson(slow->readAll()).object().contains(u"response"));
    // The slow one came after a later one; the stalled one has not come at all.
    QCOMPARE(finished, QStringList({QStringLiteral("fast"), QStringLiteral("slow")}));
    // By now the stalled request has been open longer than the slow one took.
    QVERIFY(!stalled->isFinished());
    // abort() emits finished() and so adds "stalled" to the list, which is why the order is
    // compared before this line.
    stalled->abort();
    delete slow;
    delete stalled;
}

void StandInTest::faultsForEveryRouteAndOverrides()
{
    // Covers the VK methods and the pictures alike, as the two calls below show.
    QCOMPARE(putFault(QStringLiteral("*"), R"({"status": 502})").status, 200);
    // This fault names no status. That config still answers 200 shows that the two faults are not
    // merged: the route's own replaces the general one as a whole.
    QCOMPARE(putFault(QStringLiteral("config"), R"({"body": "NO"})").status, 200);
    QCOMPARE(vk(QStringLiteral("users.get"), {}).status, 502);
    QCOMPARE(get(QStringLiteral("/images/camera_100.png")).status, 502);
    // A route's own fault wins over the one for every route.
    const Answer config = get(QStringLiteral("/config/config1.txt"));
    QCOMPARE(config.status, 200);
    QCOMPARE(config.body, QByteArray("NO"));
    // The control surface itself is never faulted.
    const QJsonObject faults = get(QStringLiteral("/_control/faults")).object().value(u"faults").toObject();
    // QJsonObject sorts its keys, and "*" comes before the letters.
    QCOMPARE(faults.keys(), QStringList({QStringLiteral("*"), QStringLiteral("config")}));
    QCOMPARE(faults.value(u"*").toObject().value(u"status").toInt(), 502);
    // Without a route in the path this removes all the faults, the one for "*" included.
    QCOMPARE(send("DELETE", QStringLiteral("/_control/faults")).status, 204);
    QCOMPARE(vk(QStringLiteral("users.get"), {}).status, 200);
}

void StandInTest::streamsSwitchOff()
{
    // The address is taken before the switch and stays the same, so the status alone shows the
    // change.
    const QString stream = vk(QStringLiteral("audio.get"), {}).object().value(u"response").toArray().at(0).toObject().value(u"url").toString().mid(m_standIn.base.size());
    QCOMPARE(get(stream).status, 200);
    const Answer off = send("PUT", QStringLiteral("/_control/streams"), R"({"enabled": false})");
    // The answer to PUT states the new setting, and the later GET shows that it was kept.
    QCOMPARE(off.object().value(u"enabled"), QJsonValue(false));
    QCOMPARE(get(stream).status, 404);
    QCOMPARE(get(QStringLiteral("/config/config1.txt")).status, 200); // only the streams
    QCOMPARE(get(QStringLiteral("/_control/streams")).object().value(u"enabled"), QJsonValue(false));
    // Switching back on brings the same address to life again, without a new search.
    QCOMPARE(send("PUT", QStringLiteral("/_control/streams"), R"({"enabled": true})").status, 200);
    QCOMPARE(get(stream).status, 200);
}

// Rows for input the control surface has to refuse. Each message has to contain the key, edit or
// address at fault, so that a mistake in a test can be seen from its output.
void StandInTest::controlRefusesBadInput_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString users = QStringLiteral("/_control/faults/users.get");
    QTest::newRow("not JSON") << QByteArray("PUT") << users << QByteArray("{\"status\": ") << 400 << "not JSON";
    QTest::newRow("not an object") << QByteArray("PUT") << users << QByteArray("[1]") << 400 << "object";
    QTest::newRow("unknown key") << QByteArray("PUT") << users << QByteArray(R"({"sleep": 5})") << 400 << "unknown key \"sleep\"";
    // The digits as text are refused too; nothing is converted.
    QTest::newRow("status of another type") << QByteArray("PUT") << users << QByteArray(R"({"status": "500"})") << 400 << "\"status\"";
    QTest::newRow("status out of range") << QByteArray("PUT") << users << QByteArray(R"({"status": 99})") << 400 << "\"status\"";
    QTest::newRow("negative delay") << QByteArray("PUT") << users << QByteArray(R"({"delayMs": -1})") << 400 << "\"delayMs\"";
    QTest::newRow("unknown mode") << QByteArray("PUT") << users << QByteArray(R"({"mode": "explode"})") << 400 << "\"mode\"";
    // This key goes with the modes that cut the body short. In normal mode it would have no
    // effect, so it is an error instead of being ignored.
    QTest::newRow("truncation without truncating") << QByteArray("PUT") << users << QByteArray(R"({"truncateAfter": 3})") << 400 << "truncateAfter";
    QTest::newRow("pieces without trickling") << QByteArray("PUT") << users << QByteArray(R"({"trickleMs": 3})") << 400 << "trickle";
    QTest::newRow("empty pieces") << QByteArray("PUT") << users << QByteArray(R"({"mode": "trickle", "trickleBytes": 0})") << 400 << "trickleBytes";
    // The JSON parser turns these escapes into a real carriage return and line feed, which would
    // begin another header line in the response.
    QTest::newRow("header in a content type") << QByteArray("PUT") << users << QByteArray(R"({"contentType": "a\r\nX: y"})") << 400 << "contentType";
    QTest::newRow("edit without a path") << QByteArray("PUT") << users << QByteArray(R"({"edits": [{"op": "remove"}]})") << 400 << "edits[0]";
    QTest::newRow("edit with a bad path") << QByteArray("PUT") << users << QByteArray(R"({"edits": [{"op": "remove", "path": "response"}]})") << 400 << "edits[0]";
    // A JSON pointer knows two escapes, "~0" for "~" and "~1" for "/", so "~2" has no meaning.
    QTest::newRow("edit with a bad escape") << QByteArray("PUT") << users << QByteArray(R"({"edits": [{"op": "remove", "path": "/a~2"}]})") << 400 << "~";
    // This route answers in XML, on which JSON edits could not work, so they are refused when they
    // are set.
    QTest::newRow("edit of an XML reply") << QByteArray("PUT") << QStringLiteral("/_control/faults/track.scrobble")
                                          << QByteArray(R"({"edits": [{"op": "remove", "path": "/a"}]})") << 400 << "JSON";
    QTest::newRow("unknown route") << QByteArray("PUT") << QStringLiteral("/_control/faults/audio.delete") << QByteArray("{}") << 404 << "audio.delete";
    QTest::newRow("unknown control address") << QByteArray("GET") << QStringLiteral("/_control/everything") << QByteArray() << 404 << "/_control/everything";
    // The message for a wrong verb lists those the address accepts.
    QTest::newRow("wrong verb") << QByteArray("POST") << QStringLiteral("/_control/requests") << QByteArray() << 405 << "GET, DELETE";
    QTest::newRow("reset by GET") << QByteArray("GET") << QStringLiteral("/_control/reset") << QByteArray() << 405 << "POST";
    // A number is not a switch, even though 0 could be read as false.
    QTest::newRow("streams without a switch") << QByteArray("PUT") << QStringLiteral("/_control/streams") << QByteArray(R"({"enabled": 0})") << 400 << "enabled";
    QTest::newRow("log of an unknown route") << QByteArray("GET") << QStringLiteral("/_control/requests?route=nothing") << QByteArray() << 404 << "nothing";
    QTest::newRow("log since a negative seq") << QByteArray("GET") << QStringLiteral("/_control/requests?since=-4") << QByteArray() << 400 << "since";
    // One byte more than kMaxControlBodyBytes, the smallest size that is refused. The size decides
    // before the content is looked at: spaces would otherwise be reported as not being JSON.
    QTest::newRow("body too large") << QByteArray("PUT") << users << QByteArray(1024 * 1024 + 1, ' ') << 413 << "at most";
}

void StandInTest::controlRefusesBadInput()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Answer answer = send(verb, path, body);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.object().value(u"error").toString().contains(message), answer.body.constData());
    // A refused request leaves no trace, neither a part of a fault nor one for another route.
    QVERIFY(get(QStringLiteral("/_control/faults")).object().value(u"faults").toObject().isEmpty());
}

void StandInTest::requestLogRecordsPeers()
{
    // A raw socket has a local port the test can ask for, which is then compared with the log. It
    // also sends exactly the headers written here.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_standIn.port());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /config/config2.0.txt?from=raw HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test: yes\r\n\r\n");
    // Once an answer comes the request is in the log, so it stands before the next one there.
    QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() > 0; }, 5000));
    vk(QStringLiteral("users.get"), {});

    const QJsonArray all = get(QStringLiteral("/_control/requests")).object().value(u"requests").toArray();
    QCOMPARE(all.size(), 2); // the control requests are not among them
    const QJsonObject raw = all.at(0).toObject();
    QCOMPARE(raw.value(u"route").toString(), QStringLiteral("config"));
    QCOMPARE(raw.value(u"path").toString(), QStringLiteral("/config/config2.0.txt"));
    // The extra parentheses keep the commas inside the braces from being taken for separate
    // arguments of the macro.
    QCOMPARE(raw.value(u"query").toArray(), (QJsonArray{QJsonArray{QStringLiteral("from"), QStringLiteral("raw")}}));
    QVERIFY(raw.value(u"headers").toArray().contains(QJsonArray{QStringLiteral("X-Test"), QStringLiteral("yes")}));
    QCOMPARE(raw.value(u"peerAddress").toString(), QStringLiteral("127.0.0.1"));
    // The port of the client's end identifies the connection, so a test can tell which client sent
    // a request.
    QCOMPARE(raw.value(u"peerPort").toInt(), int(client.localPort()));
    QCOMPARE(all.at(1).toObject().value(u"route").toString(), QStringLiteral("users.get"));

    const int seq = all.at(0).toObject().value(u"seq").toInt();
    // "since" leaves out the number it is given: asking with the first entry's own number returns
    // what came after it.
    const QJsonArray later = get(QStringLiteral("/_control/requests?since=%1").arg(seq)).object().value(u"requests").toArray();
    QCOMPARE(later.size(), 1);
    QCOMPARE(later.at(0).toObject().value(u"route").toString(), QStringLiteral("users.get"));
    QCOMPARE(get(QStringLiteral("/_control/requests?route=users.get")).object().value(u"requests").toArray().size(), 1);
    // Deleting the log is itself a control request, so the log is still empty when it is read
    // next.
    QCOMPARE(send("DELETE", QStringLiteral("/_control/requests")).status, 204);
    QVERIFY(get(QStringLiteral("/_control/requests")).object().value(u"requests").toArray().isEmpty());
}

// Changes the three things a test can change, the own list, the faults and the switch for the
// streams, then checks that one reset brings each of them back. init depends on this for all other
// tests.
void StandInTest::resetRestoresTheStart()
{
    const QJsonObject first = m_catalogue.value(u"tracks").toArray().at(0).toObject();
    vk(QStringLiteral("audio.add"), {{QStringLiteral("aid"), QString::number(qint64(first.value(u"aid").toDouble()))},
                                     {QStringLiteral("oid"), QString::number(qint64(first.value(u"owner_id").toDouble()))}});
    QCOMPARE(putFault(QStringLiteral("audio.get"), R"({"status": 500})").status, 200);
    QCOMPARE(send("PUT", QStringLiteral("/_control/streams"), R"({"enabled": false})").status, 200);

    QCOMPARE(send("POST", QStringLiteral("/_control/reset")).status, 204);
    // 30 again and not 31: the added track is gone. A list at all also shows that the fault on
    // this route no longer applies.
    QCOMPARE(vk(QStringLiteral("audio.get"), {}).object().value(u"response").toArray().size(), 30);
    QVERIFY(get(QStringLiteral("/_control/faults")).object().value(u"faults").toObject().isEmpty());
    QCOMPARE(get(QStringLiteral("/_control/streams")).object().value(u"enabled"), QJsonValue(true));
    // The sign-in stays: the token still opens the API.
    QVERIFY(vk(QStringLiteral("users.get"), {}).object().contains(u"response"));
}

// --- HTTPS ----------------------------------------------------------------------------------

void StandInTest::tlsIsTrustedThroughTheRunsAuthority()
{
    // A folder of its own, since the run's certificates are written below it.
    QTemporaryDir work;
    StandInProcess secure;
    QVERIFY2(secure.start(work.path(), {QStringLiteral("--tls")}), qPrintable(secure.error()));
    QVERIFY(secure.base.startsWith(u"https://127.0.0.1:"));
    const QString caPath = work.filePath(QStringLiteral("tls/ca.pem"));
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(caPath);
    // One certificate, so adding the file's contents to a CA list adds this authority and no
    // other.
    QCOMPARE(authority.size(), 1);

    // Unknown to the system's authorities: refused, verification being on.
    const Answer untrusted = send("GET", QStringLiteral("/config/config1.txt"), {}, {}, {}, secure.base);
    // The connection ends during the handshake, before a request is sent.
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);

    // Trusted for this process only, the way a test does it: the run's authority joins the CA list.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // A copy of the saved configuration, so the authority is added to the system's ones and does
    // not replace them.
    QSslConfiguration trusting = saved;
    trusting.addCaCertificates(authority);
    // Requests made from here on start with this configuration, and send() builds a new one each
    // time, so it needs no change.
    QSslConfiguration::setDefaultConfiguration(trusting);
    m_nam = std::make_unique<QNetworkAccessManager>(); // no TLS session cached from the refused attempt
    m_nam->setProxy(QNetworkProxy::NoProxy);
    const Answer trusted = send("GET", QStringLiteral("/config/config1.txt"), {}, {}, {}, secure.base);
    // The same server under a host name: the certificate has to be valid for the name as well as
    // for the numeric address.
    const Answer byName = send("GET", QStringLiteral("/config/config1.txt"), {}, {}, {},
                               QStringLiteral("https://localhost:%1").arg(secure.port()));
    // Put back before the results are checked. A failing check leaves the function at once, and
    // the authority would stay in the process's default configuration.
    QSslConfiguration::setDefaultConfiguration(saved);
    QCOMPARE(trusted.error, QNetworkReply::NoError);
    QCOMPARE(trusted.body, QByteArray("YES"));
    QCOMPARE(byName.error, QNetworkReply::NoError);

    // Each run makes its own authority.
    QCOMPARE(secure.stop(), 0);
    StandInProcess again;
    QVERIFY2(again.start(work.path(), {QStringLiteral("--tls")}), qPrintable(again.error()));
    // The second run uses the same folder, so ca.pem has been written anew, while "authority"
    // still holds the certificate of the first run.
    QVERIFY(QSslCertificate::fromPath(caPath).value(0) != authority.at(0));

    // The web engine's trust: an NSS database in the test's own HOME that holds the authority
    // accepts the server's certificate for TLS servers.
    const QString certutil = QStandardPaths::findExecutable(QStringLiteral("certutil"));
    // Everything above has been checked by now; the skip concerns the NSS part alone. The running
    // process is stopped by its destructor.
    if (certutil.isEmpty())
        QSKIP("certutil is missing (Debian: libnss3-tools)");
    QTemporaryDir home;
    const QString database = QStringLiteral("sql:") + home.filePath(QStringLiteral(".pki/nssdb"));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".pki/nssdb"))));
    // Runs certutil on the test's own database and returns the exit code with all output, so a
    // failed check can show what it said.
    const auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(certutil, QStringList{QStringLiteral("-d"), database} + arguments);
        process.waitForFinished(20000);
        return QPair<int, QByteArray>(process.exitCode(), process.readAll());
    };
    // Makes a new database without a password, so the commands below do not stop to ask for one.
    QCOMPARE(run({QStringLiteral("-N"), QStringLiteral("--empty-password")}).first, 0);
    // "C" in the first of the three fields trusts the certificate as an authority for TLS servers;
    // the other two uses stay empty.
    QCOMPARE(run({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-n"), QStringLiteral("zarnik-standin"),
                  QStringLiteral("-i"), caPath}).first, 0);
    // The server's certificate gets no trust of its own, so it can be valid through the authority
    // alone.
    QCOMPARE(run({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral(",,"), QStringLiteral("-n"), QStringLiteral("server"),
                  QStringLiteral("-i"), work.filePath(QStringLiteral("tls/server.pem"))}).first, 0);
    // "-V" checks a certificate and "-u V" asks whether it may be used by a TLS server. The output
    // is read as well as the exit code.
    const auto verified = run({QStringLiteral("-V"), QStringLiteral("-u"), QStringLiteral("V"), QStringLiteral("-n"), QStringLiteral("server")});
    QVERIFY2(verified.first == 0 && verified.second.contains("certificate is valid"), verified.second.constData());
    QCOMPARE(again.stop(), 0);
}

// The test class is declared in this source file and not in a header, so the code moc generates
// for it has to be included after this line.
ZARNIK_GUI_TEST_MAIN(StandInTest)
#include "tst_standin.moc"
