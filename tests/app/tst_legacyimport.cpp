/*
 * Builds old download lists as real property lists, writes them to legacyDownloadsPath(), runs
 * importMusicsIfNeeded() and checks which tracks reach the downloads playlist and what becomes of
 * the list file. The builders at the top make libplist nodes that pass from container to container
 * until encode() turns the finished tree into bytes and frees it. The fixture empties the
 * documents directory and makes a new test::Root before a test or data row runs. Results are read
 * back through the default ManagedObjectContext, so they show what the library holds and not what
 * the importer reports.
 */
#include "DocumentsDirectory.h"
#include "LegacyDownloads.h"
#include "LegacyImport.h"
#include "ManagedObjectContext.h"
#include "TestEnvironment.h"
#include "TestRoot.h"
#include "ZRDataModel.h"
#include "ZRDownloader.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <QFile>

#include <plist/plist.h>

#include <algorithm>
#include <functional>

namespace {

// One element of the list: every key given, each value a text unless a builder says otherwise.
using Element = std::function<plist_t()>;

// The dictionary takes ownership of the values, so a caller must not free them or put one into a
// second container.
plist_t dictionary(std::initializer_list<std::pair<const char *, plist_t>> entries)
{
    plist_t dict = plist_new_dict();
    for (const auto &[key, value] : entries)
        plist_dict_set_item(dict, key, value);
    return dict;
}

// Makes an element that imports as it stands if the title is not empty and the duration is
// acceptable. The duration comes in as a node, so a row can pass an integer, a text or a real; the
// new dictionary owns it.
plist_t track(const char *aid, const char *title, plist_t duration)
{
    return dictionary({{"aid", plist_new_string(aid)},
                       {"owner_id", plist_new_string("-2001")},
                       {"artist", plist_new_string("Кино")},
                       {"title", plist_new_string(title)},
                       {"url", plist_new_string("https://cs1.vk.me/p1/a.mp3")},
                       {"duration", duration}});
}

enum class Form { XML, Binary };

// Consumes root: the whole tree is freed here, so neither it nor a node inside it may be used
// after the call.
QByteArray encode(plist_t root, Form form)
{
    char *data = nullptr;
    uint32_t length = 0;
    if (form == Form::XML)
        plist_to_xml(root, &data, &length);
    else
        plist_to_bin(root, &data, &length);
    // The bytes are copied with their explicit length, since the binary form may contain zero
    // bytes. After the copy libplist's malloc'd buffer can be freed.
    const QByteArray bytes(data, qsizetype(length));
    std::free(data);
    plist_free(root);
    return bytes;
}

QByteArray list(std::initializer_list<plist_t> elements, Form form)
{
    plist_t array = plist_new_array();
    for (plist_t element : elements)
        plist_array_append_item(array, element);
    return encode(array, form);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure. The file is flushed and closed when the QFile goes out of
    // scope, so the importer can open the path as soon as this returns.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Sorts by updatedAt itself, so the result does not depend on the order in which the playlist
// returns its tracks. The sort is not stable: a row that expects several ids needs the importer to
// give them distinct times. An empty result stands for a missing playlist as well as for an empty
// one.
QStringList favouriteIDsNewestFirst()
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    const auto playlist = context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
    if (!playlist)
        return {};
    QList<std::shared_ptr<ZRMusic>> musics = playlist->musicsForPlaylist();
    std::sort(musics.begin(), musics.end(), [](const auto &a, const auto &b) { return a->updatedAt() > b->updatedAt(); });
    QStringList ids;
    for (const auto &music : musics)
        ids << music->mID();
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(Form)

// The download list an earlier version left, read over real property lists in both forms.
class LegacyImportTest : public QObject
{
    Q_OBJECT

    std::optional<test::Root> m_root;

private Q_SLOTS:
    void init()
    {
        // Goes before the new root, so that no list or mp3 written by the previous test is there
        // when it starts.
        QDir(documentsDirectory()).removeRecursively();
        m_root.emplace();
    }

    void cleanup() { m_root.reset(); }

    void lists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("imported"); // newest first

        // The five rows in this loop are built once per form, which with the three below makes
        // thirteen. The trees have to be built anew for the second form because encode() frees
        // them.
        for (const Form form : {Form::XML, Form::Binary}) {
            const QByteArray name = form == Form::XML ? "XML: " : "binary: ";
            QTest::newRow(QByteArray(name + "three valid, the third newest").constData())
                << list({track("1", "a", plist_new_uint(200)), track("2", "b", plist_new_uint(201)),
                         track("3", "c", plist_new_uint(202))},
                        form)
                << QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")};
            // Track 1 fails on its duration and track 2 on its title, so 3 alone is left. It comes
            // last, which shows that a rejected element does not end the import.
            QTest::newRow(QByteArray(name + "duration 0 and an empty title are skipped").constData())
                << list({track("1", "a", plist_new_uint(0)), track("2", "", plist_new_uint(200)),
                         track("3", "c", plist_new_uint(200))},
                        form)
                << QStringList{QStringLiteral("3")};
            // Both number forms are accepted beside the integer. The row checks that the tracks
            // arrive, not which duration is stored for 99.9.
            QTest::newRow(QByteArray(name + "duration as the text 215, and as a real").constData())
                << list({track("1", "a", plist_new_string("215")), track("2", "b", plist_new_real(99.9))}, form)
                << QStringList{QStringLiteral("2"), QStringLiteral("1")};
            plist_t numericID = track("1", "a", plist_new_uint(200));
            // Setting a key that exists replaces and frees the old node, so aid is now an integer
            // and nothing else about the track has changed.
            plist_dict_set_item(numericID, "aid", plist_new_uint(1));
            plist_t missingURL = track("2", "b", plist_new_uint(200));
            plist_dict_remove_item(missingURL, "url");
            QTest::newRow(QByteArray(name + "a numeric aid, a missing url and a non-dictionary are skipped").constData())
                << list({numericID, missingURL, plist_new_string("not a track"), track("3", "c", plist_new_uint(200))},
                        form)
                << QStringList{QStringLiteral("3")};
            // The root is a dictionary that would be a valid element inside an array, so its place
            // is the one reason to reject it.
            QTest::newRow(QByteArray(name + "the root is not an array").constData())
                << encode(track("1", "a", plist_new_uint(200)), form) << QStringList();
        }
        // A binary property list ends in a 32-byte trailer that locates its objects. Cutting 20
        // bytes destroys the trailer, so nothing is imported although the data of both tracks
        // comes earlier in the file.
        const QByteArray binary = list({track("1", "a", plist_new_uint(200)), track("2", "b", plist_new_uint(200))},
                                       Form::Binary);
        QTest::newRow("binary cut short") << binary.left(binary.size() - 20) << QStringList();
        QTest::newRow("not a property list") << QByteArray("aid=1&title=a") << QStringList();
        QTest::newRow("0 bytes") << QByteArray() << QStringList();
    }

    void lists()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, imported);
        QVERIFY(writeFile(legacyDownloadsPath(), bytes));
        importMusicsIfNeeded(m_root->downloader(), m_root->store());
        QCOMPARE(favouriteIDsNewestFirst(), imported);
        QVERIFY2(!QFile::exists(legacyDownloadsPath()), "read or not, the file is gone");

        // A second launch finds no file and imports nothing.
        importMusicsIfNeeded(m_root->downloader(), m_root->store());
        QCOMPARE(favouriteIDsNewestFirst(), imported);
    }

    // The import has to run before the sweep: by then 77 is a favourite and its file is kept,
    // while 78.mp3 belongs to no listed track and is deleted.
    void anImportedTracksFileSurvivesTheSweep()
    {
        QVERIFY(writeFile(legacyDownloadsPath(), list({track("77", "a", plist_new_uint(200))}, Form::Binary)));
        QVERIFY(writeFile(documentsDirectory() + QStringLiteral("/77.mp3"), "ID3"));
        QVERIFY(writeFile(documentsDirectory() + QStringLiteral("/78.mp3"), "ID3"));
        importMusicsIfNeeded(m_root->downloader(), m_root->store());
        m_root->downloader().deleteAllUnnecessaryMucics();
        QVERIFY(QFile::exists(documentsDirectory() + QStringLiteral("/77.mp3")));
        QVERIFY(!QFile::exists(documentsDirectory() + QStringLiteral("/78.mp3")));
    }

    // A store that could not be opened keeps the list for a later launch.
    void withoutAnOpenStoreTheListWaits()
    {
        const QString broken = m_root->folderPath() + QStringLiteral("/broken.sqlite");
        QVERIFY(writeFile(broken, "not a database"));
        // Replaces the default stack that init() set up with one whose store cannot open. The file
        // must hold the garbage before this call, or SQLite would create a new, working store
        // there.
        QVERIFY(!ManagedObjectContext::setupDefaultStack(libraryDataModel(), broken)->isOpen());
        const QByteArray bytes = list({track("1", "a", plist_new_uint(200))}, Form::XML);
        QVERIFY(writeFile(legacyDownloadsPath(), bytes));
        importMusicsIfNeeded(m_root->downloader(), m_root->store());
        QVERIFY(QFile::exists(legacyDownloadsPath()));
        QVERIFY(!ManagedObjectContext::defaultContext()->findFirst<ZRMusic>(ZRMusicAttributes::mID, QStringLiteral("1")));
    }
};

ZARNIK_GUI_TEST_MAIN(LegacyImportTest)
#include "tst_legacyimport.moc"
