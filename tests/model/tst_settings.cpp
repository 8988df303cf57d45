/*
 * Checks how settings and search history are taken from a defaults file, corrected where needed
 * and written back. The tests share one path in a temporary directory, and the file there is
 * removed before each run. A test builds a UserDefaults on that path, passes it to the class under
 * test, then compares what that object returns with what the defaults hold. Where persistence
 * matters, a second UserDefaults on the same path does the reading, so a value that was only held
 * in memory would fail.
 */
#include "TestEnvironment.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRSearchHistoryManager.h"
#include "ZRSettings.h"

#include <QTemporaryDir>

// ZRSettings and ZRSearchHistoryManager over a user-defaults file of their own.
class SettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.json")); }

    // A history manager created over a file that holds exactly these entries.
    std::unique_ptr<UserDefaults> defaultsWithHistory(const QStringList &history)
    {
        QFile::remove(path());
        // Callers declare the manager after this pointer, so the manager is destroyed first and
        // never outlives its defaults.
        auto defaults = std::make_unique<UserDefaults>(path());
        defaults->setStringArray(UD_HISTORY_ARRAY, history);
        return defaults;
    }

private Q_SLOTS:
    // Qt Test calls this before every data row too, so no row sees what an earlier one stored.
    void init() { QFile::remove(path()); }

    void firstLaunchWritesTheDefaults()
    {
        {
            // The inner scope destroys both objects before the file is read again.
            UserDefaults defaults(path());
            ZRSettings settings(defaults);
            QCOMPARE(settings.searchMode(), ZRSearchModePopularity);
            QCOMPARE(settings.isNotToLoadInfo(), false);
        }
        UserDefaults reread(path()); // written and synchronized, not only cached
        QCOMPARE(reread.integerForKey(UD_SEARCH_MODE), 1);
        // Asking for the key separates a stored false from a value that was never written.
        QVERIFY(reread.hasKey(UD_IS_NOT_TO_LOAD_INFO));
        QCOMPARE(reread.boolForKey(UD_IS_NOT_TO_LOAD_INFO), false);
    }

    void storedSearchMode_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<quint32>("mode");
        QTest::newRow("date") << qint64(3) << quint32(3);
        QTest::newRow("out of range is kept") << qint64(7) << quint32(7);
        // Of these rows only 0 is replaced; 7 passes through, so there is no clamping to the known
        // modes.
        QTest::newRow("zero becomes popularity") << qint64(0) << quint32(1);
    }

    void storedSearchMode()
    {
        QFETCH(qint64, stored);
        QFETCH(quint32, mode);
        UserDefaults defaults(path());
        // The value must be stored before ZRSettings is created, as nothing later tells the
        // settings to read it.
        defaults.setInteger(UD_SEARCH_MODE, stored);
        ZRSettings settings(defaults);
        QCOMPARE(settings.searchMode(), mode);
        // The correction also goes back into the defaults: a stored 0 reads as 1 in both places.
        QCOMPARE(defaults.integerForKey(UD_SEARCH_MODE), qint64(mode));
    }

    void changesAreWrittenThrough()
    {
        {
            UserDefaults defaults(path());
            ZRSettings settings(defaults);
            settings.setSearchMode(ZRSearchModeDuration);
            settings.setIsNotToLoadInfo(true);
        }
        UserDefaults reread(path());
        // Creating settings over existing values must not overwrite them with the first-launch
        // defaults.
        ZRSettings settings(reread);
        QCOMPARE(settings.searchMode(), ZRSearchModeDuration);
        QCOMPARE(settings.isNotToLoadInfo(), true);
    }

    void addingQueries_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("after");
        const QStringList abbaQueen{QStringLiteral("Abba"), QStringLiteral("Queen")};
        QTest::newRow("existing moves to front") << abbaQueen << QStringLiteral("Queen")
                                                 << QStringList{QStringLiteral("Queen"), QStringLiteral("Abba")};
        QTest::newRow("case matters") << abbaQueen << QStringLiteral("queen")
                                      << QStringList{QStringLiteral("queen"), QStringLiteral("Abba"), QStringLiteral("Queen")};
        QTest::newRow("empty is ignored") << abbaQueen << QStringLiteral("") << abbaQueen;
        // QString() is null while the row above is empty but not null; both must leave the history
        // alone.
        QTest::newRow("absent is ignored") << abbaQueen << QString() << abbaQueen;
        QTest::newRow("spaces are a query") << abbaQueen << QStringLiteral("  ")
                                            << QStringList{QStringLiteral("  "), QStringLiteral("Abba"), QStringLiteral("Queen")};
        QTest::newRow("first of empty history") << QStringList{} << QStringLiteral("Кино") << QStringList{QStringLiteral("Кино")};
    }

    void addingQueries()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, query);
        QFETCH(QStringList, after);
        auto defaults = defaultsWithHistory(before);
        ZRSearchHistoryManager manager(*defaults);
        manager.addStringToHistory(query);
        QCOMPARE(manager.historyArray(), after);
        // The first defaults object and the manager are still alive here, so the addition must
        // have reached the file by itself, not on destruction.
        QCOMPARE(UserDefaults(path()).stringArrayForKey(UD_HISTORY_ARRAY), after);
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("substring, case-sensitive") << QStringLiteral("Abb")
                                                   << QStringList{QStringLiteral("Abba"), QStringLiteral("Abbey Road")};
        QTest::newRow("empty gives all") << QStringLiteral("")
                                         << QStringList{QStringLiteral("Abba"), QStringLiteral("Abbey Road"), QStringLiteral("ABBA"),
                                                        QStringLiteral("Caf\u00e9")};
        QTest::newRow("no match") << QStringLiteral("xyz") << QStringList{};
        // The text is e plus a combining accent, five code units against the four stored, so a
        // plain unit-by-unit comparison would miss it.
        QTest::newRow("decomposed matches composed") << QStringLiteral("Cafe\u0301") << QStringList{QStringLiteral("Caf\u00e9")};
        QTest::newRow("base letter does not match accented") << QStringLiteral("Cafe") << QStringList{};
    }

    void filtering()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        auto defaults = defaultsWithHistory({QStringLiteral("Abba"), QStringLiteral("Abbey Road"), QStringLiteral("ABBA"),
                                             QStringLiteral("Caf\u00e9")});
        ZRSearchHistoryManager manager(*defaults);
        // Matches keep the history's order: a case-sensitive sort would put "ABBA" before "Abba".
        QCOMPARE(manager.getSortedHistoryArrayWithString(text), expected);
    }

    void clearingAndGrowth()
    {
        {
            UserDefaults defaults(path());
            ZRSearchHistoryManager manager(defaults);
            QVERIFY(manager.isHistoryEmpty());
            QVERIFY(defaults.hasKey(UD_HISTORY_ARRAY)); // written back on creation
            // Each new number goes to the front, so 499 ends up first and 0 last, with no entry
            // dropped at 500.
            for (int i = 0; i < 500; ++i)
                manager.addStringToHistory(QString::number(i));
            QCOMPARE(manager.historyArray().size(), 500);
            QCOMPARE(manager.historyArray().first(), QStringLiteral("499"));
            QCOMPARE(manager.historyArray().last(), QStringLiteral("0"));
        }
        {
            UserDefaults defaults(path());
            ZRSearchHistoryManager manager(defaults);
            QCOMPARE(manager.historyArray().size(), 500);
            manager.clearHistory();
            QVERIFY(manager.isHistoryEmpty());
        }
        UserDefaults reread(path());
        // Clearing leaves an empty list under the key and does not remove the key.
        QVERIFY(reread.hasKey(UD_HISTORY_ARRAY));
        QCOMPARE(reread.objectForKey(UD_HISTORY_ARRAY).toList().size(), 0);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
ZARNIK_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
