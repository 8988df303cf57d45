/*
 * Shows the desktop what is playing, as an MPRIS2 player on the session bus, and turns the
 * desktop's commands into remote-control events. The setters store new state and end in
 * publishChanges(), which compares it with the copies last published and sends one signal for
 * whatever differs. Reads from the bus come in through MPRIS2 and get the current values. Artwork
 * travels as a PNG file in the cache directory, since the metadata carries only its address.
 */
#include "NowPlayingInfoCenter.h"

#include "AppConfig.h"
#include "MPRIS2.h"
#include "MediaLogging.h"
#include "RemoteControlEvents.h"
#include "SharedInstance.h"
#include "mpris2player_adaptor.h"
#include "mpris2root_adaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Used when there is no track, because a D-Bus object path cannot be empty.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

} // namespace

// ---- MPRIS2 ----

MPRIS2::MPRIS2(NowPlayingInfoCenter *center)
    : QObject(center)
    , m_center(center)
{
}

QString MPRIS2::Identity() const
{
    return AppConfig::applicationName();
}

QString MPRIS2::PlaybackStatus() const
{
    return m_center->playbackStatusText();
}

QVariantMap MPRIS2::Metadata() const
{
    return m_center->metadata();
}

double MPRIS2::Volume() const
{
    return m_center->volume();
}

void MPRIS2::SetVolume(double volume)
{
    // NaN would pass through the clamp unchanged, as every comparison with it is false.
    if (std::isnan(volume))
        return;
    // Only a request: m_volume, and with it what the bus reports, changes when setVolume() is
    // called. A client asking for 1.4 causes a request for 1.0.
    Q_EMIT m_center->volumeChangeRequested(std::clamp(volume, 0.0, 1.0));
}

qlonglong MPRIS2::Position() const
{
    return m_center->positionMicroseconds();
}

void MPRIS2::Next()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlNextTrack);
}

void MPRIS2::Previous()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlPreviousTrack);
}

void MPRIS2::Pause()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlPause);
}

void MPRIS2::PlayPause()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlTogglePlayPause);
}

void MPRIS2::Stop()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlStop);
}

void MPRIS2::Play()
{
    m_center->sendRemoteControl(RemoteControlEvent::UIEventSubtypeRemoteControlPlay);
}

// ---- NowPlayingInfoCenter ----

NowPlayingInfoCenter &NowPlayingInfoCenter::defaultCenter()
{
    return SharedInstance<NowPlayingInfoCenter>::require("NowPlayingInfoCenter::defaultCenter");
}

NowPlayingInfoCenter::NowPlayingInfoCenter(RemoteControlEvents &events)
    : m_events(events)
{
    // The published copies start out equal to the initial state, so the first signal names only
    // what has changed since.
    m_metadata = buildMetadata();
    m_publishedMetadata = m_metadata;
    m_publishedStatus = playbackStatusText();
    m_publishedVolume = m_volume;

    m_mpris = new MPRIS2(this);
    // No pointer is kept: each adaptor is a child of m_mpris, which deletes it and through which
    // it is exported below.
    new MPRIS2RootAdaptor(m_mpris);
    new MPRIS2PlayerAdaptor(m_mpris);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcMedia) << "no session bus: the desktop will not see what is playing";
        // m_serviceName stays empty on this path, which makes publishChanges() keep track of state
        // without sending.
        return;
    }
    // The object is registered before a name is taken, so a client that sees the name appear finds
    // the object already there.
    if (!bus.registerObject(kObjectPath, m_mpris, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMedia) << "cannot publish the MPRIS object";
        return;
    }
    // A second running copy takes a name of its own, as MPRIS asks.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.zarnik");
    // For process 4242 this ends in ".instance4242"; it is tried only if the plain name cannot be
    // had.
    const QString instanceName = name + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString &candidate : {name, instanceName}) {
        if (bus.registerService(candidate)) {
            m_serviceName = candidate;
            break;
        }
    }
    if (m_serviceName.isEmpty())
        qCWarning(lcMedia) << "cannot take an MPRIS bus name";
}

NowPlayingInfoCenter::~NowPlayingInfoCenter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_serviceName.isEmpty()) {
        bus.unregisterService(m_serviceName);
        bus.unregisterObject(kObjectPath);
    }
    if (!m_artworkPath.isEmpty())
        QFile::remove(m_artworkPath);
}

void NowPlayingInfoCenter::sendRemoteControl(quint32 subtype)
{
    RemoteControlEvent event;
    event.subtype = subtype;
    m_events.sendEvent(event);
}

void NowPlayingInfoCenter::setNowPlayingInfo(const QVariantMap &info)
{
    m_info = info;
    m_metadata = buildMetadata();
    // The elapsed time is not part of the metadata, so an update that moves only the time sends no
    // signal; clients read Position when they want it.
    publishChanges();
}

void NowPlayingInfoCenter::setPlaybackStatus(PlaybackStatus status)
{
    m_status = status;
    publishChanges();
}

void NowPlayingInfoCenter::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    publishChanges();
}

qlonglong NowPlayingInfoCenter::positionMicroseconds() const
{
    // A missing entry converts to 0. An elapsed time of 12.5 seconds gives 12500000.
    const double elapsed = m_info.value(MPNowPlayingInfoPropertyElapsedPlaybackTime).toDouble();
    return std::isfinite(elapsed) && elapsed > 0 ? qlonglong(std::llround(elapsed * 1e6)) : 0;
}

QString NowPlayingInfoCenter::playbackStatusText() const
{
    switch (m_status) {
    case PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap NowPlayingInfoCenter::buildMetadata()
{
    if (m_info.isEmpty()) {
        // Forgetting the key makes the same song count as a new track when it comes back after an
        // empty dictionary.
        m_trackKey.clear();
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    }
    const QString title = m_info.value(MPMediaItemPropertyTitle).toString();
    const QString artist = m_info.value(MPMediaItemPropertyArtist).toString();
    const double duration = m_info.value(MPMediaItemPropertyPlaybackDuration).toDouble();
    // Identifies the track, so that its number stays the same while the dictionary is rebuilt. The
    // duration counts too: if it goes from 0 to 215 once known, the track gets a new number. The
    // separators keep the key from ever equalling the cleared one.
    const QString key = title + u'\n' + artist + u'\n' + QString::number(duration);
    if (key != m_trackKey) {
        m_trackKey = key;
        ++m_trackNumber;
    }
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/zarnik/track/")
                                                        + QString::number(m_trackNumber))));
    metadata.insert(QStringLiteral("xesam:title"), title);
    // MPRIS defines the artist as a list, even for a single name.
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    // The length is in microseconds, 215 seconds becoming 215000000; an unknown or infinite
    // duration leaves the entry out.
    if (std::isfinite(duration) && duration > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(duration * 1e6)));
    const QImage artwork = m_info.value(MPMediaItemPropertyArtwork).value<QImage>();
    if (!artwork.isNull()) {
        const QString path = writeArtwork(artwork);
        if (!path.isEmpty())
            metadata.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(path).toString());
    }
    return metadata;
}

// Returns the path of a PNG with the image, or an empty string on failure. The cache key is shared
// by copies of a QImage, but the same picture decoded again has another key and is written anew. A
// failure leaves the stored path and key alone, so the next call with that image tries again.
QString NowPlayingInfoCenter::writeArtwork(const QImage &image)
{
    // The dictionary is rebuilt ten times a second; the file is written only for a new image.
    if (image.cacheKey() == m_artworkKey && !m_artworkPath.isEmpty())
        return m_artworkPath;
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/'
                              + AppConfig::applicationName() + QStringLiteral("/mpris");
    if (!QDir().mkpath(directory)) {
        qCWarning(lcMedia) << "cannot create" << directory;
        return {};
    }
    // A new name for each image, so that the desktop does not show a cached old one.
    const QString path = directory + QStringLiteral("/art-") + QString::number(QCoreApplication::applicationPid())
                         + u'-' + QString::number(++m_artworkNumber) + QStringLiteral(".png");
    if (!image.save(path, "PNG")) {
        qCWarning(lcMedia) << "cannot write the artwork";
        return {};
    }
    // The previous file goes only once the new one is saved, so at most one file is kept, and the
    // destructor removes that.
    if (!m_artworkPath.isEmpty())
        QFile::remove(m_artworkPath);
    m_artworkPath = path;
    m_artworkKey = image.cacheKey();
    return path;
}

// Sends the changed properties together in one signal. The published copies are updated even
// without a bus name, before the check that returns early.
void NowPlayingInfoCenter::publishChanges()
{
    QVariantMap changed;
    if (m_metadata != m_publishedMetadata) {
        m_publishedMetadata = m_metadata;
        changed.insert(QStringLiteral("Metadata"), m_metadata);
    }
    const QString status = playbackStatusText();
    if (status != m_publishedStatus) {
        m_publishedStatus = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (m_volume != m_publishedVolume) {
        m_publishedVolume = m_volume;
        changed.insert(QStringLiteral("Volume"), m_volume);
    }
    if (changed.isEmpty() || m_serviceName.isEmpty())
        return;
    // Built by hand because Qt's adaptors do not announce property changes themselves.
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being given; it is empty
    // because the values are sent along.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
