#include "LegacyImport.h"

#include "Clock.h"
#include "DocumentsDirectory.h"
#include "LegacyDownloads.h"
#include "ManagedObjectContext.h"
#include "ZRDownloader.h"
#include "ZRPlaylist.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcImport, "zarnik.app.import")

} // namespace

QString legacyDownloadsPath()
{
    return documentsDirectory() + QStringLiteral("/downloads.plist");
}

void importMusicsIfNeeded(ZRDownloader &downloader, const ManagedObjectStack &store)
{
    const QString path = legacyDownloadsPath();
    QFile file(path);
    if (!file.exists())
        return;
    if (!store.context() || !store.context()->isOpen()) {
        qCWarning(lcImport) << "the library store is not open: the legacy download list waits for a later launch";
        return;
    }
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(64 * 1024 * 1024) : QByteArray();
    file.close();
    const QList<CMusicPtr> musics = readLegacyDownloads(bytes);
    if (!musics.isEmpty()) {
        if (const std::shared_ptr<ZRPlaylist> playlist = downloader.downloadsPlaylist()) {
            QDateTime previous;
            for (const CMusicPtr &music : musics) {
                // The list's order becomes the favourites' order by the time each was added, so
                // no two additions may share a millisecond.
                QDeadlineTimer patience(5);
                while (previous.isValid() && Clock::now() <= previous && !patience.hasExpired())
                    QThread::usleep(100);
                playlist->addMusic(*music);
                // Read after the addition, so it is no earlier than the stamp the addition took.
                previous = Clock::now();
            }
        }
    }
    QFile::remove(path); // read or not, the list is imported once
}
