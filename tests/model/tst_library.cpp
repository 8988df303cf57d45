/*
 * Exercises ZRMusic, ZRPlaylist and ZRUser over a real SQLite file: adding and deleting
 * favourites, copying fields to and from CMusic, the accessors and the queries. Before a test,
 * init() sets up a new directory, a new stack, a saved downloads playlist and an observer that
 * counts playlist notifications in m_posts. Results are checked in the live context, in a second
 * stack made by reopen(), and in the file itself through countInStore(). Objects fetched before
 * reopen() belong to the old stack and have to be fetched again.
 */
#include "Clock.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRUser.h"

#include "SharedInstance.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Reads the store file through a connection of the test's own.
qlonglong countInStore(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // Stays -1 if the file does not open or the SQL is wrong, so a failure cannot pass for a count
    // of 0.
    qlonglong count = -1;
    // Opened read-only, so that the check can neither create a missing store nor change the one
    // under test.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    // Both calls accept null, so this works wherever the chain above stopped. The statement goes
    // first because sqlite3_close() refuses a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// Fills the fields that are stored and leaves the cover out, so a field lost on the way shows up
// as a difference. The artist is the same for all tracks made here, which lets a query by artist
// find them together.
CMusic track(const QString &mID, const QString &title = u"Группа крови"_s)
{
    CMusic music;
    music.setMID(mID);
    music.setTitle(title);
    music.setArtist(u"Кино"_s);
    music.setOwnerID(u"-100"_s);
    music.setAlbumID(u"42"_s);
    music.setUrlString(u"https://cs1.example/a.mp3"_s);
    music.setCoverURLString(u"https://img.example/c.jpg"_s);
    music.setDuration(287);
    return music;
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addMusicStoresLinksSavesAndPosts_data();
    void addMusicStoresLinksSavesAndPosts();
    void reAddingMovesUpdatedAtAndPostsAgain();
    void trackWithoutMIDChangesNothing_data();
    void trackWithoutMIDChangesNothing();
    void deleteMusic_data();
    void deleteMusic();
    void deletingANonMemberChangesNothing();
    void durationWrapsToSixteenBits_data();
    void durationWrapsToSixteenBits();
    void cMusicCopiesFieldsButNotTheCover();
    void unopenedStoreStillPostsAndKeepsChanges();
    void accessorFamily();
    void keyPathsOfScalars_data();
    void keyPathsOfScalars();
    void usersFoundOrderedAndCounted();

private:
    void reopen();
    std::shared_ptr<ZRPlaylist> newPlaylist(ZRPlaylistType type, const QString &title);
    ManagedObjectContext *context() const { return ManagedObjectContext::defaultContext(); }

    // What the library needs of the application, fresh for each test.
    struct LibraryRoot {
        // Declared first, so it is built before the stack and destroyed after it.
        Installed<NotificationCenter> notifications;
        Installed<ManagedObjectStack> stack;
    };
    // Optional, so that cleanup() can end the library at a chosen point, before the directory is
    // removed.
    std::optional<LibraryRoot> m_libraryRoot;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::shared_ptr<ZRPlaylist> m_downloads;
    std::unique_ptr<QObject> m_observer;
    // Notifications since init(), or since a test last set it to 0 to leave out its own
    // preparations.
    int m_posts = 0;
    // Runs inside the notification, after the count has gone up, so a test can look at the store
    // at that very moment.
    std::function<void()> m_onPost;
};

void TestLibrary::init()
{
    m_libraryRoot.emplace();
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"Zarnik.sqlite"_s);
    QVERIFY(ManagedObjectContext::setupDefaultStack(libraryDataModel(), m_path)->isOpen());
    m_downloads = newPlaylist(ZRPlaylistTypeDownloads, u"Загрузки"_s);
    // Saved here because reopen() looks the playlist up in the file. It also leaves the context
    // without pending changes, which later hasChanges() checks rely on.
    QVERIFY(context()->save());

    m_posts = 0;
    m_onPost = nullptr;
    m_observer = std::make_unique<QObject>();
    NotificationCenter::defaultCenter().addObserver(NTF_PLAYLISTS_UPDATED, m_observer.get(), [this](const Notification &n) {
        // QVERIFY returns from the lambda alone, so a notification that carries a payload fails
        // the test and is not counted either.
        QVERIFY(n.userInfo.isEmpty());
        ++m_posts;
        if (m_onPost)
            m_onPost();
    });
}

// The order matters. The observer goes before the things it watches, the playlist handle before
// the stack it came from, and the directory last, once the store inside it is closed. The clock is
// reset so that a time fixed by one test does not reach the next.
void TestLibrary::cleanup()
{
    m_observer.reset();
    m_downloads.reset();
    m_libraryRoot.reset();
    Clock::resetNow();
    m_dir.reset();
}

// Puts a new default stack over the same file, so that what follows is read from disk and not from
// objects in memory. Changes not saved before the call are gone. m_downloads is replaced by the
// object of the new stack; other handles are the test's to fetch again.
void TestLibrary::reopen()
{
    QVERIFY(ManagedObjectContext::setupDefaultStack(libraryDataModel(), m_path)->isOpen());
    m_downloads = context()->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
    QVERIFY(m_downloads);
}

// Leaves the playlist unsaved. It reaches the file with the next save of the context, such as the
// one addMusic() makes.
std::shared_ptr<ZRPlaylist> TestLibrary::newPlaylist(ZRPlaylistType type, const QString &title)
{
    auto playlist = ZRPlaylist::insertInManagedObjectContext(context());
    playlist->setPlaylistTypeValue(type);
    playlist->setTitle(title);
    return playlist;
}

void TestLibrary::addMusicStoresLinksSavesAndPosts_data()
{
    QTest::addColumn<QString>("mID");
    QTest::newRow("VK id") << u"7"_s;
    // Pasted into a statement, the quote would end the text and the rest would run as SQL. The row
    // passes if the id is handled purely as data and comes back unchanged.
    QTest::newRow("SQL in the id") << u"7'); DELETE FROM ZRMusic; --"_s;
    // The literal keeps its full length, so the id has a NUL in the middle. Code that stopped at
    // the NUL would store "../7" and fail the lookup or the final comparison.
    QTest::newRow("NUL and slashes in the id") << u"../7\0/x"_s;
}

void TestLibrary::addMusicStoresLinksSavesAndPosts()
{
    QFETCH(QString, mID);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1710000000000, Qt::UTC);
    Clock::setNow(now);

    // Observers that read the store on the notification find the change written.
    qlonglong linksSeen = -1;
    // Another connection sees committed rows only, so 1 means that the save was finished before
    // the notification went out. A value of -1 would mean that the observer did not run or the
    // query failed.
    m_onPost = [&] { linksSeen = countInStore(m_path, u"SELECT count(*) FROM Z_ZRMusic_playlistsForMusic"_s); };
    m_downloads->addMusic(track(mID));
    QCOMPARE(m_posts, 1);
    QCOMPARE(linksSeen, 1);
    QVERIFY(!context()->hasChanges());

    QCOMPARE(context()->countOfEntities<ZRMusic>(), 1);
    const auto stored = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, mID);
    QVERIFY(stored);
    QCOMPARE(stored->updatedAt(), now);
    // The link is checked from both ends, because addMusic() is called on the playlist while the
    // track must know of it too.
    QCOMPARE(stored->playlistsForMusic(), QList<std::shared_ptr<ZRPlaylist>>{m_downloads});
    QCOMPARE(m_downloads->musicsForPlaylist(), QList<std::shared_ptr<ZRMusic>>{stored});

    // Carries the mID and a different title, to show that membership goes by id. The two checks
    // after it cover an id that merely begins the same and a record with no id.
    CMusic sameTrack;
    sameTrack.setMID(mID);
    sameTrack.setTitle(u"something else"_s);
    QVERIFY(m_downloads->containsMusic(sameTrack));
    QVERIFY(!m_downloads->containsMusic(track(mID + u'x')));
    QVERIFY(!m_downloads->containsMusic(CMusic()));

    reopen();
    QVERIFY(m_downloads->containsMusic(sameTrack));
    QCOMPARE(context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, mID)->mID(), mID);
}

// Track 7 is added at t1, 8 ten seconds later, and 7 again after twenty. The second add must
// update the existing row, so there are two tracks but three notifications, and 7 moves ahead of 8
// in the newest-first order.
void TestLibrary::reAddingMovesUpdatedAtAndPostsAgain()
{
    const QDateTime t1 = QDateTime::fromMSecsSinceEpoch(1710000000000, Qt::UTC);
    Clock::setNow(t1);
    m_downloads->addMusic(track(u"7"_s));
    Clock::setNow(t1.addSecs(10));
    m_downloads->addMusic(track(u"8"_s));
    Clock::setNow(t1.addSecs(20));
    m_downloads->addMusic(track(u"7"_s, u"Новое название"_s));
    QCOMPARE(m_posts, 3);

    reopen();
    QCOMPARE(context()->countOfEntities<ZRMusic>(), 2);
    const auto seven = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"7"_s);
    QCOMPARE(seven->updatedAt(), t1.addSecs(20));
    QCOMPARE(seven->title(), u"Новое название"_s);
    QCOMPARE(m_downloads->musicsForPlaylist().size(), 2);
    // Newest first, as the favourites list shows them.
    const auto newestFirst = context()->findAll<ZRMusic>(ZRMusicAttributes::artist, u"Кино"_s, ZRMusicAttributes::updatedAt, false);
    QCOMPARE(newestFirst.value(0)->mID(), u"7"_s);
    QCOMPARE(newestFirst.value(1)->mID(), u"8"_s);
}

void TestLibrary::trackWithoutMIDChangesNothing_data()
{
    QTest::addColumn<QString>("mID");
    QTest::newRow("absent") << QString();
    // Null and empty are different QString states, and both have to count as having no id.
    QTest::newRow("empty") << u""_s;
}

void TestLibrary::trackWithoutMIDChangesNothing()
{
    QFETCH(QString, mID);
    // An unsaved change elsewhere shows whether a save happened.
    ZRUser::insertInManagedObjectContext(context())->setUid(u"1"_s);

    QCOMPARE(ZRMusic::musicWithCMusic(track(mID)), nullptr);
    m_downloads->addMusic(track(mID));
    QCOMPARE(m_posts, 0);
    QCOMPARE(context()->countOfEntities<ZRMusic>(), 0);
    // The file still has no user although one was inserted in the context, so addMusic() returned
    // before saving.
    QCOMPARE(countInStore(m_path, u"SELECT count(*) FROM ZRUser"_s), 0);
    QVERIFY(!m_downloads->containsMusic(track(mID)));
}

void TestLibrary::deleteMusic_data()
{
    QTest::addColumn<bool>("inSecondPlaylist");
    QTest::newRow("held by the downloads playlist only") << false;
    QTest::newRow("held by a second playlist too") << true;
}

// Deleting takes the track out of one playlist, and its row goes too once no playlist holds it. If
// "other" also has track 7, two rows remain (7 and 8) and two links (8 in downloads, 7 in other);
// otherwise one of each.
void TestLibrary::deleteMusic()
{
    QFETCH(bool, inSecondPlaylist);
    // Not saved here; the first addMusic() below writes it along with the track.
    const auto other = newPlaylist(2, u"other"_s);
    m_downloads->addMusic(track(u"7"_s));
    m_downloads->addMusic(track(u"8"_s));
    if (inSecondPlaylist)
        other->addMusic(track(u"7"_s));
    // The adds above have posted as well; from here on the deletion alone is counted.
    m_posts = 0;

    // With nothing but the mID set, the deletion has to find the stored track by its id.
    CMusic sameTrack;
    sameTrack.setMID(u"7"_s);
    m_downloads->deleteMusic(sameTrack);
    QCOMPARE(m_posts, 1);
    QVERIFY(!context()->hasChanges());
    QVERIFY(!m_downloads->containsMusic(sameTrack));
    QCOMPARE(m_downloads->musicsForPlaylist().size(), 1);

    reopen();
    QVERIFY(!m_downloads->containsMusic(sameTrack));
    QVERIFY(m_downloads->containsMusic(track(u"8"_s)));
    const auto stored = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"7"_s);
    QCOMPARE(stored != nullptr, inSecondPlaylist);
    QCOMPARE(context()->countOfEntities<ZRMusic>(), inSecondPlaylist ? 2 : 1);
    if (inSecondPlaylist) {
        const auto others = stored->playlistsForMusic();
        QCOMPARE(others.size(), 1);
        QCOMPARE(others.value(0)->title(), u"other"_s);
    }
    QCOMPARE(countInStore(m_path, u"SELECT count(*) FROM Z_ZRMusic_playlistsForMusic"_s), inSecondPlaylist ? 2 : 1);
}

// Covers three tracks that are not in the downloads playlist: one stored for another playlist, one
// unknown, and one with no id. None may post, save or disturb the other playlist.
void TestLibrary::deletingANonMemberChangesNothing()
{
    const auto other = newPlaylist(2, u"other"_s);
    other->addMusic(track(u"9"_s)); // stored, but not a favourite
    m_posts = 0;
    // Inserted after the add, whose save would have written it. Left pending, it shows up in the
    // file if one of the deletions below saves.
    ZRUser::insertInManagedObjectContext(context())->setUid(u"1"_s);

    m_downloads->deleteMusic(track(u"9"_s));
    m_downloads->deleteMusic(track(u"404"_s));
    m_downloads->deleteMusic(CMusic());
    QCOMPARE(m_posts, 0);
    QCOMPARE(countInStore(m_path, u"SELECT count(*) FROM ZRUser"_s), 0);
    QVERIFY(other->containsMusic(track(u"9"_s)));
    QVERIFY(!m_downloads->containsMusic(track(u"9"_s)));
}

// The stored value is the duration modulo 65536, read as a signed 16-bit number: 40000 - 65536 =
// -25536, 32768 - 65536 = -32768, and -40000 + 65536 = 25536. From -32768 to 32767 it stays as it
// is.
void TestLibrary::durationWrapsToSixteenBits_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("stored");

    QTest::newRow("40000 wraps negative") << 40000 << -25536;
    QTest::newRow("32767 is the largest kept") << 32767 << 32767;
    QTest::newRow("32768") << 32768 << -32768;
    QTest::newRow("65536 wraps to 0") << 65536 << 0;
    QTest::newRow("-40000 wraps positive") << -40000 << 25536;
    QTest::newRow("-1") << -1 << -1;
}

void TestLibrary::durationWrapsToSixteenBits()
{
    QFETCH(int, duration);
    QFETCH(int, stored);
    CMusic music = track(u"7"_s);
    music.setDuration(duration);
    m_downloads->addMusic(music);
    reopen();
    const auto record = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"7"_s);
    QCOMPARE(int(record->durationValue()), stored);
    // The copy handed back has the wrapped value, so the duration first given cannot be recovered
    // from the library.
    QCOMPARE(record->cMusic()->duration(), stored);
}

void TestLibrary::cMusicCopiesFieldsButNotTheCover()
{
    CMusic music = track(u"7"_s);
    // A real image is set, so that a null cover afterwards means it was dropped in storing and not
    // that it was missing from the start.
    QImage cover(4, 4, QImage::Format_RGB32);
    cover.fill(Qt::red);
    music.setCoverImage(cover);
    m_downloads->addMusic(music);
    reopen();

    const CMusicPtr back = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"7"_s)->cMusic();
    QVERIFY(back);
    QCOMPARE(back->mID(), music.mID());
    QCOMPARE(back->title(), music.title());
    QCOMPARE(back->artist(), music.artist());
    QCOMPARE(back->ownerID(), music.ownerID());
    QCOMPARE(back->albumID(), music.albumID());
    QCOMPARE(back->urlString(), music.urlString());
    QCOMPARE(back->duration(), music.duration());
    QCOMPARE(back->coverURLString(), music.coverURLString());
    QVERIFY(back->coverImage().isNull());

    // Re-adding with emptied fields empties the stored ones.
    CMusic bare;
    bare.setMID(u"7"_s);
    // Adding overwrites and does not merge: fields the caller leaves unset replace the stored
    // ones. To keep them, a caller has to pass the full record.
    m_downloads->addMusic(bare);
    const CMusicPtr emptied = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"7"_s)->cMusic();
    QVERIFY(emptied->title().isEmpty());
    QVERIFY(emptied->coverURLString().isEmpty());
    QCOMPARE(emptied->duration(), 0);
}

// Without a usable store the library goes on in memory: the track is added, the notification goes
// out, the changes stay pending and the failed save is logged. The file that could not be opened
// must be left untouched.
void TestLibrary::unopenedStoreStillPostsAndKeepsChanges()
{
    // The working stack is taken down before its file is overwritten, so that no open connection
    // writes to it afterwards.
    ManagedObjectContext::cleanUpDefaultStack();
    m_downloads.reset();
    const QByteArray garbage("not a database, but somebody's file\n");
    {
        // The inner scope closes the file, which puts the garbage on disk before the new stack
        // tries to open it.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
        // The side files belong to the database that was just replaced and have no meaning beside
        // the garbage.
        QFile::remove(m_path + u"-wal"_s);
        QFile::remove(m_path + u"-shm"_s);
    }
    // Has to exist before the calls whose messages it is to catch.
    test::LogCapture log;
    ManagedObjectContext *memoryOnly = ManagedObjectContext::setupDefaultStack(libraryDataModel(), m_path);
    QVERIFY(!memoryOnly->isOpen());
    // m_downloads is null by now and reopen() cannot be used here, so the test makes a playlist in
    // the memory-only context.
    const auto downloads = newPlaylist(ZRPlaylistTypeDownloads, u"Загрузки"_s);
    downloads->addMusic(track(u"7"_s));
    QCOMPARE(m_posts, 1);
    QVERIFY(downloads->containsMusic(track(u"7"_s)));
    QVERIFY(memoryOnly->hasChanges());
    QVERIFY(log.contains(u"could not be saved"_s));

    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: failing to open must not lead to the file being recreated or
    // emptied.
    QCOMPARE(file.readAll(), garbage);
}

void TestLibrary::accessorFamily()
{
    QCOMPARE(ZRMusic::entityName(), u"ZRMusic"_s);
    QCOMPARE(ZRPlaylist::entityName(), u"ZRPlaylist"_s);
    QCOMPARE(ZRUser::entityName(), u"ZRUser"_s);
    QCOMPARE(ZRMusic::entityInManagedObjectContext(context())->name(), u"ZRMusic"_s);
    QCOMPARE(ZRPlaylist::entityInManagedObjectContext(context())->name(), u"ZRPlaylist"_s);
    QCOMPARE(ZRUser::entityInManagedObjectContext(context())->name(), u"ZRUser"_s);
    // An explicit null context gives a null object; it does not fall back to the default context.
    QCOMPARE(ZRMusic::insertInManagedObjectContext(nullptr), nullptr);
    QCOMPARE(ZRMusic::musicWithCMusic(track(u"7"_s), nullptr), nullptr);

    // Scalars of absent numbers are 0 / NO.
    const auto music = ZRMusic::insertInManagedObjectContext(context());
    const auto user = ZRUser::insertInManagedObjectContext(context());
    const auto playlist = ZRPlaylist::insertInManagedObjectContext(context());
    // The optional getter keeps "not set" apart from 0, while the Value getter below turns both
    // into 0.
    QVERIFY(!music->duration().has_value());
    QCOMPARE(music->durationValue(), qint16(0));
    QCOMPARE(playlist->playlistTypeValue(), qint16(0));
    QCOMPARE(user->isMeValue(), false);
    QVERIFY(!user->isOnline().has_value());
    // The primitive and the ordinary accessors work on the same value, so what one sets the other
    // reads. The pairs below are crossed to show this in both directions.
    music->setPrimitiveDurationValue(-5);
    QCOMPARE(music->durationValue(), qint16(-5));
    user->setPrimitiveIsOnlineValue(true);
    QCOMPARE(user->isOnlineValue(), true);
    user->setIsMeValue(true);
    QCOMPARE(user->primitiveIsMeValue(), true);
    playlist->setPrimitivePlaylistTypeValue(3);
    QCOMPARE(playlist->playlistTypeValue(), qint16(3));

    // The relationship set and the one-member accessors keep both sides in step.
    music->setMID(u"m"_s);
    // The link is made from the playlist and read from the track, then removed and made again from
    // the track and read from the playlist. A change on either side must appear on the other
    // without a save.
    playlist->musicsForPlaylistSet().insert(music.get());
    QVERIFY(music->playlistsForMusicSet().contains(playlist.get()));
    music->removePlaylistsForMusicObject(playlist.get());
    QVERIFY(playlist->musicsForPlaylistSet().isEmpty());
    music->addPlaylistsForMusicObject(playlist.get());
    QCOMPARE(playlist->musicsForPlaylistSet().values(), QList<std::shared_ptr<ZRMusic>>{music});
    QVERIFY(playlist->containsMusic(track(u"m"_s)));

    // An object that has not been saved has a temporary id. The first save replaces it with a
    // different, permanent one, so an id kept for later use must be taken after the save, as the
    // next lines do.
    const ZRMusicID temporary = music->objectID();
    QVERIFY(temporary.isTemporaryID());
    QCOMPARE(temporary.entityName(), u"ZRMusic"_s);
    QVERIFY(context()->save());
    const ZRMusicID permanent = music->objectID();
    QVERIFY(!permanent.isTemporaryID());
    QVERIFY(permanent != temporary);
    QCOMPARE(music->objectID(), permanent);
    const ZRUserID userID = user->objectID();
    const ZRPlaylistID playlistID = playlist->objectID();
    QVERIFY(!userID.isTemporaryID() && !playlistID.isTemporaryID());

    reopen();
    const auto reloaded = context()->findFirst<ZRMusic>(ZRMusicAttributes::mID, u"m"_s);
    QCOMPARE(reloaded->durationValue(), qint16(-5));
    // The primary key comes from the file, so it is the same in the new stack although the object
    // is a different one.
    QCOMPARE(reloaded->objectID().primaryKey(), permanent.primaryKey());
    QCOMPARE(context()->findFirst<ZRUser>(ZRUserAttributes::isMe, true)->isOnlineValue(), true);
}

// Lists what each scalar accessor is derived from: the attribute of the same name without "Value".
// Plain attributes depend on nothing else, and an entity does not answer for another one's
// scalars, so both give an empty set.
void TestLibrary::keyPathsOfScalars_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("keyPaths");

    QTest::newRow("durationValue") << u"ZRMusic"_s << u"durationValue"_s << QStringList{u"duration"_s};
    QTest::newRow("playlistTypeValue") << u"ZRPlaylist"_s << u"playlistTypeValue"_s << QStringList{u"playlistType"_s};
    QTest::newRow("isMeValue") << u"ZRUser"_s << u"isMeValue"_s << QStringList{u"isMe"_s};
    QTest::newRow("isOnlineValue") << u"ZRUser"_s << u"isOnlineValue"_s << QStringList{u"isOnline"_s};
    QTest::newRow("plain attribute") << u"ZRMusic"_s << u"title"_s << QStringList();
    QTest::newRow("another entity's scalar") << u"ZRUser"_s << u"durationValue"_s << QStringList();
}

void TestLibrary::keyPathsOfScalars()
{
    QFETCH(QString, entity);
    QFETCH(QString, key);
    QFETCH(QStringList, keyPaths);
    // A set, because the order of key paths has no meaning. The last branch takes whatever is not
    // ZRMusic or ZRPlaylist for ZRUser, so rows for a further entity would need a branch of their
    // own.
    QSet<QString> found;
    if (entity == u"ZRMusic")
        found = ZRMusic::keyPathsForValuesAffectingValueForKey(key);
    else if (entity == u"ZRPlaylist")
        found = ZRPlaylist::keyPathsForValuesAffectingValueForKey(key);
    else
        found = ZRUser::keyPathsForValuesAffectingValueForKey(key);
    QCOMPARE(found, QSet<QString>(keyPaths.cbegin(), keyPaths.cend()));
}

void TestLibrary::usersFoundOrderedAndCounted()
{
    // Deliberately not in alphabetical order, so a query that returned rows as inserted would
    // fail. The one person with isMe set must be found by that flag and be absent from the sorted
    // list of the others.
    const QList<std::pair<QString, bool>> people{
        {u"Яковлев"_s, false}, {u"Абрамов"_s, false}, {u"Сам"_s, true}, {u"Иванова"_s, false}};
    for (const auto &[secondName, isMe] : people) {
        const auto user = ZRUser::insertInManagedObjectContext(context());
        user->setSecondName(secondName);
        user->setIsMeValue(isMe);
        user->setUid(secondName + u"-id"_s);
    }
    QVERIFY(context()->save());
    reopen();
    QCOMPARE(context()->countOfEntities<ZRUser>(), 4);
    QCOMPARE(context()->findFirst<ZRUser>(ZRUserAttributes::isMe, true)->secondName(), u"Сам"_s);
    QStringList friends;
    for (const auto &user : context()->findAll<ZRUser>(ZRUserAttributes::isMe, false, ZRUserAttributes::secondName, true))
        friends.append(user->secondName());
    QCOMPARE(friends, (QStringList{u"Абрамов"_s, u"Иванова"_s, u"Яковлев"_s}));

    // deleteObject() takes a raw pointer; the temporary shared pointer behind it lives until the
    // end of this statement. The row leaves the file with the save that follows, which takes the
    // count from 4 to 3.
    context()->deleteObject(context()->findFirst<ZRUser>(ZRUserAttributes::secondName, u"Иванова"_s).get());
    QVERIFY(context()->save());
    QCOMPARE(countInStore(m_path, u"SELECT count(*) FROM ZRUser"_s), 3);
}

ZARNIK_TEST_MAIN(TestLibrary)
#include "tst_library.moc"
