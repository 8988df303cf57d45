/*
 * Exercises the non-visual basics: named notifications, work queued for the main thread, typed
 * settings kept in a file, and a counter of network activity. Each test builds its own objects on
 * the stack, so no state passes between tests. Where threads are involved, work handed over from a
 * worker runs only once the main thread's event loop turns. The tests use this by blocking the
 * main thread first, checking that nothing has happened, and then letting the loop run.
 */
#include "MainThread.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <QThread>

#include <memory>

// The notification centre, user defaults, the main-thread helpers and the activity counter.
class PlatformCoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notificationsReachObserversInOrder()
    {
        NotificationCenter center;
        QObject screen;
        QStringList seen;
        // Both observers of NTF_A belong to the same object, so registering again adds a handler
        // and does not replace the first. They are called in the order of registration.
        center.addObserver(QStringLiteral("NTF_A"), &screen, [&](const Notification &n) {
            seen << QStringLiteral("first:") + n.userInfo.value(QStringLiteral("count")).toString();
        });
        center.addObserver(QStringLiteral("NTF_A"), &screen, [&](const Notification &) { seen << QStringLiteral("second"); });
        center.addObserver(QStringLiteral("NTF_B"), &screen, [&](const Notification &) { seen << QStringLiteral("b"); });
        center.post(QStringLiteral("NTF_A"), {{QStringLiteral("count"), QStringLiteral("5")}});
        QCOMPARE(seen, (QStringList{QStringLiteral("first:5"), QStringLiteral("second")}));
        // Posting a name without observers is allowed and does nothing.
        center.post(QStringLiteral("NTF_NOBODY"));
        QCOMPARE(seen.size(), 2);
    }

    void destroyedObserversAreNeverCalled()
    {
        NotificationCenter center;
        int calls = 0;
        auto screen = std::make_unique<QObject>();
        center.addObserver(QStringLiteral("NTF_A"), screen.get(), [&](const Notification &) { ++calls; });
        center.post(QStringLiteral("NTF_A"));
        // Destroying the object is all the unregistering there is. The entry has to disappear as
        // well, not just be skipped, hence the count of 0 at the end.
        screen.reset();
        center.post(QStringLiteral("NTF_A"));
        QCOMPARE(calls, 1);
        QCOMPARE(center.observerCount(QStringLiteral("NTF_A")), 0);
    }

    void handlerMayRemoveAnotherObserver()
    {
        NotificationCenter center;
        QObject first, second;
        int secondCalls = 0;
        // The removal happens in the middle of a post, when second is next in line. It has to take
        // effect for that same post, so the list of observers cannot be fixed when the post
        // begins.
        center.addObserver(QStringLiteral("NTF_A"), &first, [&](const Notification &) { center.removeObserver(&second); });
        center.addObserver(QStringLiteral("NTF_A"), &second, [&](const Notification &) { ++secondCalls; });
        center.post(QStringLiteral("NTF_A"));
        QCOMPARE(secondCalls, 0);
    }

    void postFromAnotherThreadArrivesOnMain()
    {
        NotificationCenter center;
        QObject screen;
        bool onMain = false;
        int calls = 0;
        center.addObserver(QStringLiteral("NTF_A"), &screen, [&](const Notification &) {
            onMain = isMainThread();
            ++calls;
        });
        std::unique_ptr<QThread> thread(QThread::create([&] { center.post(QStringLiteral("NTF_A")); }));
        thread->start();
        thread->wait();
        // wait() blocks the main thread without running its event loop, so the notification is
        // still queued at this point. A call counted here would have run on the worker thread.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(onMain);
    }

    void runOnMainRunsLaterOnTheMainThread()
    {
        bool ran = false, onMain = false;
        std::unique_ptr<QThread> thread(QThread::create([&] { runOnMain([&] { ran = true; onMain = isMainThread(); }); }));
        thread->start();
        thread->wait();
        QTRY_VERIFY(ran);
        QVERIFY(onMain);
        bool queued = false;
        // Even when called on the main thread the work is queued and not run on the spot, so code
        // after the call can count on going first.
        runOnMain([&] { queued = true; });
        QVERIFY(!queued);
        QTRY_VERIFY(queued);

        // Work for an object runs only while the object lives, from any thread.
        int kept = 0, dropped = 0;
        QObject living;
        auto gone = std::make_unique<QObject>();
        std::unique_ptr<QThread> poster(QThread::create([&] {
            runOnMain(&living, [&] { ++kept; });
            runOnMain(gone.get(), [&] { ++dropped; });
        }));
        poster->start();
        poster->wait();
        // Destroyed after its work was queued but before the event loop ran, so that work must be
        // thrown away.
        gone.reset();
        runOnMain(&living, [&] { ++kept; });
        // One run was queued by the worker and one by the main thread, which makes 2.
        QTRY_COMPARE(kept, 2);
        // One more round of events, so that work wrongly kept for the destroyed object would have
        // run before the check.
        QCoreApplication::processEvents();
        QCOMPARE(dropped, 0);
    }

    void userDefaultsKeepTypesAcrossProcesses_data()
    {
        QTest::addColumn<QVariant>("value");
        // The rows are values that easily change type or shape in a text file: an empty list, a
        // list of one that could become a plain string, commas inside elements, digits that are a
        // string, and an empty string that could turn into an absent one.
        QTest::newRow("empty array") << QVariant(QStringList{});
        QTest::newRow("one-element array") << QVariant(QStringList{QStringLiteral("Queen")});
        QTest::newRow("array with commas") << QVariant(QStringList{QStringLiteral("a, b"), QStringLiteral("Кино")});
        QTest::newRow("integer") << QVariant(qint64(7));
        QTest::newRow("bool") << QVariant(false);
        QTest::newRow("string") << QVariant(QStringLiteral("12345"));
        QTest::newRow("empty string") << QVariant(QStringLiteral(""));
    }

    void userDefaultsKeepTypesAcrossProcesses()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            UserDefaults defaults(path);
            defaults.setObject(QStringLiteral("K"), value);
            QVERIFY(defaults.synchronize());
        }
        // The writing instance is already gone, so what is read here can only have come from the
        // file.
        UserDefaults reread(path); // a fresh instance reads the file
        QVERIFY(reread.hasKey(QStringLiteral("K")));
        switch (value.typeId()) {
        case QMetaType::QStringList:
            QCOMPARE(reread.stringArrayForKey(QStringLiteral("K")), value.toStringList());
            break;
        case QMetaType::LongLong:
            QCOMPARE(reread.integerForKey(QStringLiteral("K")), value.toLongLong());
            break;
        case QMetaType::Bool:
            QCOMPARE(reread.boolForKey(QStringLiteral("K")), value.toBool());
            // boolForKey alone would not show whether false came back as some other type that
            // converts to it, so the stored type is checked too.
            QCOMPARE(reread.objectForKey(QStringLiteral("K")).typeId(), int(QMetaType::Bool));
            break;
        default:
            QCOMPARE(reread.stringForKey(QStringLiteral("K")), value.toString());
            // An empty string has to differ from a missing key, for which stringForKey returns a
            // null string.
            QVERIFY(!reread.stringForKey(QStringLiteral("K")).isNull());
        }
    }

    void userDefaultsAbsentAndRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        UserDefaults defaults(path);
        QVERIFY(!defaults.hasKey(QStringLiteral("UD_X")));
        // Absent keys give zero, false, a null string or an empty list. Only hasKey tells a stored
        // 0 from no value.
        QCOMPARE(defaults.integerForKey(QStringLiteral("UD_X")), 0);
        QCOMPARE(defaults.boolForKey(QStringLiteral("UD_X")), false);
        QVERIFY(defaults.stringForKey(QStringLiteral("UD_X")).isNull());
        QVERIFY(defaults.stringArrayForKey(QStringLiteral("UD_X")).isEmpty());
        defaults.setString(QStringLiteral("UD_X"), QStringLiteral("42"));
        // Reading converts where it can: the string "42" is returned as the integer 42.
        QCOMPARE(defaults.integerForKey(QStringLiteral("UD_X")), 42);
        defaults.removeObjectForKey(QStringLiteral("UD_X"));
        QVERIFY(defaults.synchronize());
        // A fresh instance on the same path shows that the removal reached the file and not just
        // the memory of the first one.
        QVERIFY(!UserDefaults(path).hasKey(QStringLiteral("UD_X")));
    }

    void userDefaultsSurviveAGarbageFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Content that cannot be parsed counts as no settings at all, and the object still has to
        // accept new values afterwards.
        file.write("\x01\x02 not json {");
        file.close();
        UserDefaults defaults(path);
        QVERIFY(!defaults.hasKey(QStringLiteral("UD_SEARCH_MODE")));
        defaults.setInteger(QStringLiteral("UD_SEARCH_MODE"), 2);
        QCOMPARE(defaults.integerForKey(QStringLiteral("UD_SEARCH_MODE")), 2);
    }

    void standardDefaultsLiveInTheConfigDir()
    {
        const QString path = UserDefaults::standardFilePath();
        QVERIFY2(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")), qPrintable(path));
        QVERIFY(path.endsWith(u"/Zarnik/Zarnik.json"));
    }

    void activityCounterNeverGoesBelowZero()
    {
        NetworkActivity activity;
        QCOMPARE(activity.activityCount(), 0);
        QList<int> changes;
        QMetaObject::Connection c = connect(&activity, &NetworkActivity::activityCountChanged, this,
                                            [&](int count) { changes << count; });
        activity.incrementActivityCount();
        activity.incrementActivityCount();
        // The indicator shows while the count is above zero, so after two increments it takes two
        // decrements to hide it.
        QVERIFY(activity.isNetworkActivityIndicatorVisible());
        activity.decrementActivityCount();
        activity.decrementActivityCount();
        QVERIFY(!activity.isNetworkActivityIndicatorVisible());
        // Has to be announced before the call that logs it. It also makes the test fail if the
        // warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, "network activity decremented below zero");
        activity.decrementActivityCount();
        QCOMPARE(activity.activityCount(), 0);
        // The surplus decrement is refused without a signal: there is neither a −1 nor a second 0.
        QCOMPARE(changes, (QList<int>{1, 2, 1, 0}));
        // The handler writes to a local list but is tied to the test object, which lives on. The
        // list is also destroyed before the counter, so the link is cut while both still exist.
        disconnect(c);
    }
};

ZARNIK_TEST_MAIN(PlatformCoreTest)
#include "tst_platformcore.moc"
