// Start-up of the whole application: build/src/app/zarnik started as a process, as a returning
// user starts it (a VK sign-in stored in the keyring, the tutorial seen), against the local
// stand-in of VK and Last.fm. Run it after a build, from the source folder:
//
//     build/bench/bench_startup
//
// The sign-in is written to the session's keyring, and never to the developer's own: unless
// ZARNIK_BENCH_PRIVATE_SESSION=1 says it is there already, the benchmark starts itself again
// through tests/support/run-test.sh --session-bus, inside a private D-Bus session with an
// unlocked gnome-keyring and fresh XDG folders. ZARNIK_BENCH_RUNS (default 10) sets the runs per
// scenario and platform. Every run of the application has fresh XDG config, data, cache and
// state folders holding the user defaults (and the library, copied in).
//
// Scenarios: an empty library; 10,000 favourites with 1,000 friends on the stand-in. For each, the
// median and range over the runs of:
// - exec to "root screen drawn" with QT_QPA_PLATFORM=offscreen, and to "window mapped" in one
//   Xvfb started for the whole benchmark (both milestones are read on both platforms);
// - VmRSS of the application once idle: at least 2 s after its first frame, the friends request
//   served (or no request at all after 3 s, or 10 s gone), then 1 s without any request;
// - the web engine helpers seen while it ran (QtWebEngineProcess descending from the
//   application, or carrying the run's own XDG_CACHE_HOME in its environment); none are
//   expected with a stored sign-in.
// Then one run without a stored sign-in, in Xvfb: the sign-in page opens in the web engine, its
// helpers are counted, "allow" is pressed through Chromium's remote debugging
// (QTWEBENGINE_REMOTE_DEBUGGING), and the helpers are watched for 10 s after the page closed
// (taken as the moment the stand-in served /blank.html) and after SIGTERM of the application.
//
// The aims are printed beside the figures and never checked. Everything started here (Xvfb, the
// stand-in, the application and its helpers) is stopped on the way out, also after a failure or
// Ctrl-C.
#include "BenchSupport.h"
#include "AppConfig.h"
#include "AppRoot.h"
#include "Clock.h"
#include "Keychain.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kApplication = QStringLiteral(ZARNIK_APP_PATH);
const QString kStandIn = QStringLiteral(ZARNIK_STANDIN_PATH);
const QString kCatalogue = QStringLiteral(ZARNIK_STANDIN_CATALOGUE);
constexpr const char *kRunTest = ZARNIK_RUN_TEST_PATH;

constexpr int kFavourites = 10000;
constexpr int kFriends = 1000;
constexpr int kMilestoneTimeoutMs = 30000;
constexpr int kHelperWatchMs = 10000;

// --- interruption: Ctrl-C unwinds through the destructors that stop what was started ---------

volatile std::sig_atomic_t g_interrupted = 0;

struct Interrupted {};

void checkInterrupted()
{
    if (g_interrupted)
        throw Interrupted{};
}

// The event loop runs meanwhile, so replies and process output keep coming in.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    checkInterrupted();
}

// Children go with the benchmark even when it is killed.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// --- HTTP to 127.0.0.1 ------------------------------------------------------------------------

struct HTTPReply {
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray location;
};

HTTPReply http(const QByteArray &verb, const QUrl &url, int timeoutMs = 5000)
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(manager->sendCustomRequest(request, verb));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HTTPReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.location = reply->rawHeader("Location");
    return result;
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// --- /proc ------------------------------------------------------------------------------------

QByteArray readProc(pid_t pid, const char *file)
{
    QFile f(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A zombie has gone as far as anyone can see; whoever adopted it may never reap it.
bool isAlive(pid_t pid)
{
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

qint64 residentKB(pid_t pid)
{
    for (const QByteArray &line : readProc(pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The web engine's helper processes of one run of the application: its descendants named
// QtWebEngineProcess, and any such process carrying the run's environment (one whose parent
// has already gone). Other applications' helpers on the machine are not counted.
QSet<pid_t> webEngineHelpers(pid_t application, const QByteArray &environmentTag)
{
    QHash<pid_t, pid_t> parentOf;
    QList<pid_t> candidates;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        const QByteArray stat = readProc(pid, "stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // "pid (comm) state ppid ..."; the name may hold spaces and parentheses.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        parentOf.insert(pid, pid_t(fields.value(1).toInt()));
        if (fields.value(0) == "Z")
            continue;
        const QByteArray name = stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1);
        if (name.startsWith("QtWebEngineProc") || readProc(pid, "cmdline").contains("QtWebEngineProcess"))
            candidates.append(pid);
    }
    QSet<pid_t> helpers;
    for (const pid_t pid : std::as_const(candidates)) {
        pid_t up = parentOf.value(pid);
        for (int depth = 0; up > 1 && up != application && depth < 64; ++depth)
            up = parentOf.value(up);
        if (up == application || readProc(pid, "environ").split('\0').contains(environmentTag))
            helpers.insert(pid);
    }
    return helpers;
}

qint64 residentKB(const QSet<pid_t> &pids)
{
    qint64 sum = 0;
    for (const pid_t pid : pids)
        sum += std::max<qint64>(0, residentKB(pid));
    return sum;
}

// --- Xvfb -------------------------------------------------------------------------------------

class Xvfb
{
public:
    ~Xvfb()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // On a display it finds free itself (-displayfd), so it never takes another one's.
    bool start(const QString &logFile)
    {
        m_process.setChildProcessModifier(dieWithParent);
        m_process.setStandardErrorFile(logFile);
        m_process.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                                    u"-nolisten"_s, u"tcp"_s});
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        const QByteArray number = m_process.readLine().trimmed();
        if (number.isEmpty())
            return false;
        m_display = u":"_s + QString::fromLatin1(number);
        return true;
    }

    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// --- the stand-in -----------------------------------------------------------------------------

struct SignIn {
    QString token;
    QString userID;
};

class StandIn
{
public:
    ~StandIn()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    bool start(const QString &workDir, const QString &catalogue, const QString &logFile)
    {
        QStringList arguments{u"--work-dir"_s, workDir};
        if (!catalogue.isEmpty())
            arguments << u"--catalogue"_s << catalogue;
        m_process.setChildProcessModifier(dieWithParent);
        m_process.setStandardErrorFile(logFile, QIODevice::Append);
        m_process.start(kStandIn, arguments);
        QDeadlineTimer deadline(30000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        m_base = QString::fromUtf8(m_process.readLine()).trimmed();
        return m_base.startsWith(u"http://127.0.0.1:");
    }

    QString base() const { return m_base; }

    // What the page's "allow" hands out: the token and the user in the redirect's fragment.
    std::optional<SignIn> signIn() const
    {
        QUrlQuery query;
        query.addQueryItem(u"client_id"_s, AppConfig::vkAppID());
        query.addQueryItem(u"scope"_s, u"offline,wall,audio,friends"_s);
        query.addQueryItem(u"redirect_uri"_s, m_base + u"/blank.html"_s);
        query.addQueryItem(u"display"_s, u"touch"_s);
        query.addQueryItem(u"response_type"_s, u"token"_s);
        const HTTPReply reply = http("GET", QUrl(m_base + u"/authorize/allow?"_s + query.toString(QUrl::FullyEncoded)));
        const QUrlQuery fragment(QUrl(QString::fromUtf8(reply.location)).fragment());
        SignIn signIn{fragment.queryItemValue(u"access_token"_s), fragment.queryItemValue(u"user_id"_s)};
        if (signIn.token.isEmpty() || signIn.userID.isEmpty())
            return std::nullopt;
        return signIn;
    }

    bool forgetRequests() const { return http("DELETE", QUrl(m_base + u"/_control/requests"_s)).status == 204; }

    // The routes of the requests served since they were last forgotten, in order; none when the
    // log could not be read.
    std::optional<QStringList> routesServed() const
    {
        const HTTPReply reply = http("GET", QUrl(m_base + u"/_control/requests"_s));
        if (reply.status != 200)
            return std::nullopt;
        QStringList routes;
        for (const QJsonValue &request : QJsonDocument::fromJson(reply.body).object().value(u"requests").toArray())
            routes << request.toObject().value(u"route").toString();
        return routes;
    }

    bool served(const QString &route) const { return routesServed().value_or(QStringList()).contains(route); }

private:
    QProcess m_process;
    QString m_base;
};

// --- what the runs start from -----------------------------------------------------------------

// The built-in catalogue with friends added in the same shape up to `count`.
bool writeCatalogue(const QString &path, int count)
{
    QFile source(kCatalogue);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QJsonObject catalogue = QJsonDocument::fromJson(source.readAll()).object();
    QJsonArray friends = catalogue.value(u"friends").toArray();
    if (friends.isEmpty())
        return false;
    const QJsonArray originals = friends;
    for (int i = int(friends.size()); i < count; ++i) {
        // Names mixed from the originals' so that sorting and drawing see real Cyrillic text.
        QJsonObject user{
            {u"uid"_s, 50000000 + i * 7},
            {u"first_name"_s, originals.at(i % originals.size()).toObject().value(u"first_name")},
            {u"last_name"_s, originals.at((i / originals.size()) % originals.size()).toObject().value(u"last_name")},
            {u"online"_s, i % 3 == 0 ? 1 : 0},
        };
        if (i % 10 == 0)
            user.insert(u"photo"_s, false);
        if (i % 25 == 0)
            user.insert(u"audio"_s, u"closed"_s);
        friends.append(user);
    }
    catalogue.insert(u"friends"_s, friends);
    QFile target(path);
    return target.open(QIODevice::WriteOnly) && target.write(QJsonDocument(catalogue).toJson()) > 0;
}

CMusic favourite(int i)
{
    CMusic music;
    music.setMID(QString::number(456239000 + i));
    music.setOwnerID(u"-2001"_s);
    music.setAlbumID(u"77"_s);
    music.setArtist(i % 2 ? u"Земфира"_s : u"Hollow Pines"_s);
    music.setTitle(u"Хочешь? (Live) "_s + QString::number(i));
    music.setUrlString(u"https://cs9-1v4.vk.me/p17/4f2b1a9c8d.mp3?extra="_s + QString::number(i));
    music.setDuration(200 + i % 300);
    return music;
}

// A library holding `count` favourites in the downloads playlist, written by the project's own
// composition root with one save.
bool buildLibrary(const QString &folder, int count)
{
    AppRoot::Options options;
    options.storePath = folder + u"/Zarnik.sqlite"_s;
    options.userDefaultsPath = folder + u"/builder-defaults.json"_s;
    options.keychainService = u"ZarnikBenchLibraryBuilder"_s; // leaves the application's sign-in alone
    AppRoot root(options);
    const std::shared_ptr<ZRPlaylist> downloads = root.downloader().downloadsPlaylist();
    ManagedObjectContext *context = root.store().context();
    if (!downloads || !context)
        return false;
    const QDateTime start = Clock::now().addSecs(-kFavourites);
    for (int i = 0; i < count; ++i) {
        Clock::setNow(start.addMSecs(i)); // distinct times, so the newest-first order is well defined
        downloads->addMusicsForPlaylistObject(ZRMusic::musicWithCMusic(favourite(i), context).get());
    }
    Clock::resetNow();
    return context->save() && context->countOfEntities<ZRMusic>() == count;
}

// The sign-in where the application looks for it: the token in the keyring (the session's, shared
// by every run), checked by reading it back as a new process would.
bool storeToken(const std::optional<QString> &token)
{
    {
        Keychain keychain(AppConfig::applicationName());
        if (token)
            keychain.setValue(UD_TOKEN_VK, *token);
        else
            keychain.removeValue(UD_TOKEN_VK);
        keychain.waitForPendingWrites();
        if (!keychain.isKeyringAvailable())
            return false;
    }
    if (!token)
        return true;
    Keychain reader(AppConfig::applicationName(), {UD_TOKEN_VK});
    std::optional<QString> stored;
    for (int i = 0; i < 10 && !stored; ++i)
        stored = reader.value(UD_TOKEN_VK);
    return stored == token;
}

// A returning user's defaults: the tutorial seen, the remote configuration flag set, and the
// VK user when signed in.
bool writeDefaults(const QString &path, const std::optional<QString> &userID)
{
    UserDefaults defaults(path);
    defaults.setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
    defaults.setBool(ZRService::configuredKey(AppConfig::shortVersionString()), true);
    if (userID)
        defaults.setString(UD_USER_ID_VK, *userID);
    defaults.synchronize();
    return QFile::exists(path);
}

// --- one run of the application ---------------------------------------------------------------

enum class Platform { Offscreen, Xvfb };

struct RunFolder {
    QString root;
    QString config() const { return root + u"/config"_s; }
    QString data() const { return root + u"/data"_s; }
    QString cache() const { return root + u"/cache"_s; }
    QString state() const { return root + u"/state"_s; }
};

// Fresh XDG folders with the defaults, and the library when there is one.
std::optional<RunFolder> prepareRun(const QString &root, const QString &defaults, const QString &library)
{
    RunFolder folder{root};
    for (const QString &dir : QStringList{folder.config() + u"/Zarnik"_s, folder.data() + u"/Zarnik"_s, folder.cache(), folder.state()}) {
        if (!QDir().mkpath(dir))
            return std::nullopt;
    }
    if (!QFile::copy(defaults, folder.config() + u"/Zarnik/Zarnik.json"_s))
        return std::nullopt;
    if (!library.isEmpty()) {
        for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
            if (QFile::exists(library + suffix)
                && !QFile::copy(library + suffix, folder.data() + u"/Zarnik/Zarnik.sqlite"_s + suffix))
                return std::nullopt;
        }
    }
    return folder;
}

QProcessEnvironment applicationEnvironment(const RunFolder &folder, Platform platform, const QString &display,
                                           const StandIn &standIn)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, folder.config());
    env.insert(u"XDG_DATA_HOME"_s, folder.data());
    env.insert(u"XDG_CACHE_HOME"_s, folder.cache());
    env.insert(u"XDG_STATE_HOME"_s, folder.state());
    // scripts/run's point_at_standin.
    env.insert(u"ZARNIK_VK_API_ENDPOINT"_s, standIn.base());
    env.insert(u"ZARNIK_VK_OAUTH_ENDPOINT"_s, standIn.base());
    env.insert(u"ZARNIK_VK_DOMAIN"_s, u"127.0.0.1"_s);
    env.insert(u"ZARNIK_LASTFM_ENDPOINT"_s, standIn.base());
    env.insert(u"ZARNIK_REMOTE_CONFIG_URL"_s, standIn.base() + u"/config"_s);
    // Every request stays on 127.0.0.1.
    for (const QString &proxy : {u"http_proxy"_s, u"https_proxy"_s, u"all_proxy"_s, u"HTTP_PROXY"_s,
                                 u"HTTPS_PROXY"_s, u"ALL_PROXY"_s})
        env.remove(proxy);
    // The milestones, as plain "category: message" lines on stderr.
    env.insert(u"QT_LOGGING_RULES"_s, u"zarnik.app.startup.info=true"_s);
    env.insert(u"QT_FORCE_STDERR_LOGGING"_s, u"1"_s);
    env.remove(u"QT_MESSAGE_PATTERN"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    if (platform == Platform::Offscreen) {
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.remove(u"DISPLAY"_s);
    } else {
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"DISPLAY"_s, display);
    }
    return env;
}

// One application process, its stderr read line by line for the milestones.
class Application
{
public:
    Application(const QProcessEnvironment &env, const QString &cacheDir)
        : m_tag((u"XDG_CACHE_HOME="_s + cacheDir).toLocal8Bit())
    {
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier(dieWithParent);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
    }

    ~Application() { stop(); }

    void start()
    {
        m_clock.start();
        m_process.start(kApplication, {});
        m_process.waitForStarted(10000);
        m_pid = pid_t(m_process.processId());
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    pid_t pid() const { return m_pid; }
    const QElapsedTimer &clock() const { return m_clock; }

    // Reads what stderr holds, waiting at most waitMs for more.
    void readOutput(int waitMs)
    {
        if (!m_process.canReadLine() && isRunning())
            m_process.waitForReadyRead(waitMs);
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            if (line.contains(u"zarnik.app.startup: window mapped") && m_mappedMs < 0)
                m_mappedMs = bench::msSince(m_clock);
            if (line.contains(u"zarnik.app.startup: root screen drawn") && m_drawnMs < 0)
                m_drawnMs = bench::msSince(m_clock);
            m_tail.append(line);
            if (m_tail.size() > 20)
                m_tail.removeFirst();
        }
        checkInterrupted();
    }

    // Until the root screen has been drawn and the window mapped (the latter awaited 2 s more at
    // most); false when the first frame did not come in time or the application exited first.
    bool waitForMilestones(int timeoutMs)
    {
        const auto waiting = [&] {
            if (m_drawnMs < 0)
                return m_clock.elapsed() < timeoutMs;
            return m_mappedMs < 0 && bench::msSince(m_clock) < m_drawnMs + 2000;
        };
        while (waiting() && isRunning())
            readOutput(50);
        readOutput(0);
        return m_drawnMs >= 0;
    }

    double drawnMs() const { return m_drawnMs; }
    double mappedMs() const { return m_mappedMs; }
    QString tail() const { return m_tail.join(u"\n    "_s); }

    // Every helper seen so far in the run; helpersNow() holds those of this scan.
    const QSet<pid_t> &scanHelpers()
    {
        m_helpersNow = helpersAlive();
        m_helpers.unite(m_helpersNow);
        return m_helpers;
    }
    const QSet<pid_t> &helpersNow() const { return m_helpersNow; }
    QSet<pid_t> helpersAlive() const { return m_pid > 0 ? webEngineHelpers(m_pid, m_tag) : QSet<pid_t>(); }

    // SIGTERM, then milliseconds until the application and every helper have gone (-1: not
    // within the wait; what is left is killed).
    double terminateAndTime(int timeoutMs)
    {
        if (m_pid <= 0)
            return 0;
        const QSet<pid_t> known = webEngineHelpers(m_pid, m_tag) | m_helpers;
        QElapsedTimer clock;
        clock.start();
        m_process.terminate();
        double gone = -1;
        while (clock.elapsed() < timeoutMs) {
            if (isRunning())
                m_process.waitForFinished(20);
            else
                waitMs(20);
            const bool helpersLeft = std::any_of(known.cbegin(), known.cend(), isAlive) || !helpersAlive().isEmpty();
            if (!isRunning() && !helpersLeft) {
                gone = bench::msSince(clock);
                break;
            }
        }
        stop();
        return gone;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        if (isRunning()) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
        // Helpers that outlived it are ours too.
        for (const pid_t helper : helpersAlive() | m_helpers) {
            if (isAlive(helper))
                ::kill(helper, SIGKILL);
        }
        m_pid = 0;
    }

private:
    QProcess m_process;
    QByteArray m_tag;
    QElapsedTimer m_clock;
    pid_t m_pid = 0;
    double m_drawnMs = -1;
    double m_mappedMs = -1;
    QStringList m_tail;
    QSet<pid_t> m_helpers;
    QSet<pid_t> m_helpersNow;
};

struct Run {
    bool ok = false;
    QString error;
    double drawnMs = -1;
    double mappedMs = -1;
    qint64 idleRSSKB = -1;
    int helpers = 0; // distinct web engine helpers seen
    bool friendsServed = false;
    bool settled = false;
};

Run runOnce(const RunFolder &folder, Platform platform, const QString &display, const StandIn &standIn)
{
    Run run;
    if (!standIn.forgetRequests()) {
        run.error = u"the stand-in's request log could not be cleared"_s;
        return run;
    }
    Application app(applicationEnvironment(folder, platform, display, standIn), folder.cache());
    app.start();
    if (!app.waitForMilestones(kMilestoneTimeoutMs)) {
        run.error = (app.isRunning() ? u"no start-up milestones within %1 s; stderr:\n    "_s.arg(kMilestoneTimeoutMs / 1000)
                                     : u"the application exited before its milestones; stderr:\n    "_s)
                    + app.tail();
        return run;
    }
    run.drawnMs = app.drawnMs();
    run.mappedMs = app.mappedMs();
    if (platform == Platform::Xvfb && run.mappedMs < 0) {
        run.error = u"the window was drawn but never reported mapped"_s;
        return run;
    }

    // Idle: the friends list served (or clearly never asked for), then a second without requests.
    QElapsedTimer idle;
    idle.start();
    int lastCount = -2;
    qint64 lastChangeMs = 0;
    while (idle.elapsed() < 20000) {
        app.readOutput(0);
        if (!app.isRunning()) {
            run.error = u"the application exited while idle; stderr:\n    "_s + app.tail();
            return run;
        }
        app.scanHelpers();
        const QStringList routes = standIn.routesServed().value_or(QStringList());
        const int count = int(routes.size());
        run.friendsServed = routes.contains(u"friends.get"_s);
        if (count != lastCount) {
            lastCount = count;
            lastChangeMs = idle.elapsed();
        }
        const bool friendsDone = run.friendsServed || (count == 0 && idle.elapsed() >= 3000) || idle.elapsed() >= 10000;
        if (friendsDone && idle.elapsed() >= 2000 && idle.elapsed() - lastChangeMs >= 1000) {
            run.settled = true;
            break;
        }
        waitMs(250);
    }
    run.idleRSSKB = residentKB(app.pid());
    run.helpers = int(app.scanHelpers().size());
    app.stop();
    run.ok = run.idleRSSKB > 0;
    if (!run.ok)
        run.error = u"no VmRSS could be read"_s;
    return run;
}

// --- the sign-in page, without a stored sign-in -----------------------------------------------

// Presses "allow" on the sign-in page through Chromium's remote debugging, as a tap would.
bool pressAllow(quint16 debugPort, int timeoutMs)
{
    const QString script = u"(function(){var a=document.getElementById('allow');if(!a)return false;a.click();return true;})()"_s;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const HTTPReply list = http("GET", QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(debugPort)), 2000);
        QString socketURL;
        for (const QJsonValue &target : QJsonDocument::fromJson(list.body).array()) {
            const QJsonObject t = target.toObject();
            if (t.value(u"type").toString() == u"page" && t.value(u"url").toString().contains(u"/authorize"))
                socketURL = t.value(u"webSocketDebuggerUrl").toString();
        }
        if (!socketURL.isEmpty()) {
            QWebSocket socket;
            QEventLoop loop;
            bool pressed = false;
            QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
                const QJsonObject call{{u"id"_s, 1},
                                       {u"method"_s, u"Runtime.evaluate"_s},
                                       {u"params"_s, QJsonObject{{u"expression"_s, script}, {u"returnByValue"_s, true}}}};
                socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
            });
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &message) {
                const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
                if (answer.value(u"id").toInt() != 1)
                    return;
                pressed = answer.value(u"result").toObject().value(u"result").toObject().value(u"value").toBool();
                loop.quit();
            });
            QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            socket.open(QUrl(socketURL));
            loop.exec();
            if (pressed)
                return true;
        }
        waitMs(200);
    }
    return false;
}

struct PageRun {
    QString error;
    double drawnMs = -1;
    double pageRequestedMs = -1;  // exec to GET /authorize served
    int helpersWhileOpen = 0;
    qint64 appRSSWhileOpenKB = -1;
    qint64 helpersRSSWhileOpenKB = -1;
    bool allowPressed = false;
    double closedAfterPressMs = -1; // press to /blank.html served
    double helpersGoneAfterCloseMs = -1; // -1: still there after kHelperWatchMs
    int helpersLeftAfterClose = 0;
    bool friendsAfterSignIn = false;
    double goneAfterTermMs = -1;
};

PageRun runSignInPage(const RunFolder &folder, const QString &display, const StandIn &standIn)
{
    PageRun page;
    if (!standIn.forgetRequests()) {
        page.error = u"the stand-in's request log could not be cleared"_s;
        return page;
    }
    const quint16 debugPort = freePort();
    QProcessEnvironment env = applicationEnvironment(folder, Platform::Xvfb, display, standIn);
    env.insert(u"QTWEBENGINE_REMOTE_DEBUGGING"_s, u"127.0.0.1:%1"_s.arg(debugPort));
    Application app(env, folder.cache());
    app.start();
    if (!app.waitForMilestones(kMilestoneTimeoutMs)) {
        page.error = u"no start-up milestones; stderr:\n    "_s + app.tail();
        return page;
    }
    page.drawnMs = app.drawnMs();

    // The page is open once the stand-in has served it and the engine's helpers are up.
    while (app.clock().elapsed() < 20000 && app.isRunning()) {
        app.readOutput(0);
        app.scanHelpers();
        if (page.pageRequestedMs < 0 && standIn.served(u"authorize"_s))
            page.pageRequestedMs = bench::msSince(app.clock());
        if (page.pageRequestedMs >= 0 && bench::msSince(app.clock()) - page.pageRequestedMs >= 1500)
            break;
        waitMs(100);
    }
    app.scanHelpers();
    page.helpersWhileOpen = int(app.helpersNow().size());
    page.appRSSWhileOpenKB = residentKB(app.pid());
    page.helpersRSSWhileOpenKB = residentKB(app.helpersNow());
    if (page.pageRequestedMs < 0) {
        page.error = u"the sign-in page did not open within 20 s (no GET /authorize)"_s;
        page.goneAfterTermMs = app.terminateAndTime(kHelperWatchMs);
        return page;
    }

    QElapsedTimer pressed;
    pressed.start();
    page.allowPressed = pressAllow(debugPort, 10000);
    if (page.allowPressed) {
        while (pressed.elapsed() < 10000 && !standIn.served(u"blank"_s))
            waitMs(50);
        if (standIn.served(u"blank"_s)) {
            page.closedAfterPressMs = bench::msSince(pressed);
            QElapsedTimer closed;
            closed.start();
            while (closed.elapsed() < kHelperWatchMs) {
                app.readOutput(0);
                const QSet<pid_t> alive = app.helpersAlive();
                page.helpersLeftAfterClose = int(alive.size());
                if (alive.isEmpty()) {
                    page.helpersGoneAfterCloseMs = bench::msSince(closed);
                    break;
                }
                waitMs(100);
            }
            page.friendsAfterSignIn = standIn.served(u"friends.get"_s);
        }
    }
    page.goneAfterTermMs = app.terminateAndTime(kHelperWatchMs);
    return page;
}

// --- figures ----------------------------------------------------------------------------------

struct Spread {
    int count = 0;
    double median = 0, min = 0, max = 0;
};

Spread spread(std::vector<double> values)
{
    Spread s;
    s.count = int(values.size());
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

QString format(const Spread &s, const char *unit, int decimals = 0)
{
    if (s.count == 0)
        return u"—"_s;
    return u"%1 %2 (%3–%4)"_s.arg(s.median, 0, 'f', decimals).arg(QLatin1String(unit))
        .arg(s.min, 0, 'f', decimals).arg(s.max, 0, 'f', decimals);
}

struct Scenario {
    QString title;
    QString catalogue; // empty: the stand-in's own
    QString library;   // empty: none, the application makes an empty one
    QString aimFirstFrame;
    std::vector<Run> offscreen;
    std::vector<Run> xvfb;
};

std::vector<double> pick(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run &run : runs) {
        if (run.ok && run.*field >= 0)
            values.push_back(run.*field);
    }
    return values;
}

std::vector<double> pickRSSMB(const std::vector<Run> &runs)
{
    std::vector<double> values;
    for (const Run &run : runs) {
        if (run.ok)
            values.push_back(double(run.idleRSSKB) / 1024.0);
    }
    return values;
}

QString countOf(const std::vector<Run> &runs, bool Run::*field)
{
    return u"%1/%2"_s.arg(std::count_if(runs.cbegin(), runs.cend(), [&](const Run &r) { return r.ok && r.*field; }))
        .arg(runs.size());
}

QString helperSummary(const std::vector<Run> &runs)
{
    int runsWith = 0, most = 0;
    for (const Run &run : runs) {
        runsWith += run.helpers > 0;
        most = std::max(most, run.helpers);
    }
    return u"%1 of %2 runs (most %3)"_s.arg(runsWith).arg(runs.size()).arg(most);
}

void printRow(const QString &what, const QStringList &cells)
{
    QString line = what.leftJustified(40);
    for (const QString &cell : cells)
        line += u"  "_s + cell.leftJustified(34);
    while (line.endsWith(u' '))
        line.chop(1);
    std::printf("%s\n", qPrintable(line));
}

void printTable(const std::vector<Scenario> &scenarios, int runs)
{
    std::printf("\nStart-up of %s; runs per scenario and platform: %d; median (min–max)\n\n", qPrintable(kApplication), runs);
    QStringList header;
    for (const Scenario &s : scenarios)
        header << s.title;
    printRow(u""_s, header << u"aim"_s);
    const auto row = [&](const QString &what, auto cell, const QString &aim) {
        QStringList cells;
        for (const Scenario &s : scenarios)
            cells << cell(s);
        printRow(what, cells << aim);
    };
    QStringList firstFrameAims;
    for (const Scenario &s : scenarios)
        firstFrameAims << s.aimFirstFrame;
    row(u"exec → root screen drawn (offscreen)"_s,
        [](const Scenario &s) { return format(spread(pick(s.offscreen, &Run::drawnMs)), "ms"); },
        firstFrameAims.join(u" / "_s));
    row(u"exec → window mapped (Xvfb)"_s,
        [](const Scenario &s) { return format(spread(pick(s.xvfb, &Run::mappedMs)), "ms"); }, u""_s);
    row(u"exec → root screen drawn (Xvfb)"_s,
        [](const Scenario &s) { return format(spread(pick(s.xvfb, &Run::drawnMs)), "ms"); }, u""_s);
    row(u"exec → window mapped (offscreen)"_s,
        [](const Scenario &s) { return format(spread(pick(s.offscreen, &Run::mappedMs)), "ms"); }, u""_s);
    row(u"idle VmRSS (Xvfb)"_s, [](const Scenario &s) { return format(spread(pickRSSMB(s.xvfb)), "MB", 1); },
        u"< 90 MB"_s);
    row(u"idle VmRSS (offscreen)"_s, [](const Scenario &s) { return format(spread(pickRSSMB(s.offscreen)), "MB", 1); },
        u"< 90 MB"_s);
    row(u"web engine helpers seen"_s,
        [](const Scenario &s) {
            std::vector<Run> all = s.offscreen;
            all.insert(all.end(), s.xvfb.begin(), s.xvfb.end());
            return helperSummary(all);
        },
        u"none"_s);
    row(u"friends request served before idle"_s,
        [](const Scenario &s) {
            std::vector<Run> all = s.offscreen;
            all.insert(all.end(), s.xvfb.begin(), s.xvfb.end());
            return countOf(all, &Run::friendsServed);
        },
        u""_s);
    row(u"runs measured (offscreen + Xvfb)"_s,
        [](const Scenario &s) {
            const auto ok = [](const std::vector<Run> &r) { return std::count_if(r.cbegin(), r.cend(), [](const Run &x) { return x.ok; }); };
            return u"%1/%2 + %3/%4"_s.arg(ok(s.offscreen)).arg(s.offscreen.size()).arg(ok(s.xvfb)).arg(s.xvfb.size());
        },
        u""_s);
}

QString ms(double value)
{
    return value < 0 ? u"—"_s : u"%1 ms"_s.arg(value, 0, 'f', 0);
}

void printPage(const PageRun &page)
{
    std::printf("\nWithout a stored sign-in (empty library, Xvfb, one run):\n");
    const auto line = [](const char *what, const QString &value) {
        std::printf("  %s %s\n", qPrintable(QString::fromUtf8(what).leftJustified(56)), qPrintable(value));
    };
    line("exec → root screen drawn", ms(page.drawnMs));
    line("exec → sign-in page served (GET /authorize)", ms(page.pageRequestedMs));
    if (page.pageRequestedMs >= 0) {
        line("web engine helpers while the page is open", QString::number(page.helpersWhileOpen));
        line("VmRSS while the page is open: application / helpers",
             u"%1 MB / %2 MB"_s.arg(double(page.appRSSWhileOpenKB) / 1024.0, 0, 'f', 1)
                 .arg(double(page.helpersRSSWhileOpenKB) / 1024.0, 0, 'f', 1));
        line("\"allow\" pressed (remote debugging)", page.allowPressed ? u"yes"_s : u"no: the page could not be reached"_s);
        if (page.allowPressed) {
            line("press → /blank.html served (the page closes)", ms(page.closedAfterPressMs));
            line("page closed → no helper left (aim: within 5 s)",
                 page.helpersGoneAfterCloseMs >= 0 ? ms(page.helpersGoneAfterCloseMs)
                                                   : u"%1 still running after %2 s"_s.arg(page.helpersLeftAfterClose)
                                                         .arg(kHelperWatchMs / 1000));
            line("friends request served after the sign-in", page.friendsAfterSignIn ? u"yes"_s : u"no"_s);
        }
    }
    if (page.drawnMs >= 0)
        line("SIGTERM → application and helpers gone",
             page.goneAfterTermMs >= 0 ? ms(page.goneAfterTermMs) : u"not within %1 s (killed)"_s.arg(kHelperWatchMs / 1000));
    if (!page.error.isEmpty())
        std::printf("  note: %s\n", qPrintable(page.error));
}

int fail(const QString &message)
{
    std::fprintf(stderr, "bench_startup: %s\n", qPrintable(message));
    return 1;
}

void onSignal(int)
{
    g_interrupted = 1;
}

int runBenchmark()
{
    const int runs = bench::envCount("ZARNIK_BENCH_RUNS", 10);
    QTemporaryDir scratch(QDir::tempPath() + u"/zarnik-bench-startup-XXXXXX"_s);
    if (!scratch.isValid())
        return fail(u"no scratch folder"_s);
    const QString base = scratch.path();
    std::printf("bench_startup: work folder %s\n", qPrintable(base));

    Xvfb xvfb;
    if (!xvfb.start(base + u"/xvfb.log"_s))
        return fail(u"Xvfb did not start (is the xvfb package installed? see scripts/deps)"_s);
    std::printf("bench_startup: Xvfb on %s\n", qPrintable(xvfb.display()));

    const QString bigCatalogue = base + u"/catalogue-1000-friends.json"_s;
    if (!writeCatalogue(bigCatalogue, kFriends))
        return fail(u"the catalogue with %1 friends could not be written from %2"_s.arg(kFriends).arg(kCatalogue));
    QElapsedTimer building;
    building.start();
    QDir().mkpath(base + u"/library"_s);
    if (!buildLibrary(base + u"/library"_s, kFavourites))
        return fail(u"the library of %1 favourites could not be built"_s.arg(kFavourites));
    std::printf("bench_startup: library of %d favourites built in %.1f s\n", kFavourites, bench::msSince(building) / 1000);

    std::vector<Scenario> scenarios{
        {u"empty library"_s, {}, {}, u"400 ms"_s, {}, {}},
        {u"10,000 favourites, 1,000 friends"_s, bigCatalogue, base + u"/library/Zarnik.sqlite"_s, u"550 ms"_s, {}, {}},
    };
    const QString standInWork = base + u"/standin"_s; // its streams are made once, for every start
    const QString standInLog = base + u"/standin.log"_s;
    bool anyFailed = false;
    int runNumber = 0;
    for (size_t index = 0; index < scenarios.size(); ++index) {
        Scenario &scenario = scenarios[index];
        StandIn standIn;
        if (!standIn.start(standInWork, scenario.catalogue, standInLog))
            return fail(u"the stand-in did not start (see %1)"_s.arg(standInLog));
        const std::optional<SignIn> signIn = standIn.signIn();
        if (!signIn)
            return fail(u"the stand-in's \"allow\" gave no token"_s);
        if (!storeToken(signIn->token))
            return fail(u"the keyring of the private session could not store the sign-in"_s);
        const QString defaults = base + u"/defaults-%1.json"_s.arg(index);
        if (!writeDefaults(defaults, signIn->userID))
            return fail(u"the user defaults could not be written"_s);

        std::printf("bench_startup: %s\n", qPrintable(scenario.title));
        for (int i = 0; i < runs; ++i) {
            for (const Platform platform : {Platform::Offscreen, Platform::Xvfb}) {
                const QString folderPath = base + u"/run-%1"_s.arg(++runNumber);
                const std::optional<RunFolder> folder = prepareRun(folderPath, defaults, scenario.library);
                if (!folder)
                    return fail(u"the run folder %1 could not be made"_s.arg(folderPath));
                const Run run = runOnce(*folder, platform, xvfb.display(), standIn);
                QDir(folderPath).removeRecursively();
                const char *where = platform == Platform::Offscreen ? "offscreen" : "Xvfb";
                if (!run.ok) {
                    anyFailed = true;
                    std::printf("  run %2d %s: failed: %s\n", i + 1, where, qPrintable(run.error));
                } else {
                    std::printf("  run %2d %-9s drawn %6.0f ms  mapped %6.0f ms  idle %6.1f MB  helpers %d%s\n", i + 1,
                                where, run.drawnMs, run.mappedMs, double(run.idleRSSKB) / 1024.0, run.helpers,
                                run.settled ? "" : "  (requests never settled)");
                }
                std::fflush(stdout);
                (platform == Platform::Offscreen ? scenario.offscreen : scenario.xvfb).push_back(run);
            }
        }
    }

    // The sign-in page: nothing stored, so the application has to ask.
    PageRun page;
    {
        StandIn standIn;
        if (!standIn.start(standInWork, {}, standInLog))
            return fail(u"the stand-in did not start (see %1)"_s.arg(standInLog));
        if (!storeToken(std::nullopt))
            return fail(u"the keyring could not remove the sign-in"_s);
        const QString defaults = base + u"/defaults-signed-out.json"_s;
        const std::optional<RunFolder> folder =
            writeDefaults(defaults, std::nullopt) ? prepareRun(base + u"/run-signed-out"_s, defaults, {}) : std::nullopt;
        if (!folder)
            return fail(u"the run folder without a sign-in could not be made"_s);
        std::printf("bench_startup: without a stored sign-in\n");
        std::fflush(stdout);
        page = runSignInPage(*folder, xvfb.display(), standIn);
    }

    printTable(scenarios, runs);
    printPage(page);
    std::printf("\nAims are for comparison only; nothing here is checked against them.\n");
    for (const Scenario &s : scenarios) {
        if (std::none_of(s.offscreen.cbegin(), s.offscreen.cend(), [](const Run &r) { return r.ok; })
            || std::none_of(s.xvfb.cbegin(), s.xvfb.cend(), [](const Run &r) { return r.ok; }))
            return fail(u"no run of \"%1\" could be measured"_s.arg(s.title));
    }
    if (anyFailed)
        std::printf("Some runs failed; see their lines above.\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> failed = bench::enterPrivateSession(argc, argv, kRunTest, "bench_startup"))
        return *failed;
    QCoreApplication app(argc, argv);
    // The library builder's own logging would drown the table.
    QLoggingCategory::setFilterRules(u"zarnik.*.debug=false\nzarnik.*.info=false"_s);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return runBenchmark();
    } catch (const Interrupted &) {
        std::fprintf(stderr, "bench_startup: interrupted; everything it started has been stopped\n");
        return 130;
    }
}
