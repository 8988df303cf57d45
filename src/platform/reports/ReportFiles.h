#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files of the local crash and analytics records. They may hold the user's name, so the folders
// are readable by the user alone (0700) and every file is 0600.
namespace ReportFiles {

// <XDG data dir>/Zarnik/<name>, created if needed and made private; empty when it cannot be made.
QString privateDirectory(const QString &name);

// Replaces the file in one step (a reader never sees half a record); false on failure.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// The whole file when it exists and is a plausible record (no larger than a few kilobytes).
std::optional<QByteArray> readRecordFile(const QString &path);

} // namespace ReportFiles
