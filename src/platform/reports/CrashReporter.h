#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The crash-reporting client. Local only: it keeps a session record and, when the process dies
// by a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), leaves one crash report, both
// protobuf encoded in <XDG data dir>/Zarnik/CrashReports. Reports of earlier runs are read back at
// start and stay in that folder. Nothing is sent anywhere, and neither the identifier nor the
// user name is ever logged. Used from the main thread.
class CrashReporter
{
public:
    // A decoded record. A session record has no crash fields (signalNumber 0, no crashTime).
    struct Report {
        QString identifier;
        QString applicationVersion;
        QDateTime sessionStart;
        QString userName;
        QDateTime crashTime;
        int signalNumber = 0;
        QString reason; // the signal's name, "SIGSEGV"
        QString filePath;
    };

    static CrashReporter &sharedReporter();

    CrashReporter();
    ~CrashReporter(); // a crash after this is no longer reported
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    // Only the first call counts: it reads the earlier reports, writes the session record and
    // installs the fatal-signal handlers.
    void startWithIdentifier(const QString &identifier);
    bool isStarted() const { return m_started; }

    // Goes into the session record and into a later crash report; may come before the start.
    void setUserName(const QString &userName);

    // The crash reports that earlier runs left, oldest first, as read at start.
    const QList<Report> &pendingCrashReports() const { return m_pendingReports; }

    static QString reportsDirectory(); // created on first use
    static QString sessionRecordPath();
    // Every readable crash report in the folder, oldest first; unreadable files are skipped.
    static QList<Report> readReports(const QString &directory);
    // One record; nothing when the file is missing, not a record or lacks the identifier.
    static std::optional<Report> readRecord(const QString &path);

    // The pre-encoded session record the fatal-signal handler writes (defined in the source).
    struct Encoded;

private:
    void publishSessionRecord();

    bool m_started = false;
    QString m_identifier;
    QString m_userName;
    QDateTime m_sessionStart;
    QList<Report> m_pendingReports;
};
