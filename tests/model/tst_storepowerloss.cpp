#include "Clock.h"
#include "NotificationCenter.h"
#include "SharedInstance.h"
#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// A VFS over SQLite's own unix VFS that models a disk with a volatile cache: a file's durable
// content is what it held at its last successful xSync. Every xWrite, xTruncate and xSync of a
// named file counts as one call; at the chosen call the power fails: that call and every later one
// fails, and restoreDurableImages() puts on disk only what had been synced. The real fsync is
// skipped, since durability is what this model decides.
struct PowerLossVfs {
    sqlite3_vfs *real = nullptr;
    sqlite3_vfs vfs {};
    std::map<std::string, std::unique_ptr<QByteArray>> durable; // null: the file does not exist
    qint64 calls = 0;
    qint64 crashAt = 0; // 0: never
    bool crashed = false;

    void reset(qint64 crashPoint)
    {
        durable.clear();
        calls = 0;
        crashAt = crashPoint;
        crashed = false;
    }
    bool allow()
    {
        if (crashed)
            return false;
        if (++calls == crashAt) {
            crashed = true;
            return false;
        }
        return true;
    }
    void remember(const char *path)
    {
        if (durable.count(path))
            return;
        QFile file(QFile::decodeName(path));
        durable[path] = file.open(QIODevice::ReadOnly) ? std::make_unique<QByteArray>(file.readAll()) : nullptr;
    }
    void restoreDurableImages()
    {
        for (const auto &[path, content] : durable) {
            const QString name = QFile::decodeName(path.c_str());
            if (!content) {
                QFile::remove(name);
                continue;
            }
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*content) != content->size())
                qFatal("could not restore %s", path.c_str());
        }
    }
};

PowerLossVfs g_powerLoss;

struct alignas(8) ShimFile {
    sqlite3_file base;
    char path[1024];
    bool tracked;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

ShimFile *shim(sqlite3_file *file) { return reinterpret_cast<ShimFile *>(file); }

int shimClose(sqlite3_file *file)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int shimRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}
int shimWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file *real = shim(file)->real();
    if (shim(file)->tracked && !g_powerLoss.allow())
        return SQLITE_IOERR_WRITE;
    return real->pMethods->xWrite(real, buffer, amount, offset);
}
int shimTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    sqlite3_file *real = shim(file)->real();
    if (shim(file)->tracked && !g_powerLoss.allow())
        return SQLITE_IOERR_TRUNCATE;
    return real->pMethods->xTruncate(real, size);
}
int shimSync(sqlite3_file *file, int)
{
    ShimFile *self = shim(file);
    if (!self->tracked)
        return SQLITE_OK;
    if (!g_powerLoss.allow())
        return SQLITE_IOERR_FSYNC;
    sqlite3_file *real = self->real();
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
        return SQLITE_IOERR_FSYNC;
    auto image = std::make_unique<QByteArray>(qsizetype(size), '\0');
    if (size > 0 && real->pMethods->xRead(real, image->data(), int(size), 0) != SQLITE_OK)
        return SQLITE_IOERR_FSYNC;
    g_powerLoss.durable[self->path] = std::move(image);
    return SQLITE_OK;
}
int shimFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xFileSize(real, size);
}
int shimLock(sqlite3_file *file, int level)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xLock(real, level);
}
int shimUnlock(sqlite3_file *file, int level)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xUnlock(real, level);
}
int shimCheckReservedLock(sqlite3_file *file, int *out)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xCheckReservedLock(real, out);
}
int shimFileControl(sqlite3_file *file, int op, void *arg)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xFileControl(real, op, arg);
}
int shimSectorSize(sqlite3_file *file)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xSectorSize(real);
}
int shimDeviceCharacteristics(sqlite3_file *file)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xDeviceCharacteristics(real);
}
int shimShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xShmMap(real, page, size, extend, out);
}
int shimShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void shimShmBarrier(sqlite3_file *file)
{
    sqlite3_file *real = shim(file)->real();
    real->pMethods->xShmBarrier(real);
}
int shimShmUnmap(sqlite3_file *file, int deleteFlag)
{
    sqlite3_file *real = shim(file)->real();
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// Version 2: no memory-mapped reads, so every read goes through xRead.
const sqlite3_io_methods kShimMethods = {
    2, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap,
    shimShmLock, shimShmBarrier, shimShmUnmap, nullptr, nullptr,
};

int shimOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    ShimFile *self = shim(file);
    self->tracked = name != nullptr && std::strlen(name) < sizeof(self->path);
    self->path[0] = '\0';
    if (self->tracked) {
        std::strcpy(self->path, name);
        g_powerLoss.remember(name);
    }
    sqlite3_file *real = self->real();
    real->pMethods = nullptr;
    const int rc = g_powerLoss.real->xOpen(g_powerLoss.real, name, real, flags, outFlags);
    file->pMethods = real->pMethods ? &kShimMethods : nullptr;
    return rc;
}
int shimDelete(sqlite3_vfs *, const char *name, int syncDirectory)
{
    if (g_powerLoss.crashed)
        return SQLITE_IOERR_DELETE;
    g_powerLoss.remember(name);
    const int rc = g_powerLoss.real->xDelete(g_powerLoss.real, name, syncDirectory);
    if (rc == SQLITE_OK)
        g_powerLoss.durable[name] = nullptr;
    return rc;
}
int shimAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_powerLoss.real->xAccess(g_powerLoss.real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_powerLoss.real->xFullPathname(g_powerLoss.real, name, size, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *name) { return g_powerLoss.real->xDlOpen(g_powerLoss.real, name); }
void shimDlError(sqlite3_vfs *, int size, char *out) { g_powerLoss.real->xDlError(g_powerLoss.real, size, out); }
void (*shimDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_powerLoss.real->xDlSym(g_powerLoss.real, handle, symbol);
}
void shimDlClose(sqlite3_vfs *, void *handle) { g_powerLoss.real->xDlClose(g_powerLoss.real, handle); }
int shimRandomness(sqlite3_vfs *, int size, char *out) { return g_powerLoss.real->xRandomness(g_powerLoss.real, size, out); }
int shimSleep(sqlite3_vfs *, int micros) { return g_powerLoss.real->xSleep(g_powerLoss.real, micros); }
int shimCurrentTime(sqlite3_vfs *, double *out) { return g_powerLoss.real->xCurrentTime(g_powerLoss.real, out); }
int shimGetLastError(sqlite3_vfs *, int size, char *out) { return g_powerLoss.real->xGetLastError(g_powerLoss.real, size, out); }
int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_powerLoss.real->xCurrentTimeInt64(g_powerLoss.real, out);
}

void installPowerLossVfs()
{
    if (g_powerLoss.real)
        return;
    g_powerLoss.real = sqlite3_vfs_find("unix");
    QVERIFY(g_powerLoss.real);
    sqlite3_vfs &vfs = g_powerLoss.vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(ShimFile)) + g_powerLoss.real->szOsFile;
    vfs.mxPathname = g_powerLoss.real->mxPathname;
    vfs.zName = "zarnik-powerloss";
    vfs.xOpen = shimOpen;
    vfs.xDelete = shimDelete;
    vfs.xAccess = shimAccess;
    vfs.xFullPathname = shimFullPathname;
    vfs.xDlOpen = shimDlOpen;
    vfs.xDlError = shimDlError;
    vfs.xDlSym = shimDlSym;
    vfs.xDlClose = shimDlClose;
    vfs.xRandomness = shimRandomness;
    vfs.xSleep = shimSleep;
    vfs.xCurrentTime = shimCurrentTime;
    vfs.xGetLastError = shimGetLastError;
    vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    QCOMPARE(sqlite3_vfs_register(&vfs, 0), SQLITE_OK);
}

// The product opens its store with the default VFS; the shim is made the default while a
// workload runs, and the real one again for every check.
void useShimAsDefault(bool shimmed)
{
    sqlite3_vfs_register(shimmed ? &g_powerLoss.vfs : g_powerLoss.real, 1);
}

// Every row of every table and the schema, through the real VFS: equal dumps are equal stores.
// "" for a store that does not exist or has no tables.
QString dumpStore(const QString &path, QString *integrity)
{
    if (integrity)
        *integrity = u"ok"_s;
    if (!QFile::exists(path))
        return {};
    sqlite3 *db = nullptr;
    QString dump;
    auto fail = [&](const char *what) {
        const QString message = QString::fromUtf8(what) + u": "_s + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return u"<"_s + message + u'>';
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK)
        return fail("open");
    auto rows = [&](const QByteArray &sql, QStringList *out) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            return false;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList values;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const int type = sqlite3_column_type(statement, column);
                values << QString::number(type) + u':'
                                  + (type == SQLITE_BLOB ? QString::fromLatin1(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                                                                          sqlite3_column_bytes(statement, column)).toHex())
                                                         : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
            }
            out->append(values.join(u'|'));
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    };
    if (integrity) {
        QStringList result;
        if (!rows("PRAGMA integrity_check", &result))
            return fail("integrity_check");
        for (QString &line : result)
            line = line.mid(2); // drop the type tag
        *integrity = result.join(u'\n');
    }
    QStringList tables;
    if (!rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", &tables))
        return fail("schema");
    QStringList schema;
    if (!rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name", &schema))
        return fail("schema");
    dump = schema.join(u'\n');
    for (QString table : std::as_const(tables)) {
        table = table.mid(2); // drop the type tag
        QStringList content;
        if (!rows("SELECT * FROM \"" + table.toUtf8() + '"', &content))
            return fail("rows");
        std::sort(content.begin(), content.end());
        dump += u"\n# "_s + table + u'\n' + content.join(u'\n');
    }
    sqlite3_close(db);
    return dump;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// One run of the workload: the store is created, the playlist made, then favourites are added and
// removed, one durable save each, with the store closed and opened again half-way (so the WAL is
// checkpointed into the database). States: 0 nothing, 1 the schema, 2 the playlist, then one per
// change. `reached` is the last state acknowledged; `inFlight` says whether the next one was being
// written when the power failed.
struct Outcome {
    int reached = 0;
    bool inFlight = false;
    bool playlistLost = false;     // gone after a clean reopen
    QList<QSet<QString>> members;  // per state: the favourites
    QStringList dumps;             // per state, when asked for
};

constexpr int kChanges = 24;

Outcome runWorkload(const QString &path, quint32 seed, bool takeDumps)
{
    Outcome outcome;
    QRandomGenerator random(seed);
    QSet<QString> members;
    auto reach = [&] {
        ++outcome.reached;
        outcome.inFlight = false;
        outcome.members.append(members);
        if (takeDumps)
            outcome.dumps.append(dumpStore(path, nullptr));
    };
    outcome.members.append(members);
    if (takeDumps)
        outcome.dumps.append(dumpStore(path, nullptr));

    auto context = std::make_unique<ManagedObjectContext>(libraryDataModel(), path);
    outcome.inFlight = true;
    if (!context->isOpen())
        return outcome;
    reach();

    outcome.inFlight = true;
    auto downloads = ZRPlaylist::insertInManagedObjectContext(context.get());
    downloads->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
    downloads->setTitle(u"Загрузки"_s);
    if (!context->save())
        return outcome;
    reach();

    QStringList present;
    for (int change = 0; change < kChanges; ++change) {
        if (change == kChanges / 2) {
            downloads.reset();
            context.reset();
            if (g_powerLoss.crashed)
                return outcome;
            context = std::make_unique<ManagedObjectContext>(libraryDataModel(), path);
            if (!context->isOpen())
                return outcome;
            downloads = context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
            if (!downloads) {
                outcome.playlistLost = true;
                return outcome;
            }
        }
        CMusic music;
        outcome.inFlight = true;
        if (!present.isEmpty() && random.bounded(3) == 0) {
            const QString mID = present.takeAt(random.bounded(int(present.size())));
            music.setMID(mID);
            downloads->deleteMusic(music);
            members.remove(mID);
        } else {
            const QString mID = u"pl-"_s + QString::number(change);
            music.setMID(mID);
            music.setTitle(u"Трек "_s + QString::number(change));
            music.setArtist(u"Артист"_s);
            music.setUrlString(u"https://cs.example/%1.mp3"_s.arg(change));
            music.setDuration(200 + change);
            downloads->addMusic(music);
            present.append(mID);
            members.insert(mID);
        }
        if (context->hasChanges())
            return outcome; // the save failed: the power is off
        reach();
        if (g_powerLoss.crashed)
            return outcome;
    }
    return outcome;
}

} // namespace

// Simulated power loss: the workload runs over a VFS that forgets every write not followed by a
// sync of its file, cut off at each of its write and sync calls in turn. Each time the store must
// open through the real VFS, check intact, and hold exactly the state before or after the change
// that was in flight: every acknowledged change there, nothing half-written. The number of crash
// points comes from ZARNIK_POWERLOSS_POINTS (200 here), ZARNIK_POWERLOSS_SEED replays a run.
class TestStorePowerLoss : public QObject
{
    Q_OBJECT

    Installed<NotificationCenter> m_notifications; // the playlist announces its changes

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void storeHoldsOneSideOfTheChangeInFlight();
};

void TestStorePowerLoss::initTestCase()
{
    installPowerLossVfs();
    Clock::setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)); // the same rows every run
}

void TestStorePowerLoss::cleanup()
{
    useShimAsDefault(false);
}

void TestStorePowerLoss::storeHoldsOneSideOfTheChangeInFlight()
{
    const int points = envInt("ZARNIK_POWERLOSS_POINTS", 200);
    quint32 seed = quint32(envInt("ZARNIK_POWERLOSS_SEED", int(QRandomGenerator::global()->generate() & 0x7fffffff)));
    qInfo("crash points %d, first seed %u", points, seed);

    int covered = 0;
    int inFlightAfter = 0; // power lost while a change was being written, and it was kept
    int inFlightBefore = 0;
    int workloads = 0;
    while (covered < points) {
        QTemporaryDir referenceDir;
        const QString referencePath = referenceDir.filePath(u"Zarnik.sqlite"_s);
        g_powerLoss.reset(0);
        useShimAsDefault(true);
        const Outcome reference = runWorkload(referencePath, seed, true);
        useShimAsDefault(false);
        QVERIFY(!reference.playlistLost);
        const qint64 calls = g_powerLoss.calls;
        QCOMPARE(reference.reached, kChanges + 2);
        QVERIFY(calls > kChanges);
        ++workloads;

        for (qint64 crashAt = 1; crashAt <= calls && covered < points; ++crashAt, ++covered) {
            const QString where = u"seed %1, crash at call %2 of %3"_s.arg(seed).arg(crashAt).arg(calls);
            QTemporaryDir dir;
            const QString path = dir.filePath(u"Zarnik.sqlite"_s);
            g_powerLoss.reset(crashAt);
            useShimAsDefault(true);
            // The product logs every failed write; after the power is off those are expected.
            QLoggingCategory::setFilterRules(u"zarnik.store.warning=false"_s);
            const Outcome outcome = runWorkload(path, seed, false);
            QLoggingCategory::setFilterRules({});
            useShimAsDefault(false);
            QVERIFY2(!outcome.playlistLost, qPrintable(where + u": the playlist is gone after reopening"_s));
            QVERIFY2(g_powerLoss.crashed, qPrintable(where + u": the workload did not reach the crash point"_s));
            g_powerLoss.restoreDurableImages();
            QFile::remove(path + u"-shm"_s); // shared memory does not survive a power loss

            QString integrity;
            const QString dump = dumpStore(path, &integrity);
            QVERIFY2(integrity == u"ok"_s, qPrintable(where + u": "_s + integrity));
            const int before = outcome.reached;
            const bool isBefore = dump == reference.dumps.at(before);
            const bool isAfter = outcome.inFlight && before + 1 < reference.dumps.size()
                                 && dump == reference.dumps.at(before + 1);
            QVERIFY2(isBefore || isAfter,
                     qPrintable(where + u": the store holds neither state %1 nor the one after; it holds\n"_s.arg(before)
                                + dump + u"\nexpected\n"_s + reference.dumps.at(before)));
            if (outcome.inFlight)
                ++(isAfter ? inFlightAfter : inFlightBefore);
            const QSet<QString> &expected = reference.members.at(isAfter ? before + 1 : before);

            // The product opens it and goes on working with it.
            ManagedObjectContext context(libraryDataModel(), path);
            QVERIFY2(context.isOpen(), qPrintable(where));
            auto downloads = context.findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
            QCOMPARE(bool(downloads), (isAfter ? before + 1 : before) >= 2);
            QCOMPARE(context.countOfEntities<ZRMusic>(), int(expected.size()));
            if (!downloads) {
                downloads = ZRPlaylist::insertInManagedObjectContext(&context);
                downloads->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
            }
            for (const QString &mID : expected) {
                CMusic music;
                music.setMID(mID);
                QVERIFY2(downloads->containsMusic(music), qPrintable(where + u": lost "_s + mID));
            }
            CMusic next;
            next.setMID(u"after-the-loss"_s);
            downloads->addMusic(next);
            QVERIFY2(!context.hasChanges(), qPrintable(where + u": the store takes no more saves"_s));
        }
        ++seed;
    }
    qInfo("%d crash points over %d workloads; a change in flight was kept %d times and dropped %d times",
          covered, workloads, inFlightAfter, inFlightBefore);
    QCOMPARE(covered, points);
    QVERIFY(inFlightAfter + inFlightBefore > 0);
}

ZARNIK_TEST_MAIN(TestStorePowerLoss)
#include "tst_storepowerloss.moc"
