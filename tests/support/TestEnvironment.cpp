/*
 * Points a test process at scratch XDG directories and records Qt log messages through a handler
 * installed for the whole process. The log and the chained handler are globals shared by all
 * LogCapture objects, so only one may live at a time: a second would clear the first one's
 * messages.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>

#include <cstdlib>

namespace test {

void isolateEnvironment()
{
    static QTemporaryDir *scratch = nullptr;
    if (scratch)
        return;
    scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zarnik-xdg-XXXXXX"));
    // Destroyed at normal process exit; deleting the QTemporaryDir removes the directory with its
    // contents.
    static struct Cleanup {
        ~Cleanup() { delete scratch; }
    } cleanup;
    const QString root = scratch->path();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString dir = root + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    }
}

namespace {
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_chained = nullptr;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    g_chained = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

bool LogCapture::contains(const QString &needle) const
{
    const QStringList all = messages();
    return std::any_of(all.cbegin(), all.cend(), [&](const QString &m) { return m.contains(needle); });
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends before the message is passed on, so a chained handler that logs again does
        // not deadlock.
        QMutexLocker lock(&g_logMutex);
        g_log.append(message);
    }
    if (g_chained)
        g_chained(type, context, message);
}

} // namespace test
