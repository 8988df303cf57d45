#include "AppConfig.h"
#include "AppDelegate.h"
#include "AppWindow.h"
#include "CRootViewController.h"
#include "DocumentsDirectory.h"
#include "ImageLoader.h"
#include "LegacyImport.h"
#include "ManagedObjectContext.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRDataModel.h"
#include "ZRMusic.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>

namespace {

// The download list an earlier version left: two tracks, "77" the newer.
const QByteArray kLegacyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><array>\n"
    "<dict><key>aid</key><string>76</string><key>owner_id</key><string>-2001</string><key>artist</key><string>Кино</string>\n"
    "<key>title</key><string>Звезда</string><key>url</key><string>https://cs1.vk.me/p1/a.mp3</string><key>duration</key><integer>200</integer></dict>\n"
    "<dict><key>aid</key><string>77</string><key>owner_id</key><string>-2001</string><key>artist</key><string>Кино</string>\n"
    "<key>title</key><string>Группа крови</string><key>url</key><string>https://cs1.vk.me/p1/b.mp3</string><key>duration</key><string>215</string></dict>\n"
    "</array></plist>\n";

// True only when all the bytes were accepted, so a partial write fails the caller's check.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString inDocuments(const QString &name)
{
    return documentsDirectory() + u'/' + name;
}

// Also false when there is no default context, so a missing store reads as a missing track.
bool stored(const QString &mID)
{
    ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    return context && context->findFirst<ZRMusic>(ZRMusicAttributes::mID, mID) != nullptr;
}

} // namespace

// The launch as the application runs it, over a composition root of its own and the stand-in.
class AppDelegateTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;

    // What an earlier version and earlier runs left in the documents folder.
    void leaveEarlierFiles()
    {
        // The folder is emptied first, so files of an earlier case cannot satisfy or spoil the
        // checks.
        QDir(documentsDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(documentsDirectory()));
        QVERIFY(writeFile(legacyDownloadsPath(), kLegacyList));
        // Only track 77 gets a file. Track 76 shows that a listed track is imported without one.
        QVERIFY(writeFile(inDocuments(QStringLiteral("77.mp3")), "ID3"));
        QVERIFY(writeFile(inDocuments(QStringLiteral("orphan.mp3")), "ID3"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_standin.start()); }

    void cleanupTestCase() { m_standin.stop(); }

    void launchBringsTheSystemUpInOrder()
    {
        leaveEarlierFiles();
        test::Root root;
        m_standin.signIn(); // a returning user: no sign-in page
        // The start-up milestones that the start-up benchmark times, asked for as it asks.
        QLoggingCategory::setFilterRules(QStringLiteral("zarnik.app.startup.info=true"));
        // Static because the message handler is a plain function pointer: its lambda can capture
        // nothing.
        static QStringList milestones;
        static QtMessageHandler passOn = nullptr;
        milestones.clear();
        passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (qstrcmp(context.category, "zarnik.app.startup") == 0)
                milestones.append(message);
            // Other messages, and the milestones too, still reach the handler that was there
            // before.
            passOn(type, context, message);
        });
        // Runs on an early return from a failed check as well. Being declared before the delegate,
        // it is destroyed after it, so messages from the delegate's end still pass through the
        // handler.
        const auto restore = qScopeGuard([] {
            qInstallMessageHandler(passOn);
            QLoggingCategory::setFilterRules(QString());
        });
        AppDelegate delegate(root);
        QVERIFY(delegate.applicationDidFinishLaunchingWithOptions());

        QVERIFY(root.networkActivity().isEnabled());
        QVERIFY(root.crashReporter().isStarted());
        QVERIFY(root.usageAnalytics().isStarted());

        // Imported before the sweep: the imported track keeps its file, the orphan goes.
        QVERIFY(stored(QStringLiteral("76")));
        QVERIFY(stored(QStringLiteral("77")));
        QVERIFY(!QFile::exists(legacyDownloadsPath()));
        QVERIFY(QFile::exists(inDocuments(QStringLiteral("77.mp3"))));
        QVERIFY(!QFile::exists(inDocuments(QStringLiteral("orphan.mp3"))));

        // Written through at once.
        QCOMPARE(root.userDefaults().stringForKey(QStringLiteral("currentVersion")), AppConfig::shortVersionString());
        // A second object over the same file shows that the version has reached the disk, not just
        // the memory of the root's defaults.
        QCOMPARE(UserDefaults(UserDefaults::standardFilePath()).stringForKey(QStringLiteral("currentVersion")),
                 AppConfig::shortVersionString());

        const std::shared_ptr<AppWindow> window = delegate.window();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(AppWindow::kWidth, AppWindow::kHeight));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(delegate.rootViewController());
        QVERIFY(window->rootViewController() == delegate.rootViewController());
        QVERIFY(delegate.rootViewController()->view()->isVisible());
        QVERIFY(SharedInstance<ImageLoader>::get()); // the screens' image loader is there
        QTRY_COMPARE(milestones.size(), 2);
        // Compared as a set because the order of the two milestones is not part of the check.
        QCOMPARE(QSet<QString>(milestones.cbegin(), milestones.cend()),
                 (QSet<QString>{QStringLiteral("window mapped"), QStringLiteral("root screen drawn")}));

        // Ending the application must close the store while the root itself is still alive.
        delegate.applicationWillTerminate();
        QVERIFY(!root.store().context());
    }

    // A store that cannot be opened: nothing is imported or swept, and the list waits for a
    // launch that can keep its tracks.
    void withoutAnOpenStoreNothingIsLost()
    {
        leaveEarlierFiles();
        QTemporaryDir folder;
        const QString broken = folder.filePath(QStringLiteral("broken.sqlite"));
        // These bytes lack the header of an SQLite database, so the file exists but cannot be
        // opened as a store.
        QVERIFY(writeFile(broken, "not a database"));
        AppRoot::Options options;
        options.storePath = broken;
        test::Root root(options);
        // Confirms the setup: with an open store the checks below would test something else.
        QVERIFY(!root.store().context() || !root.store().context()->isOpen());
        m_standin.signIn();
        AppDelegate delegate(root);
        QVERIFY(delegate.applicationDidFinishLaunchingWithOptions());

        QVERIFY(QFile::exists(legacyDownloadsPath()));
        QVERIFY(QFile::exists(inDocuments(QStringLiteral("77.mp3"))));
        // The orphan stays as well: without a store there is no telling which files belong to a
        // track.
        QVERIFY(QFile::exists(inDocuments(QStringLiteral("orphan.mp3"))));
        QTRY_VERIFY(delegate.window()->isVisible()); // the application still comes up
    }
};

ZARNIK_WIDGET_TEST_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
