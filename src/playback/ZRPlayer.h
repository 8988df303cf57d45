#pragma once

#include "CMusic.h"
#include "ZRPlayerDelegate.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class AudioQueuePlayer;
class LastFMClient;
class NotificationCenter;
class NowPlayingInfoCenter;
class QTimer;
class ZRDownloader;
class ZRService;

// Values of ZRPlayer::state.
using ZRPlayerState = quint32;
inline constexpr ZRPlayerState ZRPlayerStateStopped = 1;   // no current track
inline constexpr ZRPlayerState ZRPlayerStatePlaying = 2;
inline constexpr ZRPlayerState ZRPlayerStatePaused = 3;    // paused by force (pause)
inline constexpr ZRPlayerState ZRPlayerStateBuffering = 4; // neither playing nor paused by force

// Values of ZRPlayer::loopMode; any other value is kept and changes nothing in playback.
using ZRPlayerLoopMode = quint32;
inline constexpr ZRPlayerLoopMode ZRPlayerLoopModeOff = 1;
inline constexpr ZRPlayerLoopMode ZRPlayerLoopModeOne = 2;
inline constexpr ZRPlayerLoopMode ZRPlayerLoopModeAll = 3;

// Plays a queue of tracks through the audio queue player, reports progress ten times a second to
// its delegate, keeps the now-playing information up to date, and when a track becomes current
// starts the three Last.fm lookups and scrobbles it. Every change of state or mode is posted as
// NTF_PLAYER_STATE_CHANGED. Main thread only.
class ZRPlayer : public QObject
{
    Q_OBJECT
public:
    static ZRPlayer &sharedPlayer();

    struct Dependencies {
        NotificationCenter &notifications;
        NowPlayingInfoCenter &nowPlaying;
        LastFMClient &lastFMClient; // scrobbles
        ZRService &service;         // lookups and the remote configuration flag
        ZRDownloader &downloader;   // which tracks play from their files
    };
    explicit ZRPlayer(const Dependencies &dependencies);
    ~ZRPlayer() override;

    std::shared_ptr<ZRPlayerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ZRPlayerDelegate> delegate) { m_delegate = std::move(delegate); }

    QList<CMusicPtr> currentPlayingMusicsArray() const { return m_currentPlayingMusicsArray; }
    CMusicPtr currentPlayingMusic() const { return m_currentPlayingMusic; }
    ZRPlayerState state() const { return m_state; }
    ZRPlayerLoopMode loopMode() const { return m_loopMode; }
    void setLoopMode(ZRPlayerLoopMode loopMode);
    bool randomMode() const { return m_randomMode; }
    void setRandomMode(bool randomMode);
    float currentReceivedTime() const { return m_currentReceivedTime; }

    // index lies inside musics.
    void playMusicsArray(const QList<CMusicPtr> &musics, qint32 index);
    void play();
    void pause();
    void stop();
    void playPreviousMusic();
    void playNextMusic();
    void seekToTime(double seconds);

    // None until the first list is played; then the same ones for good.
    AudioQueuePlayer *player() const { return m_player; }
    QTimer *progressUpdateTimer() const { return m_progressUpdateTimer; }

private:
    void postStateChanged();
    // The record that leaves lets go of its cover.
    void setCurrentPlayingMusic(CMusicPtr music);
    void updatePlayerState();
    void searchForCurrentPlayingMusicInfo();
    void startTimer();
    void stopTimer();
    void updateProgress();
    void setLockScreenInfoForMusic(const CMusicPtr &music, float progress);

    void createPlayer();
    void applyLoopMode();
    void applyRandomMode();
    QString sourceForIndex(int index) const;
    void currentItemChanged(const QString &location);
    void loadedTimeChanged(double seconds);

    NotificationCenter &m_notifications;
    NowPlayingInfoCenter &m_nowPlaying;
    LastFMClient &m_lastFMClient;
    ZRService &m_service;
    ZRDownloader &m_downloader;
    std::shared_ptr<ZRPlayerDelegate> m_delegate;
    QList<CMusicPtr> m_currentPlayingMusicsArray;
    CMusicPtr m_currentPlayingMusic;
    ZRPlayerState m_state = ZRPlayerStateStopped;
    ZRPlayerLoopMode m_loopMode = ZRPlayerLoopModeAll;
    bool m_randomMode = false;
    float m_currentReceivedTime = 0;
    AudioQueuePlayer *m_player = nullptr;
    QTimer *m_progressUpdateTimer = nullptr;
    // Cleared on destruction, so that a getter waiting for the main thread gives up.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
