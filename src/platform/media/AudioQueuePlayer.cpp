#include "AudioQueuePlayer.h"

#include "DocumentsDirectory.h"
#include "MediaLogging.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaTimeRange>

#include <algorithm>

namespace {

constexpr int kDefaultStallTimeoutMs = 30000;
// QMediaDevices does not announce changes on every backend, so the list is also polled.
constexpr int kDevicePollMs = 1000;

// For logs: stream addresses may carry signatures in their query.
QString redacted(const QString &location)
{
    return QUrl(location).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

bool isInside(const QString &path, const QString &directory)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(directory).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + u'/');
}

QByteArrayList deviceIDs()
{
    QByteArrayList ids;
    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    for (const QAudioDevice &device : devices)
        ids.append(device.id());
    return ids;
}

} // namespace

AudioQueuePlayer::AudioQueuePlayer(Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_getter(std::make_shared<const ItemGetter>())
{
    Q_INIT_RESOURCE(media);
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    m_devices = new QMediaDevices(this);
    m_sourceQueue.setMaxThreadCount(1); // one getter call at a time, in order
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kDefaultStallTimeoutMs);
    m_deviceIDs = deviceIDs();

    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &AudioQueuePlayer::mediaStatusChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { updateRate(); updateStallWatch(false); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        fail(text);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (m_hasItem && m_isLocal && duration > 0)
            reportLoaded(duration / 1000.0); // a file is there as a whole
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (m_hasItem && m_isLocal && m_player->duration() > 0) {
            reportLoaded(m_player->duration() / 1000.0);
        } else if (m_hasItem && !m_isLocal) {
            // What has played has arrived; the backend may know more.
            double loaded = position / 1000.0;
            const QMediaTimeRange buffered = m_player->bufferedTimeRange();
            if (!buffered.isEmpty())
                loaded = std::max(loaded, buffered.latestTime() / 1000.0);
            reportLoaded(loaded);
        }
        updateStallWatch(true);
    });
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, [this] {
        updateRate();
        updateStallWatch(true);
    });
    connect(m_output, &QAudioOutput::volumeChanged, this, &AudioQueuePlayer::volumeChanged);
    connect(m_output, &QAudioOutput::deviceChanged, this, &AudioQueuePlayer::outputDeviceChanged);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &AudioQueuePlayer::checkOutputDevices);
    connect(&m_devicePoll, &QTimer::timeout, this, &AudioQueuePlayer::checkOutputDevices);
    m_devicePoll.start(kDevicePollMs);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("no data arrived in time")); });
}

AudioQueuePlayer::~AudioQueuePlayer()
{
    ++m_generation;
    m_sourceQueue.waitForDone();
}

void AudioQueuePlayer::setItemSource(ItemGetter getter, int count)
{
    m_getter = std::make_shared<const ItemGetter>(std::move(getter));
    m_queue.setItemCount(count);
}

void AudioQueuePlayer::removeAllItems()
{
    ++m_generation;
    m_fetchPending = false;
    if (m_hasItem) {
        m_hasItem = false;
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_location.clear();
    m_isKeepAlive = false;
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::removeQueuedItems()
{
    if (!m_fetchPending)
        return;
    ++m_generation;
    m_fetchPending = false;
    updateRate();
}

void AudioQueuePlayer::fetchAndPlay(int index)
{
    if (index < 0 || index >= m_queue.itemCount() || !*m_getter) {
        qCWarning(lcMedia) << "no item at index" << index;
        return;
    }
    const quint64 generation = ++m_generation;
    m_queue.setCurrentIndex(index);
    if (m_hasItem) {
        m_hasItem = false;
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_fetchPending = true;
    updateStallWatch(false);
    updateRate();

    // The getter may wait for the main thread, so it runs on the queue and its answer comes back
    // as an event; the destructor waits for the queue, so `this` outlives the post.
    const std::shared_ptr<const ItemGetter> getter = m_getter;
    m_sourceQueue.start([this, getter, index, generation] {
        const QString location = (*getter)(index);
        QMetaObject::invokeMethod(this, [this, generation, location] { itemFetched(generation, location); },
                                  Qt::QueuedConnection);
    });
}

void AudioQueuePlayer::itemFetched(quint64 generation, const QString &location)
{
    if (generation != m_generation)
        return; // dropped meanwhile
    m_fetchPending = false;
    m_isKeepAlive = false;
    beginItem(location);
}

void AudioQueuePlayer::playKeepAliveSound()
{
    ++m_generation;
    m_fetchPending = false;
    m_isKeepAlive = true;
    beginItem(keepAliveSoundLocation());
}

QString AudioQueuePlayer::keepAliveSoundLocation()
{
    return QStringLiteral("qrc:/zarnik/sounds/point1sec.wav");
}

bool AudioQueuePlayer::resolve(const QString &location, QUrl &url, bool &isLocal) const
{
    isLocal = false;
    if (m_isKeepAlive && location == keepAliveSoundLocation()) {
        url = QUrl(location);
        isLocal = true;
        return true;
    }
    if (location.startsWith(u'/') || location.startsWith(QStringLiteral("file://"))) {
        const QUrl fileURL = location.startsWith(u'/') ? QUrl::fromLocalFile(location) : QUrl(location);
        isLocal = true;
        // Only the application's own track files are opened.
        if (!fileURL.isLocalFile() || !isInside(fileURL.toLocalFile(), documentsDirectory()))
            return false;
        url = fileURL;
        return true;
    }
    const QUrl remote(location);
    const QString scheme = remote.scheme();
    if (!remote.isValid() || remote.host().isEmpty()
        || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    url = remote;
    return true;
}

void AudioQueuePlayer::beginItem(const QString &location)
{
    const quint64 generation = m_generation;
    m_hasItem = true;
    m_location = location;
    m_itemLoaded = false;
    m_itemFailed = false;
    m_loadedSeconds = 0;
    QUrl url;
    m_playable = !location.isEmpty() && resolve(location, url, m_isLocal);
    if (m_playable)
        m_player->setSource(url);

    if (m_handlers.currentItemChanged)
        m_handlers.currentItemChanged(location);
    if (generation != m_generation || location.isEmpty())
        return; // the handler dropped the item, or there is nothing to play
    if (!m_playable) {
        fail(QStringLiteral("the location is neither a track file nor an http(s) address"));
        return;
    }
    if (!m_forcedPause)
        m_player->play();
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::play()
{
    if (m_hasItem && m_playable && !m_itemFailed)
        m_player->play();
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::pause()
{
    if (m_hasItem && m_playable && !m_itemFailed)
        m_player->pause();
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::setForcedPause(bool forced)
{
    m_forcedPause = forced;
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::playNext()
{
    apply(m_queue.next());
}

void AudioQueuePlayer::playPrevious()
{
    apply(m_queue.previous());
}

void AudioQueuePlayer::apply(const AudioQueue::Move &move)
{
    using Kind = AudioQueue::Move::Kind;
    switch (move.kind) {
    case Kind::Nothing:
        return;
    case Kind::Play:
        fetchAndPlay(move.index);
        return;
    case Kind::Restart:
        if (!m_hasItem || m_isKeepAlive || m_itemFailed) {
            fetchAndPlay(move.index);
            return;
        }
        m_player->setPosition(0);
        if (!m_forcedPause)
            m_player->play();
        updateRate();
        return;
    case Kind::End:
        endByForce();
        return;
    case Kind::EndThenPlay:
        endByForce();
        fetchAndPlay(move.index);
        return;
    }
}

void AudioQueuePlayer::endByForce()
{
    m_forcedPause = true;
    // An item at its end has stopped already; pausing it then upsets the backend.
    if (m_hasItem && m_playable && !m_itemFailed && m_player->mediaStatus() != QMediaPlayer::EndOfMedia)
        m_player->pause();
    updateStallWatch(false);
    updateRate();
    if (m_handlers.reachedEnd)
        m_handlers.reachedEnd();
}

void AudioQueuePlayer::seekToTime(double seconds)
{
    if (m_hasItem && m_playable)
        m_player->setPosition(qint64(std::max(0.0, seconds) * 1000.0));
}

double AudioQueuePlayer::currentPlaybackTime() const
{
    if (!m_hasItem || !m_playable || m_player->duration() <= 0)
        return 0;
    return m_player->position() / 1000.0;
}

AudioQueuePlayer::Status AudioQueuePlayer::status() const
{
    if (m_fetchPending)
        return m_forcedPause ? Status::ForcedPause : Status::Buffering;
    if (!m_hasItem)
        return Status::Other;
    if (m_forcedPause)
        return Status::ForcedPause;
    if (m_itemFailed || !m_playable || m_player->playbackState() != QMediaPlayer::PlayingState)
        return Status::Other;
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        return Status::Playing;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
        return Status::Buffering;
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
        break;
    }
    return Status::Other;
}

void AudioQueuePlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    if (!m_hasItem || m_itemFailed)
        return;
    const quint64 generation = m_generation;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (m_isLocal && m_player->duration() > 0)
            reportLoaded(m_player->duration() / 1000.0);
        if (!m_itemLoaded) {
            m_itemLoaded = true;
            if (!m_everReady) {
                m_everReady = true;
                if (m_handlers.readyToPlay)
                    m_handlers.readyToPlay();
            }
            if (generation == m_generation && m_handlers.itemReadyToPlay)
                m_handlers.itemReadyToPlay();
        }
        break;
    case QMediaPlayer::EndOfMedia:
        // The backend may not have learnt the duration by the end; the position has reached it.
        reportLoaded(std::max(m_player->duration(), m_player->position()) / 1000.0);
        // Changing the source from inside the backend's own signal can hang it: move on from
        // the event loop.
        if (generation == m_generation && !m_isKeepAlive) {
            QMetaObject::invokeMethod(this, [this, generation] {
                if (generation == m_generation)
                    apply(m_queue.itemEnded());
            }, Qt::QueuedConnection);
        }
        break;
    case QMediaPlayer::InvalidMedia:
        fail(QStringLiteral("the item cannot be played"));
        return;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
        break;
    }
    if (generation != m_generation)
        return;
    updateStallWatch(true);
    updateRate();
}

void AudioQueuePlayer::reportLoaded(double seconds)
{
    // Small steps are not worth a report; reaching the whole item always is.
    const double duration = m_player->duration() / 1000.0;
    if (seconds <= m_loadedSeconds || (seconds - m_loadedSeconds < 0.1 && seconds < duration))
        return;
    m_loadedSeconds = seconds;
    if (m_handlers.loadedTimeChanged)
        m_handlers.loadedTimeChanged(seconds);
}

void AudioQueuePlayer::fail(const QString &reason)
{
    if (!m_hasItem || m_itemFailed)
        return; // one report per item
    m_itemFailed = true;
    qCWarning(lcMedia) << "item failed:" << redacted(m_location) << reason;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation == m_generation && m_hasItem)
            m_player->stop(); // not from inside the backend's error signal
    }, Qt::QueuedConnection);
    updateStallWatch(false);
    updateRate();
    if (m_handlers.failed)
        m_handlers.failed(reason);
}

void AudioQueuePlayer::updateRate()
{
    const double rate = status() == Status::Playing ? 1.0 : 0.0;
    if (rate == m_lastRate)
        return;
    m_lastRate = rate;
    if (m_handlers.rateChanged)
        m_handlers.rateChanged(rate);
}

void AudioQueuePlayer::updateStallWatch(bool progressed)
{
    const bool waiting = m_hasItem && status() == Status::Buffering;
    if (!waiting)
        m_stallTimer.stop();
    else if (progressed || !m_stallTimer.isActive())
        m_stallTimer.start();
}

void AudioQueuePlayer::setStallTimeout(int milliseconds)
{
    m_stallTimer.setInterval(milliseconds);
}

float AudioQueuePlayer::volume() const
{
    return m_output->volume();
}

void AudioQueuePlayer::setVolume(float volume)
{
    m_output->setVolume(volume);
}

QList<QAudioDevice> AudioQueuePlayer::outputDevices()
{
    return QMediaDevices::audioOutputs();
}

QAudioDevice AudioQueuePlayer::outputDevice() const
{
    return m_output->device();
}

void AudioQueuePlayer::setOutputDevice(const QAudioDevice &device)
{
    m_output->setDevice(device);
}

void AudioQueuePlayer::checkOutputDevices()
{
    const QByteArrayList ids = deviceIDs();
    if (ids == m_deviceIDs)
        return;
    m_deviceIDs = ids;
    Q_EMIT outputDevicesChanged();

    const QByteArray current = m_output->device().id();
    if (current.isEmpty() || ids.contains(current))
        return;
    // The device went away (headphones unplugged): pause as the phone does, and be ready to go
    // on through whatever device is the default now.
    qCInfo(lcMedia) << "audio output device went away";
    m_output->setDevice(QMediaDevices::defaultAudioOutput());
    if (!m_hasItem && !m_fetchPending)
        return;
    m_forcedPause = true;
    if (m_hasItem && m_playable && !m_itemFailed)
        m_player->pause();
    updateStallWatch(false);
    m_lastRate = 0;
    if (m_handlers.rateChanged)
        m_handlers.rateChanged(0);
}
