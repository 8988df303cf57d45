#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The usage-analytics client. Local only: the session (key, start time, application version and,
// once known, the user identifier) is one protobuf record in <XDG data dir>/Zarnik/Analytics,
// rewritten when the user identifier arrives. No events are recorded, nothing is sent anywhere,
// and neither the key nor the user identifier is ever logged. Used from the main thread.
class UsageAnalytics
{
public:
    struct Session {
        QString key;
        QDateTime sessionStart;
        QString applicationVersion;
        QString userID;
    };

    static UsageAnalytics &sharedAnalytics();

    UsageAnalytics() = default;
    UsageAnalytics(const UsageAnalytics &) = delete;
    UsageAnalytics &operator=(const UsageAnalytics &) = delete;

    // Only the first call counts.
    void startSession(const QString &key);
    bool isStarted() const { return m_started; }

    // Written into the session record; may come before the start.
    void setUserID(const QString &userID);

    static QString sessionRecordPath(); // its folder is created on first use
    // Nothing when the file is missing, not a session record or lacks the key.
    static std::optional<Session> readSession(const QString &path);

private:
    void writeSessionRecord();

    bool m_started = false;
    Session m_session;
};
