/*
 * Crashes a helper process on purpose, then checks the records that it and this process leave on
 * disk. Setup lets one helper die in the test's own data directory, adds damaged files beside its
 * report, and only then starts the shared reporter and analytics client under a fixed clock. The
 * tests that follow read the session records and reports back from disk and compare them with what
 * was passed in. They share that state and build on each other, so their order matters. The last
 * one searches the captured log for the identifiers and names used along the way.
 */
#include "AppConfig.h"
#include "Clock.h"
#include "CrashReporter.h"
#include "SharedInstance.h"
#include "TestEnvironment.h"
#include "UsageAnalytics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

// Compared for equality, so a file with mode 0644 fails as surely as one its owner cannot read.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateDirectory = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Owner bits only; QFileInfo also reports the "User" bits.
QFile::Permissions modeOf(const QString &path)
{
    // For a 0600 file of the current user this holds the owner and the user read/write bits;
    // removing the latter leaves exactly kPrivateFile. Group and other bits stay, so wider access
    // still shows.
    const QFile::Permissions all = QFileInfo(path).permissions();
    return all & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// The defaults stand for a helper that did not finish: NormalExit with -1 fails the callers'
// CrashExit check.
struct HelperRun {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QString output;
};

// Runs the crashing helper with the given data directory (empty: the test's own).
HelperRun runHelper(const QString &how, const QString &userName, const QString &dataHome = QString())
{
    QProcess process;
    // Puts stderr into the same output, since Qt's default logging may go there and callers search
    // the text for identifiers.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!dataHome.isEmpty()) {
        // setProcessEnvironment replaces the whole environment, so start from a copy of the
        // current one and change a single variable. Without this step the child inherits the
        // environment unchanged and writes where this process looks.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(ZARNIK_CRASH_HELPER), {how, userName});
    HelperRun run;
    // False after 60 seconds, and also when the helper could not be started.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed child to end before the QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode(); // the signal's number after a crash
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in declaration order. Moving a test can
// change what its checks see: the session records, the clock and m_personalData carry over from
// one to the next.
class CrashAnalyticsTest : public QObject
{
    Q_OBJECT

    // One reporter and one analytics client for this whole run, as the application has.
    Installed<CrashReporter> m_reporter;
    Installed<UsageAnalytics> m_analytics;
    std::unique_ptr<test::LogCapture> m_log;
    // A fixed UTC time lets the session start read from disk be compared exactly.
    const QDateTime m_start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QString m_earlierUser = QStringLiteral("111 Прежний Пользователь");
    // Grows as tests set user names, and is searched for in the log at the end. Initialised from
    // m_earlierUser, so it must stay declared after it.
    QStringList m_personalData = {m_earlierUser};
    QByteArray m_earlierReport;

private Q_SLOTS:
    // An earlier run died and left its report and some damaged files; then this run starts.
    void initTestCase()
    {
        // Enables debug messages of these categories too, so that the log check at the end also
        // covers them.
        QLoggingCategory::setFilterRules(QStringLiteral("zarnik.*=true"));
        m_log = std::make_unique<test::LogCapture>();

        // No data directory is given, so the report lands where this process will look for pending
        // ones. It has to happen before the reporter starts here.
        const HelperRun earlier = runHelper(QStringLiteral("abort"), m_earlierUser);
        QCOMPARE(earlier.exitStatus, QProcess::CrashExit);
        const QString directory = CrashReporter::reportsDirectory();
        const QStringList left = QDir(directory).entryList({QStringLiteral("*.crash")}, QDir::Files);
        // Also shows that the directory held no older .crash files, and makes first() below valid.
        QCOMPARE(left.size(), 1);
        QFile report(directory + u'/' + left.first());
        QVERIFY(report.open(QIODevice::ReadOnly));
        m_earlierReport = report.readAll();

        // The file is closed when the lambda returns, so its bytes are on disk before the reporter
        // looks.
        const auto plant = [&](const QString &name, const QByteArray &bytes) {
            QFile file(directory + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        plant(QStringLiteral("garbage.crash"), QByteArray("\xff\xff\xff\xff\x0f not a report", 19));
        plant(QStringLiteral("empty.crash"), QByteArray());
        // A real report without its last three bytes: the beginning is intact and only the end
        // gives the damage away.
        plant(QStringLiteral("truncated.crash"), m_earlierReport.left(m_earlierReport.size() - 3));
        // Must be read before the reporter starts, while the record is still the earlier run's. It
        // parses as a record, so it has to be skipped for lacking a crash, not for being
        // unreadable.
        QFile session(CrashReporter::sessionRecordPath()); // a record without the crash fields
        QVERIFY(session.open(QIODevice::ReadOnly));
        plant(QStringLiteral("session-only.crash"), session.readAll());

        // Set before both starts, because the tests expect m_start as the session start in both
        // records.
        Clock::setNow(m_start);
        CrashReporter::sharedReporter().startWithIdentifier(AppConfig::crashReportingID());
        UsageAnalytics::sharedAnalytics().startSession(AppConfig::analyticsKey());
        QVERIFY(CrashReporter::sharedReporter().isStarted());
        QVERIFY(UsageAnalytics::sharedAnalytics().isStarted());
    }

    void earlierCrashIsListedAndDamagedFilesSkipped()
    {
        const QList<CrashReporter::Report> pending = CrashReporter::sharedReporter().pendingCrashReports();
        // Five .crash files are present, the real one and four planted, and just the real one may
        // be listed.
        QCOMPARE(pending.size(), 1);
        const CrashReporter::Report &report = pending.first();
        QCOMPARE(report.identifier, AppConfig::crashReportingID());
        QCOMPARE(report.userName, m_earlierUser);
        QCOMPARE(report.signalNumber, SIGABRT);
        QCOMPARE(report.reason, QStringLiteral("SIGABRT"));
        QVERIFY(report.crashTime.isValid());
        // Local only: the report stays where it was.
        QVERIFY(QFile::exists(report.filePath));
        QCOMPARE(QFileInfo(report.filePath).dir().absolutePath(), QDir(CrashReporter::reportsDirectory()).absolutePath());
    }

    void sessionRecordsAreWritten()
    {
        const std::optional<CrashReporter::Report> crash = CrashReporter::readRecord(CrashReporter::sessionRecordPath());
        QVERIFY(crash);
        QCOMPARE(crash->identifier, AppConfig::crashReportingID());
        QCOMPARE(crash->applicationVersion, AppConfig::shortVersionString());
        QCOMPARE(crash->sessionStart, m_start);
        // Zero and an invalid crash time are what tell a session record from a crash report.
        QCOMPARE(crash->signalNumber, 0);
        QVERIFY(!crash->crashTime.isValid());

        const std::optional<UsageAnalytics::Session> session = UsageAnalytics::readSession(UsageAnalytics::sessionRecordPath());
        QVERIFY(session);
        QCOMPARE(session->key, AppConfig::analyticsKey());
        QCOMPARE(session->applicationVersion, AppConfig::shortVersionString());
        QCOMPARE(session->sessionStart, m_start);
    }

    void userIdentifierIsWritten_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("id, surname, first name") << QStringLiteral("987654321 Иванов Иван");
        QTest::newRow("names not loaded") << QStringLiteral("987654321 (null) (null)");
        // 5010 characters, which is 10010 bytes in UTF-8, so a length limit in either record would
        // show as a mismatch.
        QTest::newRow("long") << QStringLiteral("987654321 ") + QString(5000, u'Ж');
    }

    void userIdentifierIsWritten()
    {
        QFETCH(QString, identifier);
        // Noted before any check can fail, so the log search still covers this name.
        m_personalData << identifier;
        CrashReporter::sharedReporter().setUserName(identifier);
        UsageAnalytics::sharedAnalytics().setUserID(identifier);

        const std::optional<CrashReporter::Report> crash = CrashReporter::readRecord(CrashReporter::sessionRecordPath());
        QVERIFY(crash);
        QCOMPARE(crash->userName, identifier);
        // Writing the user name must not lose the fields stored at start.
        QCOMPARE(crash->identifier, AppConfig::crashReportingID());
        const std::optional<UsageAnalytics::Session> session = UsageAnalytics::readSession(UsageAnalytics::sessionRecordPath());
        QVERIFY(session);
        QCOMPARE(session->userID, identifier);
        QCOMPARE(session->key, AppConfig::analyticsKey());
    }

    void startTwiceIsIgnored()
    {
        // A day later, so a second start that took effect would show 2 March instead of 1 March.
        // The two literals below are searched for in the log at the end and must match there.
        Clock::setNow(m_start.addDays(1));
        CrashReporter::sharedReporter().startWithIdentifier(QStringLiteral("0123456789abcdef01234567"));
        UsageAnalytics::sharedAnalytics().startSession(QStringLiteral("ABCDEFGHIJ0123456789"));
        Clock::resetNow();

        const std::optional<CrashReporter::Report> crash = CrashReporter::readRecord(CrashReporter::sessionRecordPath());
        QVERIFY(crash);
        QCOMPARE(crash->identifier, AppConfig::crashReportingID());
        QCOMPARE(crash->sessionStart, m_start);
        const std::optional<UsageAnalytics::Session> session = UsageAnalytics::readSession(UsageAnalytics::sessionRecordPath());
        QVERIFY(session);
        QCOMPARE(session->key, AppConfig::analyticsKey());
        QCOMPARE(session->sessionStart, m_start);
    }

    void crashLeavesReport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("reason");
        // The first column is the argument handed to the helper; the numbers come from the
        // platform's headers because some, such as SIGBUS, differ between systems.
        QTest::newRow("invalid write") << QStringLiteral("null-write") << int(SIGSEGV) << QStringLiteral("SIGSEGV");
        QTest::newRow("abort") << QStringLiteral("abort") << int(SIGABRT) << QStringLiteral("SIGABRT");
        QTest::newRow("bus error") << QStringLiteral("SIGBUS") << int(SIGBUS) << QStringLiteral("SIGBUS");
        QTest::newRow("arithmetic") << QStringLiteral("SIGFPE") << int(SIGFPE) << QStringLiteral("SIGFPE");
        QTest::newRow("illegal instruction") << QStringLiteral("SIGILL") << int(SIGILL) << QStringLiteral("SIGILL");
    }

    void crashLeavesReport()
    {
        QFETCH(QString, how);
        QFETCH(int, signalNumber);
        QFETCH(QString, reason);
        // A fresh directory for each row keeps the count of one report true and leaves the test's
        // own pending reports alone.
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());
        const QString userName = QStringLiteral("555000111 Петров Пётр");

        const HelperRun run = runHelper(how, userName, dataHome.path());
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QCOMPARE(run.exitCode, signalNumber); // died by the signal itself, after the report
        QVERIFY2(!run.output.contains(AppConfig::crashReportingID()), qPrintable(run.output));
        QVERIFY(!run.output.contains(userName));

        // Spelled out because reportsDirectory() answers for this process, not for the helper's
        // changed XDG_DATA_HOME.
        const QString directory = dataHome.path() + QStringLiteral("/Zarnik/CrashReports");
        const QList<CrashReporter::Report> reports = CrashReporter::readReports(directory);
        QCOMPARE(reports.size(), 1);
        const CrashReporter::Report &report = reports.first();
        QCOMPARE(report.identifier, AppConfig::crashReportingID());
        QCOMPARE(report.applicationVersion, AppConfig::shortVersionString());
        QCOMPARE(report.userName, userName);
        QCOMPARE(report.signalNumber, signalNumber);
        QCOMPARE(report.reason, reason);
        // Only validity is checked: the helper is a separate process, which the clock set here
        // does not reach.
        QVERIFY(report.sessionStart.isValid());
        QVERIFY(report.crashTime.isValid());

        // Nothing half written is left, and the report is the user's alone.
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden).size(), 2); // the report and session.pb
        QCOMPARE(modeOf(report.filePath), kPrivateFile);
        QCOMPARE(modeOf(directory), kPrivateDirectory);
    }

    void filesArePrivate()
    {
        // With no pending report, value(0) gives a default one, and its empty path then fails the
        // existence check below.
        const QString earlierReport = CrashReporter::sharedReporter().pendingCrashReports().value(0).filePath;
        for (const QString &file : {CrashReporter::sessionRecordPath(), UsageAnalytics::sessionRecordPath(), earlierReport}) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(modeOf(file), kPrivateFile);
            QCOMPARE(modeOf(QFileInfo(file).path()), kPrivateDirectory);
        }
    }

    // Last: covers everything logged above, the helper's start included.
    void logNeverCarriesIdentifiers()
    {
        // An empty capture would let every check below pass without proving anything.
        QVERIFY(!m_log->messages().isEmpty());
        QVERIFY(!m_log->contains(AppConfig::crashReportingID()));
        QVERIFY(!m_log->contains(AppConfig::analyticsKey()));
        QVERIFY(!m_log->contains(QStringLiteral("0123456789abcdef01234567")));
        QVERIFY(!m_log->contains(QStringLiteral("ABCDEFGHIJ0123456789")));
        for (const QString &personal : std::as_const(m_personalData))
            QVERIFY(!m_log->contains(personal));
        // The number alone, since a message such as "user 987654321" contains none of the full
        // strings searched for above.
        QVERIFY(!m_log->contains(QStringLiteral("987654321")));
    }
};

ZARNIK_TEST_MAIN(CrashAnalyticsTest)
#include "tst_crashanalytics.moc"
