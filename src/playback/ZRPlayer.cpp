/*
 * Drives the audio queue player from a list of tracks and turns its callbacks into one published
 * state. playMusicsArray stores the list, installs a getter through which the player asks for a
 * track's address, and starts playback; currentItemChanged then maps the address being played back
 * to a record in that list. updatePlayerState derives the state from the current track and the
 * player's status and passes it to the now-playing centre and the observers. The audio player and
 * the 100 ms timer are made together on the first valid list and outlive stop.
 */
#include "ZRPlayer.h"

#include "AudioQueuePlayer.h"
#include "Clock.h"
#include "DocumentsDirectory.h"
#include "LastFMClient.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "NowPlayingInfoCenter.h"
#include "PlaybackLogging.h"
#include "SharedInstance.h"
#include "TrustedAuthorities.h"
#include "ZRDownloader.h"
#include "ZRService.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>

#include <algorithm>

namespace {

// The file name at the end of a file address (a path or a file:// address).
QString lastPathComponent(const QString &location)
{
    const QString path = location.startsWith(QStringLiteral("file://")) ? QUrl(location).path() : location;
    return path.section(u'/', -1);
}

bool isStreamAddress(const QString &address)
{
    const QUrl url(address);
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace

ZRPlayer &ZRPlayer::sharedPlayer()
{
    return SharedInstance<ZRPlayer>::require("ZRPlayer::sharedPlayer");
}

ZRPlayer::ZRPlayer(const Dependencies &dependencies)
    : m_notifications(dependencies.notifications)
    , m_nowPlaying(dependencies.nowPlaying)
    , m_lastFMClient(dependencies.lastFMClient)
    , m_service(dependencies.service)
    , m_downloader(dependencies.downloader)
{
}

void ZRPlayer::postStateChanged()
{
    m_notifications.post(NTF_PLAYER_STATE_CHANGED);
}

// The flag must fall before the delete. A getter off the main thread may be waiting for an answer
// that this thread can no longer give; it sees the flag within about 50 ms and returns an empty
// address. Deleting first would leave the two threads waiting for each other.
ZRPlayer::~ZRPlayer()
{
    *m_alive = false;
    delete m_player; // waits for a getter call in progress, which now gives up
}

void ZRPlayer::createPlayer()
{
    AudioQueuePlayer::Handlers handlers;
    handlers.readyToPlay = [this] { updatePlayerState(); };
    handlers.rateChanged = [this](double) { updatePlayerState(); };
    handlers.currentItemChanged = [this](const QString &location) { currentItemChanged(location); };
    handlers.itemReadyToPlay = [this] { play(); };
    handlers.loadedTimeChanged = [this](double seconds) { loadedTimeChanged(seconds); };
    handlers.failed = [this](const QString &) { stop(); };
    handlers.reachedEnd = [this] { stop(); };
    m_player = new AudioQueuePlayer(handlers);
    // Streams are verified against what the application's own requests trust.
    m_player->setCertificateAuthorities(trustedAuthoritiesFile());
    // Modes set before the first list were only stored, as the setters had no player to give them
    // to.
    applyLoopMode();
    applyRandomMode();

    NowPlayingInfoCenter &center = m_nowPlaying;
    center.setVolume(m_player->volume());
    connect(m_player, &AudioQueuePlayer::volumeChanged, this, [this](float volume) { m_nowPlaying.setVolume(volume); });
    connect(&center, &NowPlayingInfoCenter::volumeChangeRequested, this,
            [this](double volume) { m_player->setVolume(float(volume)); });
}

void ZRPlayer::playMusicsArray(const QList<CMusicPtr> &musics, qint32 index)
{
    // Checked before anything is touched, so a bad index leaves the running queue as it was. An
    // empty list fails for every index, 0 included.
    if (index < 0 || index >= musics.size()) {
        qCWarning(lcPlayer) << "no track at index" << index;
        return;
    }
    if (!m_player) {
        startTimer();
        createPlayer();
    }
    m_currentPlayingMusicsArray = musics;
    m_player->removeAllItems();

    // The audio queue player asks from a queue of its own; the answer is read on the main
    // thread, which may be busy: the getter waits for it, and gives up only when the player or
    // the application goes away.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    m_player->setItemSource(
            [this, alive](int itemIndex) -> QString {
                // A queued call could never run while this thread waited for it, so on the main
                // thread the answer is taken directly.
                if (isMainThread())
                    return sourceForIndex(itemIndex);
                struct Answer {
                    QMutex mutex;
                    QWaitCondition ready;
                    bool done = false;
                    QString location;
                };
                // Shared with the queued call, because the getter may give up and return first;
                // the late call then still writes into a live Answer.
                const auto answer = std::make_shared<Answer>();
                // With this as the context object, Qt drops the call if the player is destroyed
                // before it runs.
                QMetaObject::invokeMethod(this, [this, answer, itemIndex] {
                    const QString location = sourceForIndex(itemIndex);
                    QMutexLocker lock(&answer->mutex);
                    answer->location = location;
                    answer->done = true;
                    answer->ready.wakeAll();
                }, Qt::QueuedConnection);
                QMutexLocker lock(&answer->mutex);
                // done is tested under the mutex, so an answer given before the wait starts is not
                // missed, and a wake-up without one just loops again. The 50 ms limit is there for
                // the give-up test, as neither of its conditions wakes the waiting thread.
                while (!answer->done) {
                    if (!*alive || QCoreApplication::closingDown())
                        return {};
                    answer->ready.wait(&answer->mutex, 50);
                }
                return answer->location;
            },
            int(m_currentPlayingMusicsArray.size()));
    setCurrentPlayingMusic(m_currentPlayingMusicsArray.at(index));
    m_player->fetchAndPlay(index);
    postStateChanged();
}

// The choice is made when the player asks, not when the list is set, so a track downloaded in
// between plays from its file. That takes both the Downloaded state and the flag; a waiting track
// still streams.
QString ZRPlayer::sourceForIndex(int index) const
{
    const CMusicPtr music = m_currentPlayingMusicsArray.value(index);
    if (!music)
        return {};
    if (m_downloader.getMusicDownloadingStateForMusic(music) == ZRMusicDownloadingStateDownloaded
        && m_service.isRemoteConfigured())
        return music->filePath();
    // Only http and https addresses are streamed; anything else is no address at all.
    return isStreamAddress(music->urlString()) ? music->urlString() : QString();
}

// Finds the record for what the player now plays, working from the address alone because the
// handler carries no index. An empty address, or one that matches no track, ends playback.
void ZRPlayer::currentItemChanged(const QString &location)
{
    if (location.isEmpty()) {
        setCurrentPlayingMusic(nullptr);
        stop();
        updatePlayerState();
        return;
    }
    CMusicPtr found;
    // An address with this text skips the search, so found stays null and the branch below stops
    // playback.
    if (!location.contains(QStringLiteral("point1sec"))) {
        // A file address matches a track by its whole file name, so "21.mp3" is not track 1's.
        const bool isFile = location.contains(documentsDirectory()) || location.contains(QStringLiteral("file://"));
        const QString fileName = isFile ? lastPathComponent(location) : QString();
        // The first match wins: when a list holds the same address twice, its earlier record
        // becomes current for both.
        for (const CMusicPtr &music : std::as_const(m_currentPlayingMusicsArray)) {
            if (!music)
                continue;
            if (location == music->urlString() || (isFile && fileName == music->fileName())) {
                found = music;
                break;
            }
        }
    }
    setCurrentPlayingMusic(found);
    if (m_currentPlayingMusic) {
        searchForCurrentPlayingMusicInfo();
        if (m_delegate && m_currentPlayingMusic) {
            m_currentReceivedTime = 0;
            m_delegate->playerUpdateReceivedTime(0, float(m_currentPlayingMusic->duration()));
        }
    } else {
        stop();
    }
    updatePlayerState();
}

void ZRPlayer::setCurrentPlayingMusic(CMusicPtr music)
{
    // Only the current track's cover is ever shown; kept on every record that has played, a
    // queue of thousands would hold a decoded picture for each. The image loader's caches keep
    // the recent ones, within their bounds.
    if (m_currentPlayingMusic && m_currentPlayingMusic != music)
        m_currentPlayingMusic->setCoverImage(QImage());
    m_currentPlayingMusic = std::move(music);
}

void ZRPlayer::searchForCurrentPlayingMusicInfo()
{
    const CMusicPtr music = m_currentPlayingMusic;
    if (!music)
        return;
    ZRService &service = m_service;
    service.lastFMSearchCoverForMusic(music);
    service.lastFMGetInfoOfMusic(music);
    service.lastFMGetSimilarMusicForMusic(music);
    setLockScreenInfoForMusic(music, 0);

    LastFMClient &lastFM = m_lastFMClient;
    if (lastFM.session()) {
        const double now = double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
        lastFM.sendScrobbledTrack(music->title(), music->artist(), std::nullopt, double(music->duration()), now, {}, {});
    }
}

// The one place that computes m_state. Without a current track the state is Stopped whatever the
// player reports, which is why stop clears the track before calling this. Observers are told on
// each call, even when the state is the same as before.
void ZRPlayer::updatePlayerState()
{
    ZRPlayerState state = ZRPlayerStateStopped;
    if (m_currentPlayingMusic && m_player) {
        switch (m_player->status()) {
        case AudioQueuePlayer::Status::Playing:
            state = ZRPlayerStatePlaying;
            break;
        case AudioQueuePlayer::Status::ForcedPause:
            state = ZRPlayerStatePaused;
            break;
        case AudioQueuePlayer::Status::Buffering:
        case AudioQueuePlayer::Status::Other:
            state = ZRPlayerStateBuffering;
            break;
        }
    }
    m_state = state;
    using Status = NowPlayingInfoCenter::PlaybackStatus;
    // Buffering has no case of its own here and is shown as Playing.
    m_nowPlaying.setPlaybackStatus(
            state == ZRPlayerStatePaused ? Status::Paused : state == ZRPlayerStateStopped ? Status::Stopped : Status::Playing);
    postStateChanged();
}

void ZRPlayer::loadedTimeChanged(double seconds)
{
    if (!m_delegate || !m_currentPlayingMusic)
        return;
    const float duration = float(m_currentPlayingMusic->duration());
    // Kept within 0 and the duration: for a 180 s track, 200 becomes 180 and -1 becomes 0.
    float received = std::max(float(seconds), 0.0f);
    if (received > duration)
        received = duration;
    m_currentReceivedTime = received;
    m_delegate->playerUpdateReceivedTime(received, duration);
}

void ZRPlayer::startTimer()
{
    stopTimer();
    m_progressUpdateTimer = new QTimer(this);
    m_progressUpdateTimer->setInterval(100);
    connect(m_progressUpdateTimer, &QTimer::timeout, this, &ZRPlayer::updateProgress);
    m_progressUpdateTimer->start();
}

void ZRPlayer::stopTimer()
{
    delete m_progressUpdateTimer;
    m_progressUpdateTimer = nullptr;
}

void ZRPlayer::updateProgress()
{
    const float time = m_player ? float(m_player->currentPlaybackTime()) : 0.0f;
    // Without a track the duration is 0, which forces progress to 0 as well; the delegate still
    // gets the tick and can clear its display.
    const float duration = m_currentPlayingMusic ? float(m_currentPlayingMusic->duration()) : 0.0f;
    float progress = std::max(time, 0.0f);
    if (progress > duration)
        progress = duration;
    if (m_delegate)
        m_delegate->playerUpdateUIForTimer(m_progressUpdateTimer, progress, duration);
    setLockScreenInfoForMusic(m_currentPlayingMusic, progress);
}

void ZRPlayer::setLockScreenInfoForMusic(const CMusicPtr &music, float progress)
{
    if (!music)
        return; // the last information stays
    QVariantMap info{{MPMediaItemPropertyTitle, music->title()},
                     {MPMediaItemPropertyArtist, music->artist()},
                     {MPMediaItemPropertyPlaybackDuration, float(music->duration())},
                     {MPNowPlayingInfoPropertyElapsedPlaybackTime, progress}};
    if (!music->coverImage().isNull())
        info.insert(MPMediaItemPropertyArtwork, music->coverImage());
    m_nowPlaying.setNowPlayingInfo(info);
}

void ZRPlayer::play()
{
    if (m_player) {
        // The flag is what makes the state Paused rather than Buffering, so it is changed before
        // updatePlayerState reads the status.
        m_player->setForcedPause(false);
        m_player->play();
    }
    updatePlayerState();
}

void ZRPlayer::pause()
{
    if (m_player) {
        m_player->setForcedPause(true);
        m_player->pause();
    }
    updatePlayerState();
}

// Empties the player but keeps it, the timer and the track list. The timer goes on ticking with no
// track, and the lock screen keeps its last information.
void ZRPlayer::stop()
{
    if (m_player) {
        m_player->removeAllItems();
        m_player->removeQueuedItems();
    }
    setCurrentPlayingMusic(nullptr);
    updatePlayerState();
}

void ZRPlayer::playPreviousMusic()
{
    if (!m_player) {
        updatePlayerState();
        return;
    }
    m_player->playPrevious();
}

void ZRPlayer::playNextMusic()
{
    if (!m_player) {
        updatePlayerState();
        return;
    }
    m_player->playNext();
}

void ZRPlayer::seekToTime(double seconds)
{
    if (m_player)
        m_player->seekToTime(seconds);
    else
        updatePlayerState();
}

void ZRPlayer::setLoopMode(ZRPlayerLoopMode loopMode)
{
    m_loopMode = loopMode;
    // Both paths notify: updatePlayerState posts by itself, the other path posts directly. The
    // stored mode is applied when createPlayer runs.
    if (!m_player) {
        updatePlayerState();
        return;
    }
    applyLoopMode();
    postStateChanged();
}

void ZRPlayer::setRandomMode(bool randomMode)
{
    m_randomMode = randomMode;
    if (!m_player) {
        updatePlayerState();
        return;
    }
    applyRandomMode();
    postStateChanged();
}

// Callers make sure m_player exists; it is not tested here.
void ZRPlayer::applyLoopMode()
{
    switch (m_loopMode) {
    case ZRPlayerLoopModeAll:
        m_player->setRepeatMode(AudioQueuePlayer::RepeatMode::All);
        break;
    case ZRPlayerLoopModeOne:
        m_player->setRepeatMode(AudioQueuePlayer::RepeatMode::One);
        break;
    case ZRPlayerLoopModeOff:
        m_player->setRepeatMode(AudioQueuePlayer::RepeatMode::None);
        break;
    default:
        break; // kept, changes nothing
    }
}

void ZRPlayer::applyRandomMode()
{
    m_player->setOrder(m_randomMode ? AudioQueuePlayer::Order::Random : AudioQueuePlayer::Order::List);
}
