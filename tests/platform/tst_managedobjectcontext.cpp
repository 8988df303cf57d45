/*
 * Exercises ManagedObjectContext, which keeps objects in memory and writes them to an SQLite file
 * on save(). A typical test fills a context, saves, lets it go out of scope and opens another on
 * the same path, so that values must come from the file and not from live objects. RawDatabase
 * looks at the same file through its own connection, both to count rows and to provoke failures
 * with a trigger or a lock. init() and cleanup() give each test and data row its own directory and
 * take down the default stack.
 */
#include "DocumentsDirectory.h"
#include "ManagedObjectContext.h"
#include "SharedInstance.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Adds nothing of its own; the model's factory below creates it, as it does Shelf.
class Track : public ManagedObject
{
};
class Shelf : public ManagedObject
{
};

// A small model with every attribute type and one many-to-many pair, like the library's.
std::shared_ptr<const ManagedObjectModel> fixtureModel()
{
    // Each entity comes with a factory for its objects, its attributes and its relationships. The
    // two relationships name each other as inverse, and one link table, Z_Shelf_tracks, holds the
    // pairs for both. A new model is built on each call, so a reopened context shares no model
    // object with the one before.
    return std::make_shared<const ManagedObjectModel>(QList<EntityDescription>{
        EntityDescription(u"Track"_s, [] { return std::make_shared<Track>(); },
                          {{u"key"_s, AttributeType::String, true},
                           {u"title"_s, AttributeType::String},
                           {u"rank"_s, AttributeType::Integer16},
                           {u"size"_s, AttributeType::Integer64},
                           {u"flag"_s, AttributeType::Boolean},
                           {u"when"_s, AttributeType::Date},
                           {u"data"_s, AttributeType::Binary},
                           {u"extra"_s, AttributeType::Transformable}},
                          {{u"shelves"_s, u"Shelf"_s, u"tracks"_s}}),
        EntityDescription(u"Shelf"_s, [] { return std::make_shared<Shelf>(); }, {{u"name"_s, AttributeType::String}},
                          {{u"tracks"_s, u"Track"_s, u"shelves"_s}}),
    });
}

// A connection of the test's own, to look at the file apart from the layer.
class RawDatabase
{
public:
    explicit RawDatabase(const QString &path)
    {
        // SQLite usually hands back a handle even when opening fails, so the destructor closes it
        // in either case.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    bool execute(const QString &sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Returns the first column of the first row: integers as qlonglong, other values as text.
    // NULL, no row and a failed statement all give an invalid QVariant.
    QVariant scalar(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        QVariant result;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
                result = qlonglong(sqlite3_column_int64(statement, 0));
            else if (sqlite3_column_type(statement, 0) != SQLITE_NULL)
                result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        // Must happen before the connection closes, as sqlite3_close() refuses while a statement
        // is open. On a null statement it does nothing.
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A file that cannot be opened gives empty bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order declared here, with init() and cleanup() around each test
// and each data row.
class TestManagedObjectContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void documentsDirectoryIsPrivate();
    void defaultStack();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void identityMapAndPendingChanges();
    void findAllOrderedAndCount();
    void relationshipsKeepInverse();
    void deletionClearsInverseInStore();
    void failedSaveWritesNothingAndKeepsChanges();
    void unopenableStoreIsLeftInPlace_data();
    void unopenableStoreIsLeftInPlace();
    void lockedStoreIsLeftInPlace();
    void objectsOutliveTheirContext();

private:
    // Held by pointer so that init() can replace the directory and cleanup() can delete it while
    // the test object lives on.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestManagedObjectContext::init()
{
    // The path is only a name at this point; the file appears when a test creates it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"store.sqlite"_s);
}

void TestManagedObjectContext::cleanup()
{
    // Runs after a failed test too, so a default stack left behind cannot reach the next one. Most
    // tests never set one up, and the call must cope with that.
    ManagedObjectContext::cleanUpDefaultStack();
    m_dir.reset();
}

void TestManagedObjectContext::documentsDirectoryIsPrivate()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Zarnik/Documents"_s;
    // The call comes before the look at the disk, because the directory is expected to exist once
    // its path has been asked for.
    QCOMPARE(documentsDirectory(), expected);
    const QFileInfo info(expected);
    QVERIFY(info.isDir());
    // Masks out everything but the bits of group and others; none may be set, so 0700 passes and
    // 0750 does not.
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                   | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(expected != QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TestManagedObjectContext::defaultStack()
{
    QCOMPARE(ManagedObjectContext::defaultContext(), nullptr); // no stack installed
    // Installing the stack and setting it up are separate steps: the default context stays null
    // until setupDefaultStack() has run.
    Installed<ManagedObjectStack> stack;
    QCOMPARE(ManagedObjectContext::defaultContext(), nullptr); // not set up yet
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Zarnik/Zarnik.sqlite"_s;
    QCOMPARE(ManagedObjectContext::defaultStorePath(), expected);

    ManagedObjectContext *context = ManagedObjectContext::setupDefaultStack(fixtureModel());
    QVERIFY(context);
    QCOMPARE(ManagedObjectContext::defaultContext(), context);
    QVERIFY(context->isOpen());
    QCOMPARE(context->storePath(), expected);
    // The file is there as soon as the stack is set up, before any save.
    QVERIFY(QFileInfo::exists(expected));
    ManagedObjectContext::cleanUpDefaultStack();
    QCOMPARE(ManagedObjectContext::defaultContext(), nullptr);
}

// Each row names an attribute, the value given to it and the value expected back. Where the last
// two differ, the layer converts on setting.
void TestManagedObjectContext::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    QTest::newRow("string") << u"title"_s << QVariant(u"Кино — Группа крови"_s) << QVariant(u"Кино — Группа крови"_s);
    // An empty string and a null one must stay apart: the first is stored as a value, the second
    // means no value.
    QTest::newRow("empty string is not absent") << u"title"_s << QVariant(u""_s) << QVariant(u""_s);
    QTest::newRow("null string is absent") << u"title"_s << QVariant(QString()) << QVariant();
    // The literal keeps its length of 3, so text cut off at the NUL would come back as "a".
    QTest::newRow("NUL inside") << u"title"_s << QVariant(u"a\0b"_s) << QVariant(u"a\0b"_s);
    QTest::newRow("SQL in a value") << u"title"_s << QVariant(u"x'); DROP TABLE \"Track\"; --"_s)
                                    << QVariant(u"x'); DROP TABLE \"Track\"; --"_s);
    QTest::newRow("emoji") << u"key"_s << QVariant(u"🎵/../x"_s) << QVariant(u"🎵/../x"_s);
    // Integer16 keeps the low 16 bits: 40000 - 65536 = -25536, and in the next row -40000 + 65536
    // = 25536.
    QTest::newRow("int16 wraps up") << u"rank"_s << QVariant(40000) << QVariant(qlonglong(-25536));
    QTest::newRow("int16 wraps down") << u"rank"_s << QVariant(-40000) << QVariant(qlonglong(25536));
    QTest::newRow("int16 largest") << u"rank"_s << QVariant(32767) << QVariant(qlonglong(32767));
    // 2 to the power of 40 does not fit in 32 bits, so a narrowing on the way would show.
    QTest::newRow("int64") << u"size"_s << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40);
    QTest::newRow("absent number") << u"size"_s << QVariant() << QVariant();
    QTest::newRow("bool") << u"flag"_s << QVariant(true) << QVariant(true);
    QTest::newRow("date, milliseconds kept") << u"when"_s << QVariant(when) << QVariant(when);
    // The length is given because the constructor would otherwise stop at the leading NUL.
    QTest::newRow("binary") << u"data"_s << QVariant(QByteArray("\0\1\2", 3)) << QVariant(QByteArray("\0\1\2", 3));
    QTest::newRow("empty binary") << u"data"_s << QVariant(QByteArray("")) << QVariant(QByteArray(""));
    const QVariantMap map{{u"a"_s, 1}, {u"b"_s, u"two"_s}};
    QTest::newRow("transformable") << u"extra"_s << QVariant(map) << QVariant(map);
}

void TestManagedObjectContext::valuesRoundTrip()
{
    QFETCH(QString, attribute);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        QVERIFY(context.isOpen());
        const auto track = context.insertNewObject(u"Track"_s);
        // Set first, so that the row which tests "key" itself overwrites it.
        track->setValueForKey(u"key"_s, u"k"_s);
        track->setValueForKey(attribute, value);
        QCOMPARE(track->valueForKey(attribute), expected); // in memory already as it will be stored
        QVERIFY(context.save());
    }
    // The first context is gone, so this one has to read the value from the file.
    ManagedObjectContext reopened(fixtureModel(), m_path);
    QVERIFY(reopened.isOpen());
    QCOMPARE(reopened.countOfEntities(u"Track"_s), 1);
    // Searching by the stored value tests the comparison too; an invalid value must find the
    // record that has none. value(0) of an empty list is a null pointer, which the next check
    // reports.
    const auto track = reopened.findAll(u"Track"_s, attribute, expected).value(0);
    QVERIFY2(track, "not found by its own value");
    QCOMPARE(track->valueForKey(attribute).isValid(), expected.isValid());
    QCOMPARE(track->valueForKey(attribute), expected);
    // The table is still there after the row whose text contains a DROP TABLE.
    QCOMPARE(RawDatabase(m_path).scalar(u"SELECT count(*) FROM sqlite_master WHERE name = 'Track'"_s), QVariant(1LL));
}

void TestManagedObjectContext::identityMapAndPendingChanges()
{
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        const auto created = context.insertNewObject(u"Track"_s);
        created->setValueForKey(u"key"_s, u"7"_s);
        // The ID is temporary until a save succeeds, and the same object then carries a permanent
        // one.
        QVERIFY(created->objectID().isTemporaryID());
        // Unsaved records are found, and always as the same object.
        QCOMPARE(context.findFirst(u"Track"_s, u"key"_s, u"7"_s), created);
        QVERIFY(context.hasChanges());
        QVERIFY(context.save());
        QVERIFY(!context.hasChanges());
        QVERIFY(!created->objectID().isTemporaryID());
        // Saving must not swap the object for a second copy of the same record.
        QCOMPARE(context.findFirst(u"Track"_s, u"key"_s, u"7"_s), created);

        // An indexed value that changes is found under its new value only.
        created->setValueForKey(u"key"_s, u"8"_s);
        // Not saved yet, so the store still holds "7"; the pending change has to win over it.
        QCOMPARE(context.findFirst(u"Track"_s, u"key"_s, u"7"_s), nullptr);
        QCOMPARE(context.findFirst(u"Track"_s, u"key"_s, u"8"_s), created);
        QVERIFY(created->isUpdated());
        QVERIFY(context.save());
    }
    ManagedObjectContext reopened(fixtureModel(), m_path);
    const auto first = reopened.findFirst(u"Track"_s, u"key"_s, u"8"_s);
    QVERIFY(first);
    // Pointers are compared, since two objects with equal values would let changes to one be lost
    // to the other.
    QCOMPARE(reopened.findFirst(u"Track"_s, u"key"_s, u"8"_s).get(), first.get());
    QCOMPARE(reopened.findAll(u"Track"_s, u"key"_s, u"8"_s).value(0).get(), first.get());
    QCOMPARE(reopened.findFirst(u"Track"_s, u"key"_s, u"7"_s), nullptr);
    // Exact comparison: no case folding, and an empty value is not an absent one.
    QCOMPARE(reopened.findFirst(u"Track"_s, u"key"_s, u"8 "_s), nullptr);
    QCOMPARE(reopened.findFirst(u"Track"_s, u"title"_s, u""_s), nullptr);
    // The title was never set, and an invalid QVariant searches for just that.
    QCOMPARE(reopened.findFirst(u"Track"_s, u"title"_s, QVariant()), first);
}

void TestManagedObjectContext::findAllOrderedAndCount()
{
    ManagedObjectContext context(fixtureModel(), m_path);
    // Ranks repeat and titles mix cases, so that ties and letter case both matter in the orders
    // below. The flag is false for "c" alone, the one with rank 3.
    const QList<std::pair<QString, int>> rows{{u"b"_s, 2}, {u"A"_s, 1}, {u"c"_s, 3}, {u"a"_s, 1}, {u"z"_s, 2}};
    for (const auto &[title, rank] : rows) {
        const auto track = context.insertNewObject(u"Track"_s);
        track->setValueForKey(u"title"_s, title);
        track->setValueForKey(u"rank"_s, rank);
        track->setValueForKey(u"flag"_s, rank != 3);
    }
    QVERIFY(context.save());
    const auto titles = [](const QList<std::shared_ptr<ManagedObject>> &objects) {
        QStringList result;
        for (const auto &object : objects)
            result.append(object->valueForKey(u"title"_s).toString());
        return result;
    };
    QCOMPARE(context.countOfEntities(u"Track"_s), 5);
    // Without a sort key the objects come in the order of their creation.
    QCOMPARE(titles(context.findAll(u"Track"_s, u"flag"_s, true)), (QStringList{u"b"_s, u"A"_s, u"a"_s, u"z"_s}));
    // Ascending puts "A" before "a", and descending gives the exact reverse.
    QCOMPARE(titles(context.findAll(u"Track"_s, u"flag"_s, true, u"title"_s, true)),
             (QStringList{u"A"_s, u"a"_s, u"b"_s, u"z"_s}));
    QCOMPARE(titles(context.findAll(u"Track"_s, u"flag"_s, true, u"title"_s, false)),
             (QStringList{u"z"_s, u"b"_s, u"a"_s, u"A"_s}));
    // "First" is the earliest created, also among equal values.
    QCOMPARE(context.findFirst(u"Track"_s, u"rank"_s, 1)->valueForKey(u"title"_s).toString(), u"A"_s);
    QCOMPARE(titles(context.findAll(u"Track"_s, u"flag"_s, false)), QStringList{u"c"_s});

    // Takes effect in counts and searches before the save.
    context.deleteObject(context.findFirst(u"Track"_s, u"title"_s, u"z"_s).get());
    QCOMPARE(context.countOfEntities(u"Track"_s), 4);
    QCOMPARE(context.findFirst(u"Track"_s, u"title"_s, u"z"_s), nullptr);
    QVERIFY(context.save());
    // A second context on the same file counts what was stored, whatever the first still holds in
    // memory.
    QCOMPARE(ManagedObjectContext(fixtureModel(), m_path).countOfEntities(u"Track"_s), 4);
}

void TestManagedObjectContext::relationshipsKeepInverse()
{
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        const auto track = context.insertNewObject(u"Track"_s);
        track->setValueForKey(u"key"_s, u"t"_s);
        const auto one = context.insertNewObject(u"Shelf"_s);
        one->setValueForKey(u"name"_s, u"one"_s);
        const auto two = context.insertNewObject(u"Shelf"_s);
        two->setValueForKey(u"name"_s, u"two"_s);

        // The first link is made from the shelf's side and the second from the track's; either way
        // both ends must know of it.
        one->addRelatedObject(u"tracks"_s, track.get());
        track->addRelatedObject(u"shelves"_s, two.get());
        track->addRelatedObject(u"shelves"_s, two.get()); // already there: nothing changes
        QCOMPARE(track->relatedObjectCount(u"shelves"_s), 2);
        QVERIFY(two->containsRelatedObject(u"tracks"_s, track.get()));
        QVERIFY(context.save());

        // Removed and added back before a save: the store keeps its one link.
        one->removeRelatedObject(u"tracks"_s, track.get());
        QVERIFY(!track->containsRelatedObject(u"shelves"_s, one.get()));
        one->addRelatedObject(u"tracks"_s, track.get());
        QVERIFY(context.save());
    }
    RawDatabase raw(m_path);
    // One row for each linked pair: a link known from both its ends is not stored twice.
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Z_Shelf_tracks"_s), QVariant(2LL));
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        const auto track = context.findFirst(u"Track"_s, u"key"_s, u"t"_s);
        const auto one = context.findFirst(u"Shelf"_s, u"name"_s, u"one"_s);
        QCOMPARE(track->relatedObjectCount(u"shelves"_s), 2);
        QVERIFY(one->containsRelatedObject(u"tracks"_s, track.get()));
        // Removed from the other side than the one that made it, and by a context that read it
        // from the file.
        track->removeRelatedObject(u"shelves"_s, one.get());
        QCOMPARE(one->relatedObjectCount(u"tracks"_s), 0);
        QVERIFY(context.save());
    }
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Z_Shelf_tracks"_s), QVariant(1LL));
}

void TestManagedObjectContext::deletionClearsInverseInStore()
{
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        const auto shelf = context.insertNewObject(u"Shelf"_s);
        for (const QString &key : {u"a"_s, u"b"_s}) {
            const auto track = context.insertNewObject(u"Track"_s);
            track->setValueForKey(u"key"_s, key);
            shelf->addRelatedObject(u"tracks"_s, track.get());
        }
        // Created and deleted before any save: never reaches the store.
        const auto passing = context.insertNewObject(u"Track"_s);
        shelf->addRelatedObject(u"tracks"_s, passing.get());
        context.deleteObject(passing.get());
        QVERIFY(passing->isDeleted());
        QVERIFY(context.save());

        const auto a = context.findFirst(u"Track"_s, u"key"_s, u"a"_s);
        context.deleteObject(a.get());
        // Deleting "a" takes it off the shelf at once, while "b" stays.
        QCOMPARE(shelf->relatedObjectCount(u"tracks"_s), 1);
        QVERIFY(context.save());
        // After the save the object belongs to no context any more.
        QCOMPARE(a->managedObjectContext(), nullptr);
        QCOMPARE(a->valueForKey(u"key"_s).toString(), u"a"_s); // still readable by whoever holds it
    }
    RawDatabase raw(m_path);
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Track"_s), QVariant(1LL));
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Z_Shelf_tracks"_s), QVariant(1LL));
    ManagedObjectContext reopened(fixtureModel(), m_path);
    // The shelf was never given a name, so it is found by the absence of one.
    const auto shelf = reopened.findFirst(u"Shelf"_s, u"name"_s, QVariant());
    QCOMPARE(shelf->relatedObjects(u"tracks"_s).value(0)->valueForKey(u"key"_s).toString(), u"b"_s);
}

void TestManagedObjectContext::failedSaveWritesNothingAndKeepsChanges()
{
    ManagedObjectContext context(fixtureModel(), m_path);
    const auto kept = context.insertNewObject(u"Track"_s);
    kept->setValueForKey(u"key"_s, u"kept"_s);
    QVERIFY(context.save());

    RawDatabase raw(m_path);
    // Makes the store refuse one particular row, so that the save fails part of the way rather
    // than at its start.
    QVERIFY(raw.execute(u"CREATE TRIGGER refuse BEFORE INSERT ON Track WHEN NEW.\"key\" = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    // The save now holds an update, several inserts and a link, so a partial write of any kind
    // could be seen.
    kept->setValueForKey(u"title"_s, u"changed"_s);
    const auto good = context.insertNewObject(u"Track"_s);
    good->setValueForKey(u"key"_s, u"good"_s);
    const auto bad = context.insertNewObject(u"Track"_s);
    bad->setValueForKey(u"key"_s, u"bad"_s);
    good->addRelatedObject(u"shelves"_s, context.insertNewObject(u"Shelf"_s).get());

    {
        test::LogCapture log;
        QVERIFY(!context.save());
        QVERIFY(log.contains(u"could not be saved"_s));
    }
    // One transaction: the update and the rows before the refused one are not there either.
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Track"_s), QVariant(1LL));
    // NULL in the store, which scalar() returns as an invalid QVariant: the new title was not
    // written.
    QCOMPARE(raw.scalar(u"SELECT title FROM Track"_s), QVariant());
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Shelf"_s), QVariant(0LL));
    QVERIFY(context.hasChanges());
    // The ID may become permanent only when the whole save has succeeded, or the next save would
    // take this object for a stored one.
    QVERIFY(good->objectID().isTemporaryID());

    QVERIFY(raw.execute(u"DROP TRIGGER refuse"_s));
    // The same changes go in unaltered once the trigger is gone: "kept", "good" and "bad" make
    // three tracks.
    QVERIFY(context.save());
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Track"_s), QVariant(3LL));
    QCOMPARE(raw.scalar(u"SELECT title FROM Track WHERE \"key\" = 'kept'"_s), QVariant(u"changed"_s));
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM Z_Shelf_tracks"_s), QVariant(1LL));
    QVERIFY(!good->objectID().isTemporaryID());
    // The journal mode is recorded in the file, so this connection sees what the context chose.
    // With a write-ahead log it can read while the context has the file open.
    QCOMPARE(raw.scalar(u"PRAGMA journal_mode"_s), QVariant(u"wal"_s));
}

void TestManagedObjectContext::unopenableStoreIsLeftInPlace_data()
{
    QTest::addColumn<QByteArray>("contents");

    // Computed instead of drawn at random, so each run tests the same bytes and a failure can be
    // repeated.
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << noise;
    QTest::newRow("text") << QByteArray("these are my favourites\n");
    // The length of 20 keeps the NUL in the literal: the 16 bytes that mark an SQLite file and 4
    // more, well short of the 100-byte header.
    QTest::newRow("truncated header") << QByteArray("SQLite format 3\0\x10\0\x01\x01", 20);

    // A real SQLite database, but not made by this model.
    const QString foreign = QDir::temp().filePath(u"zarnik-foreign-%1.sqlite"_s.arg(QCoreApplication::applicationPid()));
    {
        // Clears what an earlier process with the same ID may have left. The file is made outside
        // m_dir because data functions run before init(), when there is no directory yet.
        QFile::remove(foreign);
        RawDatabase raw(foreign);
        raw.execute(u"CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')"_s);
    }
    // Read after the block above has closed the connection; only the bytes are needed, so the file
    // can go.
    QTest::newRow("another schema") << fileBytes(foreign);
    QFile::remove(foreign);
}

void TestManagedObjectContext::unopenableStoreIsLeftInPlace()
{
    QFETCH(QByteArray, contents);
    {
        // The block closes the file, so its contents are on disk before the context looks at them.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    test::LogCapture log;
    {
        // Has a scope of its own, so that the file is compared after the context has closed as
        // well.
        ManagedObjectContext context(fixtureModel(), m_path);
        QVERIFY(!context.isOpen());
        QVERIFY(log.contains(m_path));

        // Still usable in memory; saves fail, are logged and keep the changes.
        const auto track = context.insertNewObject(u"Track"_s);
        track->setValueForKey(u"key"_s, u"1"_s);
        QCOMPARE(context.findFirst(u"Track"_s, u"key"_s, u"1"_s), track);
        QVERIFY(!context.save());
        QVERIFY(log.contains(u"not open"_s));
        QVERIFY(context.hasChanges());
    }
    // Byte for byte the same: neither opening, the failed save nor closing may touch a file that
    // is not the layer's own.
    QCOMPARE(fileBytes(m_path), contents);
    // A log with content would be changes waiting to be applied to that file.
    QVERIFY(!QFileInfo::exists(m_path + u"-wal"_s) || QFileInfo(m_path + u"-wal"_s).size() == 0);
}

void TestManagedObjectContext::lockedStoreIsLeftInPlace()
{
    {
        ManagedObjectContext context(fixtureModel(), m_path);
        context.insertNewObject(u"Shelf"_s)->setValueForKey(u"name"_s, u"mine"_s);
        QVERIFY(context.save());
    }
    {
        RawDatabase holder(m_path);
        // With a write-ahead log BEGIN EXCLUSIVE still lets others read; this mode keeps them out
        // altogether. It holds its lock until the connection closes, so the reopening below has to
        // wait for the end of the block.
        QVERIFY(holder.execute(u"PRAGMA locking_mode=EXCLUSIVE"_s));
        QVERIFY(holder.execute(u"BEGIN EXCLUSIVE"_s));
        // Never committed: the ROLLBACK below takes it back, and the final count must not include
        // it.
        QVERIFY(holder.execute(u"INSERT INTO Shelf (name) VALUES ('theirs')"_s));

        test::LogCapture log;
        ManagedObjectContext context(fixtureModel(), m_path);
        QVERIFY(!context.isOpen());
        QVERIFY(log.contains(m_path));
        // The stored shelf cannot be seen, as a context that is not open knows only its own
        // objects.
        QCOMPARE(context.countOfEntities(u"Shelf"_s), 0);
        QVERIFY(holder.execute(u"ROLLBACK"_s));
    }
    // The earlier failure must leave no trace: the same path opens normally once the lock is gone.
    ManagedObjectContext reopened(fixtureModel(), m_path);
    QVERIFY(reopened.isOpen());
    QCOMPARE(reopened.countOfEntities(u"Shelf"_s), 1);
    QVERIFY(reopened.findFirst(u"Shelf"_s, u"name"_s, u"mine"_s));
}

void TestManagedObjectContext::objectsOutliveTheirContext()
{
    // These pointers keep the objects alive beyond the block in which their context is destroyed.
    std::shared_ptr<ManagedObject> track;
    std::shared_ptr<ManagedObject> shelf;
    {
        auto context = std::make_unique<ManagedObjectContext>(fixtureModel(), m_path);
        track = context->insertNewObject(u"Track"_s);
        shelf = context->insertNewObject(u"Shelf"_s);
        track->setValueForKey(u"key"_s, u"held"_s);
        // Linked and saved first, so the context has a real relationship to undo when it goes.
        track->addRelatedObject(u"shelves"_s, shelf.get());
        QVERIFY(context->save());
    }
    // Detached: readable, related to nothing, and relating them is refused rather than dangling.
    QCOMPARE(track->managedObjectContext(), nullptr);
    QCOMPARE(track->valueForKey(u"key"_s).toString(), u"held"_s);
    // The link is gone from the object in memory; values stay because the object holds them
    // itself.
    QCOMPARE(track->relatedObjectCount(u"shelves"_s), 0);
    // Both objects are alive but have no context, and the call must leave the other end unchanged
    // too.
    track->addRelatedObject(u"shelves"_s, shelf.get());
    QCOMPARE(shelf->relatedObjectCount(u"tracks"_s), 0);
}

// The class is declared in a .cpp file, so its moc output has to be included below it for the
// slots to be found.
ZARNIK_TEST_MAIN(TestManagedObjectContext)
#include "tst_managedobjectcontext.moc"
