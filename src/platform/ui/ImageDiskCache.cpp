/*
 * Keeps byte blobs as files in one folder, with an in-memory index of their sizes and order of
 * use. The index is built from the folder on the first read, write or removal, and m_mutex guards
 * it; the methods ending in Locked expect that mutex to be held. A counter orders uses within a
 * run, while file modification times carry the order over to the next.
 */
#include "ImageDiskCache.h"

#include "UILogging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {
// The execute bit is what lets the owner open files inside the folder.
constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr qsizetype kHashLength = 64; // SHA-256 in hexadecimal
} // namespace

ImageDiskCache::ImageDiskCache(QString directory, qint64 maximumBytes)
    : m_directory(std::move(directory))
    , m_maximumBytes(maximumBytes)
{
}

QString ImageDiskCache::fileNameFor(const QByteArray &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// Only files of our own naming are counted or ever removed.
bool ImageDiskCache::isOurFileName(const QString &name)
{
    return name.size() == kHashLength
           && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
                  // Lower case only, as toHex() writes it.
                  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
              });
}

void ImageDiskCache::loadIndexLocked()
{
    if (m_indexed)
        return;
    // Set before the work, so a folder that could not be created is not tried again by this
    // object.
    m_indexed = true;
    if (!QFileInfo(m_directory).isDir()) {
        // The images may show what was listened to: the folder is the user's alone.
        if (!QDir().mkpath(QFileInfo(m_directory).path()) || !QDir().mkdir(m_directory, kPrivate))
            qCWarning(lcUI) << "cannot create the image cache" << m_directory;
        return;
    }
    // Oldest first, so that the files a run leaves behind keep their order of use.
    const QFileInfoList files = QDir(m_directory).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files) {
        if (!isOurFileName(file.fileName()))
            continue;
        // The oldest file gets 1, the next 2, so every later use ranks above all files found here.
        m_entries.insert(file.fileName(), {file.size(), ++m_clock});
        m_totalBytes += file.size();
    }
    // The folder may already exceed the bound, for instance when this run's bound is smaller.
    evictLocked();
}

QByteArray ImageDiskCache::read(const QByteArray &key)
{
    const QString name = fileNameFor(key);
    {
        QMutexLocker lock(&m_mutex);
        loadIndexLocked();
        if (!m_entries.contains(name))
            return {};
    }
    // Read without the lock, so that slow file work does not hold up other threads. The file may
    // be evicted meanwhile: a failed open drops the entry through remove(), which takes the lock
    // itself, and the entry is looked up afresh below.
    QFile file(m_directory + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        remove(key);
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The next run orders the files by this time.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    QMutexLocker lock(&m_mutex);
    if (auto entry = m_entries.find(name); entry != m_entries.end())
        entry->lastUse = ++m_clock;
    return bytes;
}

void ImageDiskCache::write(const QByteArray &key, const QByteArray &bytes)
{
    const QString name = fileNameFor(key);
    QMutexLocker lock(&m_mutex);
    loadIndexLocked();
    QSaveFile file(m_directory + u'/' + name);
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier file
    // and its entry as they were.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcUI) << "cannot write to the image cache:" << file.errorString();
        return;
    }
    // A replaced file must not count twice: 30 bytes rewritten as 50 raise the total by 20.
    if (auto old = m_entries.find(name); old != m_entries.end())
        m_totalBytes -= old->size;
    m_entries.insert(name, {bytes.size(), ++m_clock});
    m_totalBytes += bytes.size();
    evictLocked();
}

void ImageDiskCache::remove(const QByteArray &key)
{
    const QString name = fileNameFor(key);
    QMutexLocker lock(&m_mutex);
    loadIndexLocked();
    if (auto entry = m_entries.find(name); entry != m_entries.end()) {
        m_totalBytes -= entry->size;
        m_entries.erase(entry);
    }
    QFile::remove(m_directory + u'/' + name);
}

void ImageDiskCache::evictLocked()
{
    // With a bound of 100 and files of 60 (older) and 50, the 60 goes and 50 remain. A single file
    // above the bound is itself removed, right after being written.
    while (m_totalBytes > m_maximumBytes && !m_entries.isEmpty()) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
        QFile::remove(m_directory + u'/' + oldest.key());
        m_totalBytes -= oldest->size;
        m_entries.erase(oldest);
    }
}
