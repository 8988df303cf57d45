#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

// The image loader's files: the bytes of each image as the server sent them, one file per
// address, named by a hash of it. Bounded in bytes; past the bound the least recently used files
// go first. Safe to use from several threads; file work happens off the main thread.
class ImageDiskCache
{
public:
    ImageDiskCache(QString directory, qint64 maximumBytes);
    ImageDiskCache(const ImageDiskCache &) = delete;
    ImageDiskCache &operator=(const ImageDiskCache &) = delete;

    // Empty when the address has no file; a file read counts as a use.
    QByteArray read(const QByteArray &key);
    void write(const QByteArray &key, const QByteArray &bytes);
    void remove(const QByteArray &key);

    QString directory() const { return m_directory; }

private:
    struct Entry {
        qint64 size = 0;
        quint64 lastUse = 0;
    };
    static QString fileNameFor(const QByteArray &key);
    static bool isOurFileName(const QString &name);
    void loadIndexLocked();
    void evictLocked();

    const QString m_directory;
    const qint64 m_maximumBytes;
    QMutex m_mutex;
    bool m_indexed = false;
    QHash<QString, Entry> m_entries; // by file name
    qint64 m_totalBytes = 0;
    quint64 m_clock = 0;
};
