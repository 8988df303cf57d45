#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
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

// A writer process is killed with SIGKILL at random moments, again and again, on one store; every
// favourite whose addMusic had returned must be there afterwards, in a store that checks intact.
// ZARNIK_DURABILITY_ROUNDS sets the number of rounds, ZARNIK_DURABILITY_SEED replays a run.
class TestStoreDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acknowledgedFavouritesSurviveSigkill();
};

void TestStoreDurability::acknowledgedFavouritesSurviveSigkill()
{
    const int rounds = envInt("ZARNIK_DURABILITY_ROUNDS", 60);
    const quint32 seed = quint32(envInt("ZARNIK_DURABILITY_SEED", int(QRandomGenerator::global()->generate() & 0x7fffffff)));
    qInfo("rounds %d, seed %u", rounds, seed);
    QRandomGenerator random(seed);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zarnik.sqlite"_s);
    QSet<QString> acknowledged;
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

        // Only whole lines count: a line cut by the kill was never acknowledged.
        const QList<QByteArray> lines = output.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines.at(i).startsWith("added "))
                acknowledged.insert(QString::fromUtf8(lines.at(i).mid(6)));
        }

        if (!QFile::exists(path))
            continue; // killed before the store was even created
        QCOMPARE(integrityCheck(path), u"ok"_s);
        ManagedObjectContext context(libraryDataModel(), path);
        QVERIFY(context.isOpen());
        const auto downloads = context.findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
        if (acknowledged.isEmpty())
            continue;
        QVERIFY(downloads);
        for (const QString &mID : std::as_const(acknowledged)) {
            CMusic music;
            music.setMID(mID);
            QVERIFY2(downloads->containsMusic(music), qPrintable(u"lost favourite "_s + mID + u" after round "_s
                                                                  + QString::number(round)));
        }
    }
    qInfo("%lld favourites acknowledged over %d rounds, %d killed before the store was ready",
          qlonglong(acknowledged.size()), rounds, killedBeforeReady);
    QVERIFY(!acknowledged.isEmpty());
}

ZARNIK_TEST_MAIN(TestStoreDurability)
#include "tst_storedurability.moc"
