// Request faults: many searches started and replaced at random moments against the local server,
// whose replies come early, late, cut short, refused or malformed.
#include "HTTPClient.h"
#include "KQVK.h"
#include "Keychain.h"
#include "NetworkActivity.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZARNIK_STORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARNIK_STORM_ASAN 1
#endif
#endif

using test::RecordedRequest;
using test::Reply;
using test::TestHTTPServer;

namespace {

const QString kSearchPath = QStringLiteral("/method/audio.search");

enum class Behaviour {
    Immediate,
    Delayed,     // a few ms late
    Late,        // tens of ms late
    Truncated,   // length announced, body cut, connection closed
    CutNoLength, // no length, body cut by the close
    Closed,      // connection closed without an answer
    ErrorStatus,
    NotJSON,
    NotObject,   // JSON, but an array
    VKError,
    Refused,     // nothing listens at the address
    Count
};

bool succeeds(Behaviour b)
{
    return b == Behaviour::Immediate || b == Behaviour::Delayed || b == Behaviour::Late;
}

struct Search {
    Behaviour behaviour = Behaviour::Immediate;
    int successes = 0;
    int failures = 0;
    int callbacksWhileReplaced = 0; // callbacks that came after a newer search had started
    int wrongValue = 0;             // a success carrying another search's reply
    int offMainThread = 0;
    bool replaced = false;
    bool started = false;
    std::weak_ptr<HTTPRequestOperation> operation; // to see that it is freed
    int calls() const { return successes + failures; }
};

// Resident set in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Requests that ran into the client's inactivity timeout. No reply of the server is that late, so
// each one is a request the network stack lost.
std::atomic<int> timedOutRequests{0};
QtMessageHandler previousHandler = nullptr;

void countTimeouts(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "zarnik.network") == 0) {
        if (message.contains(QLatin1String("timed out")) && timedOutRequests.fetch_add(1) < 5)
            previousHandler(QtWarningMsg, context, message);
        return;
    }
    previousHandler(type, context, message);
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The server's answer for a query "storm <index> <behaviour> <delay>".
Reply replyFor(const RecordedRequest &request)
{
    const QStringList words = request.queryValue(QStringLiteral("q")).split(u' ');
    if (words.size() != 4)
        return Reply::text("bad query", 400);
    const QByteArray index = words[1].toUtf8();
    const auto behaviour = Behaviour(words[2].toInt());
    const int delay = words[3].toInt();
    const QByteArray good = R"({"response":[)" + index + "]}";
    Reply reply = Reply::json(good);
    reply.delayMs = delay;
    switch (behaviour) {
    case Behaviour::Immediate:
    case Behaviour::Delayed:
    case Behaviour::Late:
    case Behaviour::Refused: // never reaches here
    case Behaviour::Count:
        break;
    case Behaviour::Truncated:
        reply.mode = Reply::Mode::Truncate;
        reply.truncateAfter = good.size() / 2;
        break;
    case Behaviour::CutNoLength:
        reply.mode = Reply::Mode::Truncate;
        reply.announceLength = false;
        reply.truncateAfter = good.size() - 2;
        break;
    case Behaviour::Closed:
        reply.mode = Reply::Mode::Close;
        break;
    case Behaviour::ErrorStatus:
        reply.status = (index.toInt() % 2) ? 500 : 404;
        break;
    case Behaviour::NotJSON:
        reply = Reply::text("<html><body>" + index + "</body></html>");
        reply.delayMs = delay;
        break;
    case Behaviour::NotObject:
        reply.body = "[" + index + "]";
        break;
    case Behaviour::VKError:
        reply.body = R"({"error":{"error_code":6,"error_msg":"Too many requests per second"}})";
        break;
    }
    return reply;
}

} // namespace

class RequestStormTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;
    QString m_refusedEndpoint;
    test::Root m_root; // one for the whole storm
    KQVK &m_vk = m_root.vk();
    QRandomGenerator m_rng;
    std::vector<Search> m_searches;
    QList<int> m_open;      // started, not called back, not replaced
    int m_next = 0;         // the next search to start
    int m_end = 0;          // the phase ends before this one
    int m_waitingFor = -1;  // the next start waits for this search's callback
    bool m_nextFromCallbackDirectly = false;
    int m_maxListSize = 0;
    int m_listFaults = 0;   // the running list held an operation that should not be there
    int m_ups = 0;
    int m_downs = 0;
    int m_lastCount = 0;
    int m_minCount = 0;
    int m_countJumps = 0;   // changes by other than one step
    int m_progress = 0;     // starts and callbacks so far

    // Starts the next search, and more in the same turn while the pacing says "at once".
    void startNext()
    {
        while (startOne()) {
        }
    }

    bool startOne()
    {
        if (m_next >= m_end)
            return false;
        const int i = m_next++;
        Search &search = m_searches[size_t(i)];
        search.started = true;
        ++m_progress;
        for (int open : std::as_const(m_open))
            m_searches[size_t(open)].replaced = true;
        m_open.clear();
        m_open.append(i);

        // Late replies are rarer: the storm would mostly wait on them.
        const int roll = int(m_rng.bounded(100));
        static const struct { int upTo; Behaviour behaviour; } table[] = {
            {22, Behaviour::Immediate}, {44, Behaviour::Delayed}, {48, Behaviour::Late},
            {56, Behaviour::Truncated}, {62, Behaviour::CutNoLength}, {68, Behaviour::Closed},
            {76, Behaviour::ErrorStatus}, {84, Behaviour::NotJSON}, {88, Behaviour::NotObject},
            {94, Behaviour::VKError}, {100, Behaviour::Refused}};
        for (const auto &row : table) {
            if (roll < row.upTo) {
                search.behaviour = row.behaviour;
                break;
            }
        }
        int delay = 0;
        if (search.behaviour == Behaviour::Late)
            delay = 20 + int(m_rng.bounded(30));
        else if (search.behaviour != Behaviour::Immediate && m_rng.bounded(2))
            delay = 1 + int(m_rng.bounded(8));
        const QString query = QStringLiteral("storm %1 %2 %3").arg(i).arg(int(search.behaviour)).arg(delay);

        const QByteArray serverEndpoint = m_server.baseURL().toUtf8();
        if (search.behaviour == Behaviour::Refused)
            qputenv("ZARNIK_VK_API_ENDPOINT", m_refusedEndpoint.toUtf8());
        m_vk.searchString(query,
                          [this, i](const QJsonValue &value) {
                              Search &s = m_searches[size_t(i)];
                              ++s.successes;
                              if (value.toArray() != QJsonArray{i})
                                  ++s.wrongValue;
                              called(i);
                          },
                          [this, i] {
                              ++m_searches[size_t(i)].failures;
                              called(i);
                          });
        qputenv("ZARNIK_VK_API_ENDPOINT", serverEndpoint);

        // The newest operation is last; every other one still listed was replaced, so cancelled.
        const QList<HTTPOperationPtr> &running = m_vk.currentSearchOperationsArray();
        m_maxListSize = qMax(m_maxListSize, int(running.size()));
        if (running.isEmpty() || running.last()->isCancelled())
            ++m_listFaults;
        else
            search.operation = running.last();
        for (qsizetype k = 0; k + 1 < running.size(); ++k) {
            if (!running[k]->isCancelled())
                ++m_listFaults;
        }
        if (i % 256 == 0)
            m_server.clearRequests(); // the server's record would otherwise grow with the storm

        return schedule(i);
    }

    // Picks the moment of the next start: at once (true), soon (likely while this one runs), or
    // after this one has called back.
    bool schedule(int i)
    {
        const int pace = int(m_rng.bounded(100));
        if (pace < 10)
            return true; // replaced before any of its reply can have been read
        if (pace < 20) {
            QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
        } else if (pace < 55) {
            QTimer::singleShot(int(m_rng.bounded(6)), this, [this] { startNext(); });
        } else {
            m_waitingFor = i;
            m_nextFromCallbackDirectly = m_rng.bounded(2);
        }
        return false;
    }

    void called(int i)
    {
        Search &search = m_searches[size_t(i)];
        ++m_progress;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++search.offMainThread;
        if (search.replaced)
            ++search.callbacksWhileReplaced;
        m_open.removeOne(i);
        if (m_waitingFor != i)
            return;
        m_waitingFor = -1;
        if (m_nextFromCallbackDirectly)
            startNext();
        else
            QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }

    // Nothing runs, and either every search has started or the next start waits for a callback
    // that can no longer come (the checks then say whose).
    bool drained() const
    {
        return HTTPClient::shared().runningOperationCount() == 0 && (m_next >= m_end || m_waitingFor >= 0);
    }

    // Runs searches [m_next, m_next + count) and waits until every completion has been delivered.
    void runPhase(int count)
    {
        m_end = m_next + count;
        QTimer::singleShot(0, this, [this] { startNext(); });
        // An event loop of its own: QTRY's polling sleeps between rounds, which would pace the storm.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (drained())
                loop.quit();
        });
        poll.start(1);
        // Gives up when nothing has started or called back for longer than the client's own
        // inactivity timeout: something is stuck.
        QTimer guard;
        int seen = -1;
        connect(&guard, &QTimer::timeout, &loop, [this, &loop, &seen] {
            if (m_progress == seen)
                loop.quit();
            seen = m_progress;
        });
        guard.start(HTTPClient::shared().inactivityTimeout() + 10000);
        loop.exec();
        if (!drained()) {
            qWarning("stuck: next %d of %d, waiting for %d, %d operations running, activity %d", m_next, m_end,
                     m_waitingFor, HTTPClient::shared().runningOperationCount(),
                     NetworkActivity::shared().activityCount());
            for (const HTTPOperationPtr &operation : m_vk.currentSearchOperationsArray())
                qWarning("  listed: %s cancelled %d finished %d", qPrintable(operation->url().query()),
                         operation->isCancelled(), operation->isFinished());
        }
        QVERIFY2(drained(), "the storm did not drain");
        QVERIFY2(m_next >= m_end, qPrintable(QStringLiteral("search %1 never called back").arg(m_waitingFor)));
        // Nothing may still be queued: every operation has completed, so none can call back later.
        QCOMPARE(HTTPClient::shared().runningOperationCount(), 0);
        QTest::qWait(20);
        // Every operation of the phase, replaced or not, has been freed.
        for (int i = m_end - count; i < m_end; ++i) {
            Search &search = m_searches[size_t(i)];
            QVERIFY2(search.operation.expired(), qPrintable(QStringLiteral("operation of search %1 still alive").arg(i)));
            search.operation.reset();
        }
    }

    qint64 settledResident()
    {
        m_server.clearRequests();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50); // the server's thread drops its closed sockets
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0); // freed memory is not growth
        return residentBytes();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nzarnik.net.debug=true"));
        previousHandler = qInstallMessageHandler(countTimeouts);
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        {
            // A port that was free a moment ago: connections to it are refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            m_refusedEndpoint = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        m_server.route(kSearchPath, TestHTTPServer::Handler(replyFor));
        Keychain::standard().setValue(UD_TOKEN_VK, QStringLiteral("TOKEN-storm"));
        UserDefaults::standard().setString(UD_USER_ID_VK, QStringLiteral("42"));
        ZRSettings::sharedSettings().setSearchMode(ZRSearchModePopularity);
        QVERIFY(m_vk.isAuth());
        if (qEnvironmentVariableIsSet("ZARNIK_STORM_INACTIVITY_MS"))
            HTTPClient::shared().setInactivityTimeout(envInt("ZARNIK_STORM_INACTIVITY_MS", 30000));

        connect(&NetworkActivity::shared(), &NetworkActivity::activityCountChanged, this, [this](int count) {
            if (count == m_lastCount + 1)
                ++m_ups;
            else if (count == m_lastCount - 1)
                ++m_downs;
            else
                ++m_countJumps;
            m_lastCount = count;
            m_minCount = qMin(m_minCount, count);
        });
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
    }

    void storm()
    {
        QTest::failOnWarning("network activity decremented below zero");
        const quint32 seed = quint32(envInt("ZARNIK_STORM_SEED", 20261218));
        const int total = envInt("ZARNIK_STORM_SEARCHES", 10000);
        const int warmUp = 300;
        qInfo("request storm: seed %u, %d searches after a warm-up of %d", seed, total, warmUp);
        m_rng.seed(seed);
        m_searches.assign(size_t(warmUp + total), Search{}); // allocated before the baseline
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);
        const int upsBefore = m_ups;

        runPhase(warmUp);
        if (QTest::currentTestFailed())
            return;
        const qint64 baseline = settledResident();

        runPhase(total);
        if (QTest::currentTestFailed())
            return;
        const qint64 after = settledResident();

        int replaced = 0, succeeded = 0, failed = 0;
        int perBehaviour[int(Behaviour::Count)] = {};
        for (size_t i = 0; i < m_searches.size(); ++i) {
            const Search &s = m_searches[i];
            const QByteArray where = "search " + QByteArray::number(qulonglong(i)) + " behaviour "
                    + QByteArray::number(int(s.behaviour));
            QVERIFY2(s.started, where.constData());
            QVERIFY2(s.callbacksWhileReplaced == 0, QByteArray("called back after it was replaced: " + where).constData());
            QVERIFY2(s.wrongValue == 0, QByteArray("another search's reply: " + where).constData());
            QVERIFY2(s.offMainThread == 0, QByteArray("called back off the main thread: " + where).constData());
            if (s.replaced) {
                ++replaced;
                QVERIFY2(s.calls() == 0, QByteArray("replaced but called back: " + where).constData());
                continue;
            }
            ++perBehaviour[int(s.behaviour)];
            QVERIFY2(s.calls() == 1, QByteArray("callbacks: " + QByteArray::number(s.calls()) + ", " + where).constData());
            if (succeeds(s.behaviour)) {
                QVERIFY2(s.successes == 1, QByteArray("expected success: " + where).constData());
                ++succeeded;
            } else {
                QVERIFY2(s.failures == 1, QByteArray("expected failure: " + where).constData());
                ++failed;
            }
        }
        // The last one is never replaced; the storm is only worth its name if many were.
        QVERIFY(!m_searches.back().replaced);
        QVERIFY(replaced > int(m_searches.size()) / 10);
        for (int b = 0; b < int(Behaviour::Count) && total >= 1000; ++b)
            QVERIFY2(perBehaviour[b] > 0, qPrintable(QStringLiteral("no completed search of behaviour %1").arg(b)));

        QCOMPARE(timedOutRequests.load(), 0);
        QCOMPARE(NetworkActivity::shared().activityCount(), 0);
        QCOMPARE(m_minCount, 0);
        QCOMPARE(m_countJumps, 0);
        QCOMPARE(m_ups - upsBefore, int(m_searches.size()));
        QCOMPARE(m_downs, m_ups);
        QVERIFY(m_vk.currentSearchOperationsArray().isEmpty());
        QCOMPARE(m_listFaults, 0);

        const qint64 growth = after - baseline;
        qInfo("request storm: %d replaced, %d succeeded, %d failed; longest running list %d; "
              "resident %lld KiB after warm-up, %lld KiB after the storm, growth %lld KiB",
              replaced, succeeded, failed, m_maxListSize, baseline / 1024, after / 1024, growth / 1024);
        QVERIFY(baseline > 0 && after > 0);
#ifdef ZARNIK_STORM_ASAN
        // ASan's allocator keeps freed memory in quarantine; LeakSanitizer checks leaks at exit.
        qInfo("request storm: resident growth not checked under AddressSanitizer");
#else
        QVERIFY2(growth <= 5 * 1024 * 1024, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(growth / 1024)));
#endif
    }
};

ZARNIK_TEST_MAIN(RequestStormTest)
#include "tst_requeststorm.moc"
