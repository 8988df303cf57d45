/*
 * Keeps one session in memory and mirrors it to a protobuf file. Starting the session fills in the
 * key, time and version and writes the record; a changed user identifier rewrites the whole file
 * once the session has started. An identifier given earlier waits in memory and goes out with the
 * first write. readSession turns such a file back into a Session.
 */
#include "UsageAnalytics.h"

#include "AppConfig.h"
#include "Clock.h"
#include "ReportFiles.h"
#include "ReportsLogging.h"
#include "SharedInstance.h"

#include "reports.pb-c.h"

#include <memory>

UsageAnalytics &UsageAnalytics::sharedAnalytics()
{
    return SharedInstance<UsageAnalytics>::require("UsageAnalytics::sharedAnalytics");
}

QString UsageAnalytics::sessionRecordPath()
{
    const QString directory = ReportFiles::privateDirectory(QStringLiteral("Analytics"));
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/session.pb");
}

void UsageAnalytics::startSession(const QString &key)
{
    if (m_started) {
        qCDebug(lcReports) << "the analytics session is already started; ignored";
        return;
    }
    m_started = true;
    m_session.key = key;
    m_session.sessionStart = Clock::now();
    m_session.applicationVersion = AppConfig::shortVersionString();
    writeSessionRecord();
    qCInfo(lcReports) << "analytics session started (local only)";
}

void UsageAnalytics::setUserID(const QString &userID)
{
    // Null and empty strings compare equal, so the isNull test lets an empty identifier replace
    // one that was never set.
    if (userID == m_session.userID && !m_session.userID.isNull())
        return;
    m_session.userID = userID;
    if (m_started)
        writeSessionRecord();
}

void UsageAnalytics::writeSessionRecord()
{
    const QString path = sessionRecordPath();
    if (path.isEmpty())
        return;
    // These arrays must outlive the packing below, since the message holds bare pointers into
    // them.
    QByteArray key = m_session.key.toUtf8();
    QByteArray version = m_session.applicationVersion.toUtf8();
    QByteArray userID = m_session.userID.toUtf8();
    Zarnik__AnalyticsSession message = ZARNIK__ANALYTICS_SESSION__INIT;
    message.key = key.data();
    message.has_session_start_time = true;
    message.session_start_time = m_session.sessionStart.toMSecsSinceEpoch();
    message.application_version = version.data();
    if (!m_session.userID.isNull())
        message.user_id = userID.data();

    // The buffer has exactly the packed size and needs no clearing, because packing fills it
    // whole.
    QByteArray bytes(qsizetype(zarnik__analytics_session__get_packed_size(&message)), Qt::Uninitialized);
    zarnik__analytics_session__pack(&message, reinterpret_cast<uint8_t *>(bytes.data()));
    ReportFiles::writePrivateFile(path, bytes);
}

std::optional<UsageAnalytics::Session> UsageAnalytics::readSession(const QString &path)
{
    const std::optional<QByteArray> bytes = ReportFiles::readRecordFile(path);
    if (!bytes)
        return std::nullopt;
    std::unique_ptr<Zarnik__AnalyticsSession, void (*)(Zarnik__AnalyticsSession *)> message(
        zarnik__analytics_session__unpack(nullptr, size_t(bytes->size()), reinterpret_cast<const uint8_t *>(bytes->constData())),
        [](Zarnik__AnalyticsSession *m) { zarnik__analytics_session__free_unpacked(m, nullptr); });
    // Unpacking gives null for bytes that are not a valid message.
    if (!message || !message->key)
        return std::nullopt;
    Session session;
    session.key = QString::fromUtf8(message->key);
    // Fields missing from the record leave their members in the default state: an invalid time or
    // a null string.
    if (message->has_session_start_time)
        session.sessionStart = QDateTime::fromMSecsSinceEpoch(message->session_start_time, Qt::UTC);
    if (message->application_version)
        session.applicationVersion = QString::fromUtf8(message->application_version);
    if (message->user_id)
        session.userID = QString::fromUtf8(message->user_id);
    return session;
}
