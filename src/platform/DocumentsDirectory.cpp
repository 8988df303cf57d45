#include "DocumentsDirectory.h"

#include "AppConfig.h"
#include "PlatformLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the directory if needed. Only a directory we create is made private; one that already
// exists keeps the permissions its owner gave it.
void ensureDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent) || !QDir().mkdir(path, kPrivate)) {
        if (!QFileInfo(path).isDir()) // lost a race with another thread is fine
            qCWarning(lcPlatform) << "could not create directory" << path;
    }
}

} // namespace

QString applicationDataDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/'
                         + AppConfig::applicationName();
    ensureDirectory(path);
    return path;
}

QString documentsDirectory()
{
    const QString path = applicationDataDirectory() + QStringLiteral("/Documents");
    ensureDirectory(path);
    return path;
}
