/*
 * Keeps the report folders and their files private to the user and limits how much is read back.
 * Folders are created or tightened before their path is returned, and files are replaced through
 * QSaveFile, so a failed write leaves the earlier file as it was.
 */
#include "ReportFiles.h"

#include "DocumentsDirectory.h"
#include "ReportsLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QFile::Permissions kPrivateDirectory = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                       | QFile::WriteOther | QFile::ExeOther;
constexpr qint64 kMaxRecordSize = 64 * 1024;

} // namespace

namespace ReportFiles {

QString privateDirectory(const QString &name)
{
    const QString path = applicationDataDirectory() + u'/' + name;
    const QFileInfo info(path);
    // mkdir also fails when another process has just made the folder, so its existence is checked
    // once more before giving up.
    if (!info.isDir() && !QDir().mkdir(path, kPrivateDirectory) && !QFileInfo(path).isDir()) {
        qCWarning(lcReports) << "could not create the report folder" << path;
        return {};
    }
    // The folder is ours alone; an older one with wider permissions is tightened.
    if ((QFileInfo(path).permissions() & kOthers) && !QFile::setPermissions(path, kPrivateDirectory)) {
        qCWarning(lcReports) << "could not make the report folder private" << path;
        return {};
    }
    return path;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Permissions are narrowed before the first byte is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcReports) << "could not write" << QFileInfo(path).fileName() << file.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> readRecordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordSize)
        return std::nullopt;
    // Asks for one byte above the limit of 65536, so a file that grew after the size check is
    // still refused.
    QByteArray bytes = file.read(kMaxRecordSize + 1);
    if (bytes.size() > kMaxRecordSize)
        return std::nullopt;
    return bytes;
}

} // namespace ReportFiles
