#pragma once

#include "CMusic.h"
#include "HTTPClient.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class HTTPClient;
class ManagedObjectStack;
class NetworkActivity;
class NotificationCenter;
class ZRPlaylist;
class ZRService;

// Values of ZRDownloader::getMusicDownloadingStateForMusic.
using ZRMusicDownloadingState = quint32;
inline constexpr ZRMusicDownloadingState ZRMusicDownloadingStateNone = 0;
inline constexpr ZRMusicDownloadingState ZRMusicDownloadingStateDownloading = 1; // first in the queue
inline constexpr ZRMusicDownloadingState ZRMusicDownloadingStateDownloaded = 2;  // in the downloads playlist
inline constexpr ZRMusicDownloadingState ZRMusicDownloadingStateWaiting = 3;     // further back in the queue

// Makes tracks favourites and takes them away again. While the remote configuration flag is set,
// a new favourite is first downloaded into its filePath, one download at a time in the order
// asked for, and joins the downloads playlist once its download has succeeded; without the flag it
// joins at once and keeps streaming. Main thread only. Queue changes are posted as
// NTF_DOWNLOADER_UPDATED, progress as NTF_DOWNLOADER_PROGRESS_UPDATED.
class ZRDownloader
{
public:
    static ZRDownloader &sharedDownloader();

    struct Dependencies {
        HTTPClient &http;
        NetworkActivity &activity;
        NotificationCenter &notifications;
        ManagedObjectStack &store;
        ZRService &service; // the remote configuration flag
    };
    explicit ZRDownloader(const Dependencies &dependencies);
    ~ZRDownloader(); // cancels the running download
    ZRDownloader(const ZRDownloader &) = delete;
    ZRDownloader &operator=(const ZRDownloader &) = delete;

    static constexpr float kStorageCapMB = 8000.0f; // decimal megabytes
    static QString storageFullText();               // "Не осталось доступного пространства"

    // Above the cap, shows the storage alert and does nothing else, whatever the track's state.
    // Otherwise a track that is neither a favourite nor queued is queued (flag set) or added to
    // the downloads playlist (flag not set). A record without mID is ignored.
    void downloadMusic(const CMusicPtr &music);
    // Takes a waiting track off the queue, cancels the running download (its partial file is
    // deleted at once; the failure that follows starts the next one), or removes a favourite and
    // its file.
    void cancelDownloadingOrRemoveMusic(const CMusicPtr &music);
    // A favourite counts as such even while it is queued as well.
    ZRMusicDownloadingState getMusicDownloadingStateForMusic(const CMusicPtr &music);
    // Found, or created with the title "Загрузки" and saved. None without a library context.
    // Only the operations that add to it call it; the queries read existingDownloadsPlaylist.
    std::shared_ptr<ZRPlaylist> downloadsPlaylist();
    // The launch sweep: deletes every regular file under the documents directory whose name ends
    // in exactly ".mp3" and that is not the file of a stored track. Symbolic links are neither
    // followed nor deleted; nothing happens when the store is not open, as every downloaded file
    // would then look orphaned.
    void deleteAllUnnecessaryMucics();
    // Sum of the favourites' file sizes in decimal megabytes; a missing file counts 0.
    float getTotalSizeOfMusicsInMB();
    void cancelAllCurrentDownloadings();

    CMusicPtr currentDownloadingMusic() const;
    // Received over expected bytes of the running download, 0 while none runs or while the server
    // announced no length.
    float currentDownloadingProgress() const { return m_currentDownloadingProgress; }

    // Shows the storage alert. The widget layer installs presentErrorWithText; until then the
    // text is logged.
    using ErrorPresenter = std::function<void(const QString &text)>;
    void setErrorPresenter(ErrorPresenter presenter) { m_presentError = std::move(presenter); }

private:
    // The playlist when it exists; never creates it.
    std::shared_ptr<ZRPlaylist> existingDownloadsPlaylist() const;
    void post(const QString &name, const QVariantMap &userInfo = {});
    void checkIfNecessaryStartDowloading();
    void downloadDidFinish(const CMusicPtr &music, bool succeeded);
    void downloadDidProgress(qint64 totalBytesRead, qint64 totalBytesExpected);
    void setCurrentDownloadingProgress(float progress) { m_currentDownloadingProgress = progress; }

    HTTPClient &m_http;
    NetworkActivity &m_activity;
    NotificationCenter &m_notifications;
    ManagedObjectStack &m_store;
    ZRService &m_service;
    float m_currentDownloadingProgress = 0;
    HTTPOperationPtr m_currentOperation;
    QList<CMusicPtr> m_downloadingQueue;
    bool m_downloading = false;
    ErrorPresenter m_presentError;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // handlers outliving a test's downloader do nothing
};
