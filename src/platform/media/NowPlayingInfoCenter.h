#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MPRIS2;
class RemoteControlEvents;

// Keys of the now-playing dictionary.
inline const QString MPMediaItemPropertyTitle = QStringLiteral("MPMediaItemPropertyTitle");       // QString
inline const QString MPMediaItemPropertyArtist = QStringLiteral("MPMediaItemPropertyArtist");     // QString
inline const QString MPMediaItemPropertyPlaybackDuration =
        QStringLiteral("MPMediaItemPropertyPlaybackDuration");                                     // float seconds
inline const QString MPNowPlayingInfoPropertyElapsedPlaybackTime =
        QStringLiteral("MPNowPlayingInfoPropertyElapsedPlaybackTime");                             // float seconds
inline const QString MPMediaItemPropertyArtwork = QStringLiteral("MPMediaItemPropertyArtwork");   // QImage

// The now-playing centre: what the desktop shows of the playing track, published over MPRIS2 on
// the session bus as org.mpris.MediaPlayer2.zarnik. The dictionary becomes the Metadata and the
// Position; the artwork is written as a PNG under the cache directory and named by mpris:artUrl.
// The desktop's Play, Pause, PlayPause, Next, Previous and Stop arrive as remote-control events
// (RemoteControlEvents). Main thread only.
class NowPlayingInfoCenter : public QObject
{
    Q_OBJECT
public:
    enum class PlaybackStatus { Stopped, Playing, Paused };

    static NowPlayingInfoCenter &defaultCenter();

    // The desktop's transport requests go to the events' first responder.
    explicit NowPlayingInfoCenter(RemoteControlEvents &events);
    ~NowPlayingInfoCenter() override;

    // The bus name taken, empty when no session bus could be reached.
    QString serviceName() const { return m_serviceName; }

    QVariantMap nowPlayingInfo() const { return m_info; }
    // Replaces the whole dictionary; an empty one means no track.
    void setNowPlayingInfo(const QVariantMap &info);

    PlaybackStatus playbackStatus() const { return m_status; }
    void setPlaybackStatus(PlaybackStatus status);

    // The output volume, 0 to 1, as the desktop sees it.
    double volume() const { return m_volume; }
    void setVolume(double volume);

    // What the MPRIS properties read now.
    QVariantMap metadata() const { return m_metadata; }
    qlonglong positionMicroseconds() const;
    QString playbackStatusText() const;

Q_SIGNALS:
    // The desktop asked for another volume.
    void volumeChangeRequested(double volume);

private:
    friend class MPRIS2;
    QVariantMap buildMetadata();
    QString writeArtwork(const QImage &image);
    void publishChanges();
    void sendRemoteControl(quint32 subtype);

    RemoteControlEvents &m_events;
    MPRIS2 *m_mpris = nullptr;
    QString m_serviceName;
    QVariantMap m_info;
    QVariantMap m_metadata;
    PlaybackStatus m_status = PlaybackStatus::Stopped;
    double m_volume = 1.0;
    // What the bus last saw, so that only changed values are announced.
    QVariantMap m_publishedMetadata;
    QString m_publishedStatus;
    double m_publishedVolume = 1.0;
    // Track ids change when the track does, not on every elapsed-time update.
    quint64 m_trackNumber = 0;
    QString m_trackKey;
    qint64 m_artworkKey = 0;
    QString m_artworkPath;
    quint64 m_artworkNumber = 0;
};
