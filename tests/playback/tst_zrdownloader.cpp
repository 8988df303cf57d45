/*
 * Runs a ZRDownloader against a local HTTP server and checks its queue, files, notifications,
 * storage cap and the sweep of leftover files. For each test init() empties the documents folder,
 * builds the services, server and downloader, and then registers observers that log what is
 * posted. A test usually clears the log after its setup and compares the exact sequence of posts
 * that its next call causes. Replies that stall keep a download running while the test acts on it.
 * Results arrive through the event loop, so tests wait on a track's state or on the activity
 * count, and cleanup() takes things down in a fixed order.
 */
#include "AppConfig.h"
#include "DocumentsDirectory.h"
#include "ManagedObjectContext.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "UserDefaults.h"
#include "ZRDataModel.h"
#include "ZRDownloader.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

// Lets a Reply be a column of a test's data table; it has to stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(test::Reply)

using test::Reply;
using test::TestHTTPServer;
using namespace Qt::StringLiterals;

namespace {

// Short marks keep an expected order of posts readable as a list such as P, U, U.
const QString U = u"U"_s; // NTF_DOWNLOADER_UPDATED
const QString P = u"P"_s; // NTF_PLAYLISTS_UPDATED

QByteArray body(char c, qsizetype size)
{
    // Every 997th byte is overwritten with a value that depends on its position, for example 244
    // at offset 997 and 237 at 1994. A lost, repeated or shifted piece therefore changes the
    // content even when the length is right.
    QByteArray bytes(size, c);
    for (qsizetype i = 0; i < size; i += 997)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray contents(const QString &path)
{
    // A missing file and an empty one both give an empty array, so tests for absence use
    // QFile::exists() instead.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes = "audio")
{
    // Creates the missing parent folders, which lets tests write "sub/deeper/456.mp3" directly. A
    // short write counts as failure.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file of that size that takes no room on disk.
bool writeSparseFile(const QString &path, qint64 size)
{
    // Growing the file with resize() writes no data, so storageCap() can have files of several
    // gigabytes. Unlike writeFile(), this needs the folder to exist already.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Every entry below dir, relative, walked without following links.
QStringList tree(const QString &dir)
{
    QStringList entries;
    // Hidden is needed for names that begin with a dot, such as ".mp3". Links are listed as
    // entries of their own.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared.
    entries.sort();
    return entries;
}

// Tests wait for 0 here to know that a transfer has really ended, since a cancelled one still has
// to report its failure through the event loop.
int activity()
{
    return NetworkActivity::shared().activityCount();
}

} // namespace

class ZRDownloaderTest : public QObject
{
    Q_OBJECT

    TestHTTPServer *m_server = nullptr;
    // Optional, so that init() can build a new root for each test and cleanup() can destroy it
    // last.
    std::optional<test::Root> m_root;
    std::unique_ptr<ZRDownloader> m_downloader; // one of the test's own, over the root's services
    std::unique_ptr<QObject> m_observer;
    QStringList m_posts;            // U and P in the order they were posted
    QStringList m_runningAtUpdate;  // the running download's mID at each U, "-" for none
    QList<QVariantMap> m_progress;  // payloads of NTF_DOWNLOADER_PROGRESS_UPDATED
    // Texts the downloader gives to the error presenter that init() installs.
    QStringList m_alerts;

    ZRDownloader &downloader() { return *m_downloader; }

    CMusicPtr track(const QString &mID, const QString &url = {})
    {
        auto music = std::make_shared<CMusic>();
        music->setMID(mID);
        music->setTitle(u"Группа крови "_s + mID);
        music->setArtist(u"Кино"_s);
        // A null url stands for the test server, so track "A" asks for "/A.mp3". The check is for
        // null, not empty: an empty string that is not null is kept as the address.
        music->setUrlString(url.isNull() ? m_server->url(u"/"_s + mID + u".mp3"_s).toString() : url);
        return music;
    }
    CMusicPtr sameTrack(const CMusicPtr &music) // another record of the same track
    {
        // A separate object with the same mID and another title, so the downloader finds the track
        // only if it compares neither pointers nor titles.
        auto copy = std::make_shared<CMusic>(*music);
        copy->setTitle(u"другая запись"_s);
        return copy;
    }
    ZRMusicDownloadingState state(const CMusicPtr &music) { return downloader().getMusicDownloadingStateForMusic(music); }
    bool isFavourite(const CMusicPtr &music) { return downloader().downloadsPlaylist()->containsMusic(*music); }
    // Goes straight to the playlist, past the queue: no request is made and no file is written.
    void addFavourite(const CMusicPtr &music) { downloader().downloadsPlaylist()->addMusic(*music); }
    // With the flag off, downloadMusic() adds a track to the playlist at once and fetches nothing.
    // Tests about playlists and storage use that to stay off the network; init() turns it on.
    static void setFlag(bool on)
    {
        UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), on);
    }
    Reply stalled(qsizetype size = 1000000, qint64 sent = 100000)
    {
        // Sends the first part of the body, by default 100,000 of 1,000,000 bytes, and then
        // nothing more. The download keeps running until it is cancelled, with a partial file of
        // known size.
        Reply reply = Reply::text(body('s', size));
        reply.mode = Reply::Mode::StallMidBody;
        reply.truncateAfter = sent;
        return reply;
    }
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto &request : m_server->requests())
            paths << request.path;
        return paths;
    }

private Q_SLOTS:
    void init()
    {
        // Files left by an earlier test would count towards the storage total and show up in the
        // sweep's result.
        QDir(documentsDirectory()).removeRecursively();
        m_root.emplace();
        setFlag(true);
        m_server = new TestHTTPServer;
        QVERIFY(m_server->isListening());
        // Takes its services from m_root, so the root must be built before it and outlive it.
        m_downloader = std::make_unique<ZRDownloader>(m_root->downloaderDependencies());
        m_downloader->setErrorPresenter([this](const QString &text) { m_alerts << text; });
        // Qt Test uses one object for all the tests, so the logs of the previous test are still
        // here.
        m_posts.clear();
        m_runningAtUpdate.clear();
        m_progress.clear();
        m_alerts.clear();
        m_observer = std::make_unique<QObject>();
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.addObserver(NTF_DOWNLOADER_UPDATED, m_observer.get(), [this](const Notification &n) {
            // A failed check returns from this lambda only, so the test goes on with that post
            // left out of the log.
            QVERIFY(n.userInfo.isEmpty());
            m_posts << U;
            // unique_ptr::reset() clears the pointer before it deletes the object, so a post made
            // while the downloader is being destroyed finds null here.
            const CMusicPtr running = m_downloader ? m_downloader->currentDownloadingMusic() : nullptr;
            m_runningAtUpdate << (running ? running->mID() : u"-"_s);
        });
        center.addObserver(NTF_PLAYLISTS_UPDATED, m_observer.get(), [this](const Notification &) { m_posts << P; });
        center.addObserver(NTF_DOWNLOADER_PROGRESS_UPDATED, m_observer.get(),
                           [this](const Notification &n) { m_progress << n.userInfo; });
    }

    void cleanup()
    {
        // The downloader goes first, while the observers, server and services it may still reach
        // exist.
        m_downloader.reset();
        m_observer.reset();
        delete m_server;
        m_server = nullptr;
        // Cancelled requests finish through the event loop. The root is kept until none is left,
        // so a late handler does not run after its services are gone.
        QTRY_COMPARE(HTTPClient::shared().runningOperationCount(), 0);
        QCOMPARE(activity(), 0);
        m_root.reset();
    }

    void threeFavouritesDownloadOneAtATime()
    {
        Reply first = Reply::text(body('a', 300000));
        first.delayMs = 300; // still running while the others are asked for and checked
        m_server->route(u"/A.mp3"_s, first);
        m_server->route(u"/B.mp3"_s, Reply::text(body('b', 200000)));
        m_server->route(u"/C.mp3"_s, Reply::text(body('c', 100000)));
        const CMusicPtr a = track(u"A"_s), b = track(u"B"_s), c = track(u"C"_s);

        downloader().downloadMusic(a);
        downloader().downloadMusic(b);
        downloader().downloadMusic(c);
        // Checked before the event loop runs: the first track starts inside downloadMusic()
        // itself, and the others queue behind it.
        QCOMPARE(state(a), ZRMusicDownloadingStateDownloading);
        QCOMPARE(state(b), ZRMusicDownloadingStateWaiting);
        QCOMPARE(state(c), ZRMusicDownloadingStateWaiting);
        QCOMPARE(downloader().currentDownloadingMusic(), a);
        QCOMPARE(m_posts, QStringList({U, U, U, U})); // queued A, started A, queued B, queued C
        QCOMPARE(activity(), 1);

        QVERIFY(m_server->waitForRequests(1));
        // Time for a wrongly started second request to reach the server.
        QTest::qWait(100);
        QCOMPARE(requestedPaths(), QStringList({u"/A.mp3"_s})); // one at a time

        // C is last in the queue, so once it is done the other two must be as well.
        QTRY_COMPARE_WITH_TIMEOUT(state(c), ZRMusicDownloadingStateDownloaded, 10000);
        QCOMPARE(state(a), ZRMusicDownloadingStateDownloaded);
        QCOMPARE(state(b), ZRMusicDownloadingStateDownloaded);
        // Each completion: the playlist's post, the next start, then the completion's own post.
        QCOMPARE(m_posts, QStringList({U, U, U, U, P, U, U, P, U, U, P, U}));
        // One entry for each U above. The first is "-" because A is queued before it starts, then
        // A is running for three posts. When A completes, B has already started by the time A's
        // own post goes out, so B and C appear twice each. After C nothing is running.
        QCOMPARE(m_runningAtUpdate, QStringList({u"-"_s, u"A"_s, u"A"_s, u"A"_s, u"B"_s, u"B"_s, u"C"_s, u"C"_s, u"-"_s}));
        QCOMPARE(requestedPaths(), QStringList({u"/A.mp3"_s, u"/B.mp3"_s, u"/C.mp3"_s}));
        QCOMPARE(contents(a->filePath()), body('a', 300000));
        QCOMPARE(contents(b->filePath()), body('b', 200000));
        QCOMPARE(contents(c->filePath()), body('c', 100000));
        QCOMPARE(downloader().currentDownloadingMusic(), CMusicPtr());
        QCOMPARE(downloader().currentDownloadingProgress(), 0.0f);
        QCOMPARE(activity(), 0);
    }

    void progressReports_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length announced: 0") << false;
    }

    void progressReports()
    {
        QFETCH(bool, announced);
        // 3 MiB, large enough to arrive in several pieces.
        Reply reply = Reply::text(body('p', 3 * 1024 * 1024));
        reply.announceLength = announced;
        m_server->route(u"/P.mp3"_s, reply);
        const CMusicPtr p = track(u"P"_s);
        downloader().downloadMusic(p);
        QTRY_COMPARE_WITH_TIMEOUT(state(p), ZRMusicDownloadingStateDownloaded, 10000);
        QVERIFY(!m_progress.isEmpty());
        float previous = 0;
        for (const QVariantMap &payload : std::as_const(m_progress)) {
            QCOMPARE(payload.value(u"music"_s).value<CMusicPtr>(), p);
            const QVariant value = payload.value(u"progress"_s);
            // The payload must hold a float; a double would also pass the toFloat() checks, so the
            // type is compared separately.
            QCOMPARE(value.typeId(), QMetaType::Float);
            if (announced) {
                // Each report must be above the one before, starting above 0, so a repeated value
                // fails too.
                QVERIFY(value.toFloat() > previous && value.toFloat() <= 1.0f);
                previous = value.toFloat();
            } else {
                // Without a length there is no total to divide by, so progress stays at 0 while
                // the data still arrives.
                QCOMPARE(value.toFloat(), 0.0f);
            }
        }
        if (announced)
            QCOMPARE(previous, 1.0f);
        QCOMPARE(contents(p->filePath()).size(), qsizetype(3 * 1024 * 1024));
    }

    void cancellingTheRunningDownload_data()
    {
        QTest::addColumn<bool>("somethingWaits");
        QTest::newRow("next one waiting") << true;
        QTest::newRow("nothing behind it") << false;
    }

    void cancellingTheRunningDownload()
    {
        QFETCH(bool, somethingWaits);
        m_server->route(u"/A.mp3"_s, stalled());
        m_server->route(u"/B.mp3"_s, Reply::text(body('b', 50000)));
        const CMusicPtr a = track(u"A"_s), b = track(u"B"_s);
        downloader().downloadMusic(a);
        if (somethingWaits)
            downloader().downloadMusic(b);
        // Waits until the whole sent part is on disk, so the cancel has a partial file to delete.
        QTRY_COMPARE(QFileInfo(a->filePath()).size(), qint64(100000));
        QVERIFY(!m_progress.isEmpty());
        QVERIFY(downloader().currentDownloadingProgress() > 0.0f);
        m_posts.clear();

        downloader().cancelDownloadingOrRemoveMusic(sameTrack(a));
        QVERIFY2(!QFile::exists(a->filePath()), "the partial file goes at once");
        QVERIFY2(m_posts.isEmpty(), "the failure handler posts, not the cancel");

        if (somethingWaits) {
            QTRY_COMPARE(state(b), ZRMusicDownloadingStateDownloaded);
            // The next track starts before the cancelled one reports its failure: U for B
            // starting, U for A dropped, then P and U for B completing.
            QCOMPARE(m_posts, QStringList({U, U, P, U})); // B started, A dropped, B done
            QCOMPARE(contents(b->filePath()), body('b', 50000));
        } else {
            QTRY_COMPARE(activity(), 0);
            // The count can reach 0 before a stray second post would arrive, so this leaves time
            // for one.
            QTest::qWait(50);
            QCOMPARE(m_posts, QStringList({U}));
        }
        QCOMPARE(state(a), ZRMusicDownloadingStateNone);
        // Checked again after the failure handler has run, in case late data brought the file
        // back.
        QVERIFY(!QFile::exists(a->filePath()));
        QCOMPARE(downloader().currentDownloadingProgress(), 0.0f);
    }

    void failedDownloadLeavesNoFavourite_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("url"); // the track's address; empty: the server's
        QTest::addColumn<bool>("requested");
        QTest::newRow("404") << Reply::text("<html>нет</html>", 404) << QString() << true;
        // Announces 500,000 bytes but ends after 200,000, so part of the file has been received
        // when the transfer fails.
        Reply cut = Reply::text(body('x', 500000));
        cut.mode = Reply::Mode::Truncate;
        cut.truncateAfter = 200000;
        QTest::newRow("connection dropped mid-body") << cut << QString() << true;
        Reply closed;
        closed.mode = Reply::Mode::Close;
        QTest::newRow("connection closed") << closed << QString() << true;
        // Addresses of other schemes must fail without reaching the server, though they go through
        // the same queued, started and failed posts.
        QTest::newRow("file address") << Reply() << u"file:///etc/hostname"_s << false;
        QTest::newRow("qrc address") << Reply() << u"qrc:/sounds/point1sec.wav"_s << false;
        QTest::newRow("no address") << Reply() << u""_s << false;
    }

    void failedDownloadLeavesNoFavourite()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, url);
        QFETCH(bool, requested);
        m_server->route(u"/T.mp3"_s, reply);
        // An empty url means the server's address only in rows that expect a request; in the
        // others it is passed on as the track's own address.
        const CMusicPtr t = url.isEmpty() && requested ? track(u"T"_s) : track(u"T"_s, url);
        downloader().downloadMusic(t);
        QTRY_COMPARE_WITH_TIMEOUT(activity(), 0, 10000);
        QCOMPARE(m_posts, QStringList({U, U, U})); // queued, started, failed
        QCOMPARE(state(t), ZRMusicDownloadingStateNone);
        QVERIFY(!isFavourite(t));
        // Ties the two together: a row that expects no request must leave the server with a count
        // of 0.
        QCOMPARE(m_server->requestCount() > 0, requested);
        if (!requested)
            QVERIFY2(!QFile::exists(t->filePath()), "an address that is not fetched writes nothing");
    }

    void withoutTheFlagAFavouriteOnlyJoinsThePlaylist()
    {
        setFlag(false);
        m_server->route(u"/A.mp3"_s, Reply::text("audio"));
        const CMusicPtr a = track(u"A"_s);
        downloader().downloadMusic(a);
        // The state follows the playlist, not the disk: the track counts as downloaded although no
        // file exists.
        QCOMPARE(state(a), ZRMusicDownloadingStateDownloaded);
        // No posts for queueing or starting, just the playlist's post and the downloader's own.
        QCOMPARE(m_posts, QStringList({P, U}));
        QCOMPARE(activity(), 0);
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(!QFile::exists(a->filePath()));
        QCOMPARE(downloader().getTotalSizeOfMusicsInMB(), 0.0f);

        downloader().cancelDownloadingOrRemoveMusic(a);
        QCOMPARE(state(a), ZRMusicDownloadingStateNone);
        QCOMPARE(m_posts, QStringList({P, U, P, U}));
    }

    void askingAgainChangesNothing()
    {
        m_server->route(u"/A.mp3"_s, stalled());
        const CMusicPtr a = track(u"A"_s), b = track(u"B"_s), c = track(u"C"_s);
        downloader().downloadMusic(a);
        downloader().downloadMusic(b);
        // Gives the three tracks three different states: A is running, B is waiting and C is
        // already a favourite.
        addFavourite(c);
        QVERIFY(m_server->waitForRequests(1));
        m_posts.clear();

        for (const CMusicPtr &music : {a, b, c})
            downloader().downloadMusic(sameTrack(music));
        // No post at all, so views are not refreshed for a request that changes nothing.
        QCOMPARE(m_posts, QStringList());
        QCOMPARE(state(a), ZRMusicDownloadingStateDownloading);
        QCOMPARE(state(b), ZRMusicDownloadingStateWaiting);
        QCOMPARE(state(c), ZRMusicDownloadingStateDownloaded);
        QCOMPARE(m_server->requestCount(), 1);

        addFavourite(b); // queued and a favourite: the playlist wins
        QCOMPARE(state(b), ZRMusicDownloadingStateDownloaded);
        QCOMPARE(state(track(u"D"_s)), ZRMusicDownloadingStateNone);
        QCOMPARE(state(nullptr), ZRMusicDownloadingStateNone);
    }

    void cancellingAWaitingTrack()
    {
        m_server->route(u"/A.mp3"_s, stalled());
        m_server->route(u"/C.mp3"_s, Reply::text("c"));
        const CMusicPtr a = track(u"A"_s), b = track(u"B"_s), c = track(u"C"_s);
        for (const CMusicPtr &music : {a, b, c})
            downloader().downloadMusic(music);
        QVERIFY(m_server->waitForRequests(1));
        m_posts.clear();

        downloader().cancelDownloadingOrRemoveMusic(sameTrack(b));
        // A single post, made at once: B never started, so no failure follows later.
        QCOMPARE(m_posts, QStringList({U}));
        QCOMPARE(state(b), ZRMusicDownloadingStateNone);
        QCOMPARE(state(a), ZRMusicDownloadingStateDownloading);
        QCOMPARE(state(c), ZRMusicDownloadingStateWaiting);

        downloader().cancelDownloadingOrRemoveMusic(a);
        QTRY_COMPARE(state(c), ZRMusicDownloadingStateDownloaded);
        // Cancelling A frees the slot, and C takes it without B ever being requested.
        QCOMPARE(requestedPaths(), QStringList({u"/A.mp3"_s, u"/C.mp3"_s}));
    }

    void removingAFavouriteDeletesItsFile()
    {
        m_server->route(u"/A.mp3"_s, Reply::text("audio"));
        const CMusicPtr a = track(u"A"_s);
        downloader().downloadMusic(a);
        QTRY_COMPARE(state(a), ZRMusicDownloadingStateDownloaded);
        QCOMPARE(contents(a->filePath()), QByteArray("audio"));
        m_posts.clear();

        downloader().cancelDownloadingOrRemoveMusic(sameTrack(a));
        QCOMPARE(state(a), ZRMusicDownloadingStateNone);
        QVERIFY(!QFile::exists(a->filePath()));
        // The playlist posts its change first, then the downloader reports its own.
        QCOMPARE(m_posts, QStringList({P, U}));
        downloader().cancelDownloadingOrRemoveMusic(a); // no longer anything: nothing happens
        QCOMPARE(m_posts, QStringList({P, U}));
    }

    void cancelAllCurrentDownloadings()
    {
        m_server->route(u"/A.mp3"_s, stalled());
        const CMusicPtr a = track(u"A"_s), b = track(u"B"_s), c = track(u"C"_s);
        for (const CMusicPtr &music : {a, b, c})
            downloader().downloadMusic(music);
        QTRY_COMPARE(QFileInfo(a->filePath()).size(), qint64(100000));
        m_posts.clear();

        downloader().cancelAllCurrentDownloadings();
        // The waiting tracks are removed inside the call, with one post each. A's post comes later
        // from its failure handler, as with a single cancel.
        QCOMPARE(m_posts, QStringList({U, U})); // B and C removed
        QVERIFY(!QFile::exists(a->filePath()));
        QTRY_COMPARE(activity(), 0);
        QTest::qWait(50);
        QCOMPARE(m_posts, QStringList({U, U, U})); // and A's failure
        for (const CMusicPtr &music : {a, b, c})
            QCOMPARE(state(music), ZRMusicDownloadingStateNone);
        // Neither B nor C was started when A ended, so the queue was already empty by then.
        QCOMPARE(requestedPaths(), QStringList({u"/A.mp3"_s}));
    }

    void storageCap_data()
    {
        QTest::addColumn<qint64>("secondFileBytes");
        QTest::addColumn<bool>("askForAFavourite");
        QTest::addColumn<bool>("refused");
        // Two files of 4,000,000,000 bytes and the second one's size.
        QTest::newRow("exactly 8000.0 MB accepts") << qint64(4000000000) << false << false;
        QTest::newRow("8000.1 MB shows the alert") << qint64(4000100000) << false << true;
        QTest::newRow("8000.1 MB, even for a favourite") << qint64(4000100000) << true << true;
        // 8,295,067,296 bytes. A size cut to 32 bits would lose 4,294,967,296 of them and come out
        // as 4000.1 MB, under the cap.
        QTest::newRow("a file over 4 GiB counts whole") << qint64(4000100000 + 4294967296) << false << true;
    }

    void storageCap()
    {
        QFETCH(qint64, secondFileBytes);
        QFETCH(bool, askForAFavourite);
        QFETCH(bool, refused);
        // An accepted track then joins the playlist at once, so the result can be checked without
        // a server reply.
        setFlag(false);
        const CMusicPtr f1 = track(u"F1"_s), f2 = track(u"F2"_s), n = track(u"N"_s);
        addFavourite(f1);
        addFavourite(f2);
        qint64 firstFileBytes = 4000000000;
        // With the first file at its usual size, a 32-bit error would still add up to 8000.1 MB
        // and be refused, hiding the mistake.
        if (secondFileBytes > 4294967296LL)
            firstFileBytes = 0; // the large one alone
        QVERIFY(writeSparseFile(f1->filePath(), firstFileBytes));
        QVERIFY(writeSparseFile(f2->filePath(), secondFileBytes));
        m_posts.clear();

        // Space is checked before the downloader looks whether it already has the track, so asking
        // for F1 again brings up the alert too.
        const CMusicPtr asked = askForAFavourite ? f1 : n;
        downloader().downloadMusic(asked);
        if (refused) {
            QCOMPARE(m_alerts, QStringList({u"Не осталось доступного пространства"_s}));
            QCOMPARE(m_posts, QStringList());
            QCOMPARE(state(n), ZRMusicDownloadingStateNone);
            QCOMPARE(state(f1), ZRMusicDownloadingStateDownloaded);
        } else {
            QCOMPARE(m_alerts, QStringList());
            QCOMPARE(state(n), ZRMusicDownloadingStateDownloaded);
        }
    }

    void totalSizeCountsFavouriteFilesOnly()
    {
        const CMusicPtr f1 = track(u"F1"_s), f2 = track(u"F2"_s), f3 = track(u"F3"_s);
        for (const CMusicPtr &music : {f1, f2, f3})
            addFavourite(music);
        QVERIFY(writeFile(f1->filePath(), QByteArray(1500000, 'x')));
        QVERIFY(writeFile(f2->filePath(), QByteArray(2500000, 'y')));
        // F3 has no file; an orphan and a file in a subfolder do not count.
        QVERIFY(writeFile(documentsDirectory() + u"/999.mp3"_s, QByteArray(1000000, 'z')));
        QVERIFY(writeFile(documentsDirectory() + u"/sub/F1.mp3"_s, QByteArray(1000000, 'z')));
        // 1,500,000 plus 2,500,000 bytes is 4.0 MB. Counting 1,048,576 bytes to a megabyte would
        // give about 3.8.
        QCOMPARE(downloader().getTotalSizeOfMusicsInMB(), 4.0f);
    }

    void launchSweep()
    {
        ManagedObjectContext *context = ManagedObjectContext::defaultContext();
        for (const QString &mID : {u"123"_s, u"a.b"_s})
            addFavourite(track(mID));
        // Stored, though in no playlist.
        ZRMusic::musicWithCMusic(*track(u"321"_s), context);
        ZRMusic::musicWithCMusic(*track(u"x y"_s), context);
        // Saved first, so the sweep can find these tracks in the store.
        QVERIFY(context->save());

        const QString documents = documentsDirectory();
        const QString outside = applicationDataDirectory() + u"/outside"_s;
        // This folder lies beside the documents, so init() does not clear it and an aborted run
        // may have left it behind.
        QDir(outside).removeRecursively();
        QVERIFY(writeFile(outside + u"/111.mp3"_s, "not ours"));
        QVERIFY(writeFile(outside + u"/victim.mp3"_s, "not ours either"));
        QVERIFY(writeFile(applicationDataDirectory() + u"/456.mp3"_s, "beside the documents"));

        // "a_b.mp3" is the file of track "a.b", with the dot replaced. "321.mp3" is kept because
        // its track is stored, though in no playlist. "789.MP3" belongs to no track but has an
        // upper-case extension, and folders stay even when named like a track.
        const QStringList kept = {u"123.mp3"_s,  u"789.MP3"_s,    u"a_b.mp3"_s,   u"321.mp3"_s,   u".mp3"_s,
                                  u"notes.txt"_s, u"folder.mp3"_s, u"sub"_s,       u"sub/deeper"_s};
        // A known mID protects a file at the top level only, so "sub/123.mp3" goes. So does
        // "a.b.mp3", which is not the name the track's file has. ".mp3" is kept at the top but
        // deleted in a subfolder.
        const QStringList deleted = {u"456.mp3"_s, u"sub/123.mp3"_s, u"sub/deeper/456.mp3"_s, u"x y.mp3"_s,
                                     u"a.b.mp3"_s, u"folder.mp3/654.mp3"_s, u"sub/.mp3"_s};
        for (const QString &file : kept + deleted) {
            // These entries are folders; writing the files inside them creates them.
            if (!file.endsWith(u"sub"_s) && !file.endsWith(u"deeper"_s) && file != u"folder.mp3"_s)
                QVERIFY(writeFile(documents + u'/' + file));
        }
        QVERIFY(QDir().mkpath(documents + u"/folder.mp3"_s));
        // One link to a folder and two named like unknown tracks. The sweep must neither delete
        // the links nor follow them to the files outside.
        QVERIFY(QFile::link(outside, documents + u"/linkdir"_s));
        QVERIFY(QFile::link(outside + u"/victim.mp3"_s, documents + u"/777.mp3"_s));
        QVERIFY(QFile::link(outside + u"/111.mp3"_s, documents + u"/sub/222.mp3"_s));

        downloader().deleteAllUnnecessaryMucics();

        // The links are expected to survive along with the kept files; sorted to match tree().
        QStringList expected = kept + QStringList{u"linkdir"_s, u"777.mp3"_s, u"sub/222.mp3"_s};
        expected.sort();
        QCOMPARE(tree(documents), expected);
        QCOMPARE(contents(outside + u"/111.mp3"_s), QByteArray("not ours"));
        QCOMPARE(contents(outside + u"/victim.mp3"_s), QByteArray("not ours either"));
        QCOMPARE(contents(applicationDataDirectory() + u"/456.mp3"_s), QByteArray("beside the documents"));
        QDir(outside).removeRecursively();
        QFile::remove(applicationDataDirectory() + u"/456.mp3"_s);
    }

    void noSweepWithoutAnOpenStore_data()
    {
        QTest::addColumn<bool>("anyContext");
        QTest::newRow("store not a database") << true;
        QTest::newRow("no library context") << false;
    }

    void noSweepWithoutAnOpenStore()
    {
        QFETCH(bool, anyContext);
        const QString broken = m_root->folderPath() + u"/broken.sqlite"_s;
        // Not a database, so the context set up on it cannot open its store.
        QVERIFY(writeFile(broken, "this is not an SQLite database, not even close to one"));
        if (anyContext)
            QVERIFY(!ManagedObjectContext::setupDefaultStack(libraryDataModel(), broken)->isOpen());
        else
            ManagedObjectContext::cleanUpDefaultStack();
        QVERIFY(writeFile(documentsDirectory() + u"/456.mp3"_s));
        downloader().deleteAllUnnecessaryMucics();
        // launchSweep() shows that this same file is deleted when the store is open. Without a
        // store no track is known and every file would look unnecessary, so the sweep must leave
        // them alone.
        QVERIFY(QFile::exists(documentsDirectory() + u"/456.mp3"_s));
    }
};

ZARNIK_TEST_MAIN(ZRDownloaderTest)
#include "tst_zrdownloader.moc"
