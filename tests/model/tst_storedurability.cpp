#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

QString integrityCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            result += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

// A writer process that adds and removes favourites is killed with SIGKILL at random moments, again
// and again, on one store; afterwards every acknowledged change must be there (added ones present,
// removed ones absent), in a store that checks intact.
// ZARNIK_DURABILITY_ROUNDS sets the number of rounds, ZARNIK_DURABILITY_SEED replays a run.
class TestStoreDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acknowledgedChangesSurviveSigkill();
};

void TestStoreDurability::acknowledgedChangesSurviveSigkill()
{
    const int rounds = envInt("ZARNIK_DURABILITY_ROUNDS", 60);
    const quint32 seed = quint32(envInt("ZARNIK_DURABILITY_SEED", int(QRandomGenerator::global()->generate() & 0x7fffffff)));
    qInfo("rounds %d, seed %u", rounds, seed);
    QRandomGenerator random(seed);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    QHash<QString, bool> expected; // mID -> present
    int acknowledgedChanges = 0;
    int acknowledgedRemovals = 0;
    int killedBeforeReady = 0;

    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(ZARNIK_DURABILITY_WRITER), {path, u"r%1"_s.arg(round)});
        QVERIFY(writer.waitForStarted());

        // Most rounds kill in the middle of the writes; some already while the store opens.
        const bool early = random.bounded(5) == 0;
        QByteArray output;
        if (!early) {
            QElapsedTimer waited;
            waited.start();
            while (!output.contains("ready\n") && writer.state() == QProcess::Running && waited.elapsed() < 10000) {
                writer.waitForReadyRead(100);
                output += writer.readAllStandardOutput();
            }
        }
        QThread::usleep(random.bounded(early ? 3000u : 30000u));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        output += writer.readAllStandardOutput();
        QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
                 qPrintable(u"writer stopped by itself: "_s + QString::fromLocal8Bit(writer.readAllStandardError())));
        if (!output.contains("ready\n"))
            ++killedBeforeReady;

        // Only whole lines count: a line cut by the kill was never acknowledged. A change announced
        // but not acknowledged was in flight: either outcome is right, and the store's answer
        // becomes what later rounds must keep.
        QString inFlight;
        const QList<QByteArray> lines = output.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const int space = int(line.indexOf(' '));
            if (space < 0)
                continue;
            const QByteArray verb = line.left(space);
            const QString mID = QString::fromUtf8(line.mid(space + 1));
            if (verb == "add" || verb == "remove") {
                inFlight = mID;
            } else if (verb == "added" || verb == "removed") {
                QCOMPARE(mID, inFlight);
                expected.insert(mID, verb == "added");
                inFlight.clear();
                ++acknowledgedChanges;
                if (verb == "removed")
                    ++acknowledgedRemovals;
            }
        }

        if (!QFile::exists(path))
            continue; // killed before the store was even created
        QCOMPARE(integrityCheck(path), u"ok"_s);
        ManagedObjectContext context(libraryDataModel(), path);
        QVERIFY(context.isOpen());
        const auto downloads = context.findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
        if (!downloads) {
            QVERIFY2(expected.isEmpty() && inFlight.isEmpty(), "the playlist is gone");
            continue;
        }
        if (!inFlight.isEmpty()) {
            CMusic music;
            music.setMID(inFlight);
            expected.insert(inFlight, downloads->containsMusic(music));
        }
        qsizetype present = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            CMusic music;
            music.setMID(it.key());
            present += it.value() ? 1 : 0;
            QVERIFY2(downloads->containsMusic(music) == it.value(),
                     qPrintable((it.value() ? u"lost favourite "_s : u"removed favourite came back: "_s) + it.key()
                                + u" after round "_s + QString::number(round)));
        }
        // Nothing else is there either: the playlist is the only one, so every track is a member.
        QCOMPARE(qsizetype(context.countOfEntities<ZRMusic>()), present);
    }
    qInfo("%d changes acknowledged (%d removals) over %d rounds, %d killed before the store was ready",
          acknowledgedChanges, acknowledgedRemovals, rounds, killedBeforeReady);
    QVERIFY(acknowledgedRemovals > 0);
    QVERIFY(acknowledgedChanges > acknowledgedRemovals);
}

ZARNIK_TEST_MAIN(TestStoreDurability)
#include "tst_storedurability.moc"
