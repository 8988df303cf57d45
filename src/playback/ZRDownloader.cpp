/*
 * Downloads tracks one at a time from a queue and records finished ones in a downloads playlist in
 * the library store. The first track in the queue is the one being fetched: downloadMusic appends,
 * checkIfNecessaryStartDowloading starts the first, and downloadDidFinish removes it and starts
 * the next. A track's state is not stored but worked out from the playlist and its place in the
 * queue. Changes are announced by notifications, and the public entry points that change or query
 * the queue expect the main thread. A separate sweep deletes track files that no record accounts
 * for.
 */
#include "ZRDownloader.h"

#include "DocumentsDirectory.h"
#include "LogRedaction.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "PlaybackLogging.h"
#include "SharedInstance.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRService.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

ZRDownloader &ZRDownloader::sharedDownloader()
{
    return SharedInstance<ZRDownloader>::require("ZRDownloader::sharedDownloader");
}

ZRDownloader::ZRDownloader(const Dependencies &dependencies)
    : m_http(dependencies.http)
    , m_activity(dependencies.activity)
    , m_notifications(dependencies.notifications)
    , m_store(dependencies.store)
    , m_service(dependencies.service)
{
}

ZRDownloader::~ZRDownloader()
{
    // The token goes first, so that handlers called during or after cancel() find it expired and
    // leave this object alone. downloadDidFinish will then not run, which is why the activity
    // count is balanced here.
    m_alive.reset();
    if (m_currentOperation)
        m_currentOperation->cancel();
    if (m_downloading)
        m_activity.decrementActivityCount();
}

void ZRDownloader::post(const QString &name, const QVariantMap &userInfo)
{
    m_notifications.post(name, userInfo);
}

QString ZRDownloader::storageFullText()
{
    return QStringLiteral("Не осталось доступного пространства");
}

CMusicPtr ZRDownloader::currentDownloadingMusic() const
{
    return m_downloading && !m_downloadingQueue.isEmpty() ? m_downloadingQueue.first() : nullptr;
}

void ZRDownloader::downloadMusic(const CMusicPtr &music)
{
    Q_ASSERT(isMainThread());
    // Only tracks already in the downloads playlist count towards the cap, not those still queued.
    // A total equal to the cap still lets a track in.
    if (getTotalSizeOfMusicsInMB() > kStorageCapMB) {
        if (m_presentError)
            m_presentError(storageFullText());
        else
            qCWarning(lcDownloader).noquote() << storageFullText();
        return;
    }
    // A record without mID has no file name of its own and cannot be stored.
    if (!music || music->mID().isEmpty() || getMusicDownloadingStateForMusic(music) != ZRMusicDownloadingStateNone)
        return;

    // With no remote configured nothing is fetched: the track becomes a favourite at once, without
    // a file.
    if (m_service.isRemoteConfigured()) {
        m_downloadingQueue.append(music);
        post(NTF_DOWNLOADER_UPDATED);
        checkIfNecessaryStartDowloading();
    } else {
        if (const auto playlist = downloadsPlaylist())
            playlist->addMusic(*music);
        post(NTF_DOWNLOADER_UPDATED);
    }
}

void ZRDownloader::checkIfNecessaryStartDowloading()
{
    if (m_downloadingQueue.isEmpty()) {
        setCurrentDownloadingProgress(0);
        return;
    }
    // Keeps downloads to one at a time; a track added meanwhile waits until downloadDidFinish
    // calls this again.
    if (m_downloading)
        return;
    m_downloading = true;
    const CMusicPtr music = m_downloadingQueue.first();
    m_activity.incrementActivityCount();

    // The handlers hold a weak copy of the token, since they may be called after the downloader is
    // gone.
    const std::weak_ptr<int> alive = m_alive;
    HTTPClient::Download download{QUrl(music->urlString()), music->filePath(),
                                  [this, alive](qint64, qint64 totalBytesRead, qint64 totalBytesExpected) {
                                      if (!alive.expired())
                                          downloadDidProgress(totalBytesRead, totalBytesExpected);
                                  }};
    // The handler keeps its own pointer to the track, so the end of the download is credited to
    // the track it was started for. A cancelled download also ends here as not succeeded, only
    // without the log line.
    m_currentOperation = m_http.download(download, [this, alive, music](const HTTPOperationPtr &, const HTTPResult &result) {
        if (!result.ok() && !result.isCancelled())
            qCDebug(lcDownloader).noquote() << "download failed:" << result.error.code
                                             << redactedForLog(result.error.description);
        if (!alive.expired())
            downloadDidFinish(music, result.ok());
    });
    post(NTF_DOWNLOADER_UPDATED);
}

void ZRDownloader::downloadDidFinish(const CMusicPtr &music, bool succeeded)
{
    // The flag, the operation and the queue entry must be cleared before the next start below:
    // with the flag still set nothing would start, and with the track still first it would be
    // fetched again. A failed track is dropped, not retried.
    m_activity.decrementActivityCount();
    m_downloading = false;
    setCurrentDownloadingProgress(0);
    m_currentOperation.reset();
    m_downloadingQueue.removeAll(music);
    // Only a complete file makes a favourite; a failed one stays on disk until the next sweep.
    if (succeeded) {
        if (const auto playlist = downloadsPlaylist())
            playlist->addMusic(*music);
    }
    checkIfNecessaryStartDowloading();
    // When the queue has run empty the call above posts nothing, so this is what tells observers
    // about the end.
    post(NTF_DOWNLOADER_UPDATED);
}

void ZRDownloader::downloadDidProgress(qint64 totalBytesRead, qint64 totalBytesExpected)
{
    // Without an announced length there is no fraction to show.
    const double fraction = totalBytesExpected > 0 ? double(totalBytesRead) / double(totalBytesExpected) : 0.0;
    // 3,000,000 of 12,000,000 bytes gives 0.25; the clamp holds the value at 1 if more arrives
    // than was announced.
    setCurrentDownloadingProgress(float(std::clamp(fraction, 0.0, 1.0)));
    if (m_downloadingQueue.isEmpty())
        return;
    post(NTF_DOWNLOADER_PROGRESS_UPDATED,
         {{QStringLiteral("music"), QVariant::fromValue(m_downloadingQueue.first())},
          {QStringLiteral("progress"), QVariant::fromValue(m_currentDownloadingProgress)}});
}

void ZRDownloader::cancelDownloadingOrRemoveMusic(const CMusicPtr &music)
{
    Q_ASSERT(isMainThread());
    switch (getMusicDownloadingStateForMusic(music)) {
    case ZRMusicDownloadingStateWaiting: {
        // The match is by isSameMusic, so the caller may pass another object for the same track. A
        // waiting track is never first, so the running download is not touched.
        const auto it = std::find_if(m_downloadingQueue.begin(), m_downloadingQueue.end(),
                                     [&](const CMusicPtr &queued) { return isSameMusic(queued, music); });
        if (it != m_downloadingQueue.end())
            m_downloadingQueue.erase(it);
        post(NTF_DOWNLOADER_UPDATED);
        break;
    }
    case ZRMusicDownloadingStateDownloaded: {
        const auto playlist = existingDownloadsPlaylist();
        // Distinct ids can map to one file name ("A.B", "A_B"): the file stays while another
        // stored track still has it.
        bool shared = false;
        // This scan needs the playlist as it was before deleteMusic, and skips the track's own
        // record by mID.
        if (playlist) {
            const QString fileName = music->fileName();
            for (const auto &stored : playlist->musicsForPlaylist())
                shared = shared || (stored->mID() != music->mID() && CMusic::fileNameForMID(stored->mID()) == fileName);
        }
        if (!shared)
            QFile::remove(music->filePath()); // a favourite added without the flag has none
        if (playlist)
            playlist->deleteMusic(*music);
        post(NTF_DOWNLOADER_UPDATED);
        break;
    }
    case ZRMusicDownloadingStateDownloading:
        // The failure handler that follows drops the track, starts the next one and posts.
        if (m_currentOperation)
            m_currentOperation->cancel();
        // The playlist has no entry to remove here, because a stored track would have been
        // reported as downloaded.
        QFile::remove(music->filePath());
        break;
    default:
        break;
    }
}

ZRMusicDownloadingState ZRDownloader::getMusicDownloadingStateForMusic(const CMusicPtr &music)
{
    Q_ASSERT(isMainThread());
    if (!music || music->mID().isEmpty())
        return ZRMusicDownloadingStateNone;
    // The playlist is asked before the queue, so a stored track counts as downloaded even if it is
    // queued too. With A, B and C queued, A is downloading and B and C are waiting.
    const auto playlist = existingDownloadsPlaylist();
    if (playlist && playlist->containsMusic(*music))
        return ZRMusicDownloadingStateDownloaded;
    for (qsizetype i = 0; i < m_downloadingQueue.size(); ++i) {
        if (isSameMusic(m_downloadingQueue.at(i), music))
            return i == 0 ? ZRMusicDownloadingStateDownloading : ZRMusicDownloadingStateWaiting;
    }
    return ZRMusicDownloadingStateNone;
}

std::shared_ptr<ZRPlaylist> ZRDownloader::downloadsPlaylist()
{
    ManagedObjectContext *context = m_store.context();
    if (!context)
        return nullptr;
    // Creates the playlist on first need and saves it straight away. The result is null without a
    // context or when the insertion fails, so callers test it.
    std::shared_ptr<ZRPlaylist> playlist = existingDownloadsPlaylist();
    if (playlist)
        return playlist;
    playlist = ZRPlaylist::insertInManagedObjectContext(context);
    if (!playlist)
        return nullptr;
    playlist->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
    playlist->setTitle(QStringLiteral("Загрузки"));
    context->save();
    return playlist;
}

std::shared_ptr<ZRPlaylist> ZRDownloader::existingDownloadsPlaylist() const
{
    // Looks up without creating, so asking for a state or a total size leaves the store unchanged.
    ManagedObjectContext *context = m_store.context();
    if (!context)
        return nullptr;
    return context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, QVariant::fromValue(ZRPlaylistTypeDownloads));
}

float ZRDownloader::getTotalSizeOfMusicsInMB()
{
    const auto playlist = existingDownloadsPlaylist();
    if (!playlist)
        return 0;
    const QString directory = documentsDirectory() + u'/';
    float total = 0;
    for (const auto &music : playlist->musicsForPlaylist()) {
        const QFileInfo file(directory + CMusic::fileNameForMID(music->mID()));
        // The whole size: cut to 32 bits, a file over 4 GiB would count as almost nothing.
        const qint64 bytes = file.isFile() ? file.size() : 0;
        // Megabytes are decimal: a file of 5,500,000 bytes adds 5.5. A track without a file adds
        // nothing.
        total = float(double(total) + double(bytes) / 1000000.0);
    }
    return total;
}

void ZRDownloader::deleteAllUnnecessaryMucics()
{
    Q_ASSERT(isMainThread());
    ManagedObjectContext *context = m_store.context();
    // Without an open store no file could be matched to a record, and the sweep would take them
    // all for orphans.
    if (!context || !context->isOpen()) {
        qCWarning(lcDownloader) << "the library store is not open: track files are kept";
        return;
    }

    // Favourites by file name, so that an mID the file name had to change still keeps its file.
    QSet<QString> favouriteFiles;
    if (const auto playlist = context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType,
                                                             QVariant::fromValue(ZRPlaylistTypeDownloads))) {
        for (const auto &music : playlist->musicsForPlaylist())
            favouriteFiles.insert(CMusic::fileNameForMID(music->mID()));
    }
    const auto belongsToATrack = [&](const QString &fileName) {
        if (favouriteFiles.contains(fileName))
            return true;
        // Cuts off ".mp3", so "abc.mp3" is looked up as mID "abc". The record must also map back
        // to this very name: if "A.B" is stored as "A_B.mp3", a file called "A.B.mp3" is not its
        // file.
        const QString mID = fileName.chopped(4);
        return context->findFirst<ZRMusic>(ZRMusicAttributes::mID, mID) && CMusic::fileNameForMID(mID) == fileName;
    };

    const QString root = documentsDirectory();
    const QLatin1String extension(".mp3");
    int deleted = 0;
    // Folders still to visit are kept in a list instead of recursing; the last one added is taken
    // first.
    QStringList folders{root};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        // A folder swapped for a link since it was listed is not entered.
        if (folder != root && QFileInfo(folder).isSymLink())
            continue;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QFileInfo entry = it.nextFileInfo();
            if (entry.isSymLink())
                continue; // neither followed out of the folder nor deleted
            if (entry.isDir()) {
                folders.append(entry.filePath());
                continue;
            }
            const QString name = entry.fileName();
            // The extension is matched by case, so "x.MP3" is left alone. A file in the root named
            // just ".mp3" is passed over too, as it would leave an empty mID to look up.
            if (!entry.isFile() || !name.endsWith(extension) || (folder == root && name.size() == extension.size()))
                continue;
            // A file in a subfolder is never a track's file.
            if (folder == root && belongsToATrack(name))
                continue;
            if (QFile::remove(entry.filePath()))
                ++deleted;
        }
    }
    if (deleted > 0)
        qCDebug(lcDownloader) << "deleted" << deleted << "orphaned track files";
}

void ZRDownloader::cancelAllCurrentDownloadings()
{
    // Works on a copy because cancelling changes the queue. The state is looked up afresh for each
    // track: if the cancelled download's handler runs at once and starts the next track, that one
    // is cancelled as downloading in its turn; if it runs later, the others have already been
    // taken out as waiting.
    const QList<CMusicPtr> snapshot = m_downloadingQueue;
    for (const CMusicPtr &music : snapshot)
        cancelDownloadingOrRemoveMusic(music);
}
