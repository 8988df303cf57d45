#include "AudioQueuePlayer.h"

#include "AudioDeviceMonitor.h"
#include "DocumentsDirectory.h"
#include "GstBusRelay.h"
#include "MediaLogging.h"
#include "PipelineWorker.h"
#include "PlaybackPipeline.h"

#include <gst/gst.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int kDefaultStallTimeoutMs = 30000;
// While a stream downloads, how often its received time is looked at.
constexpr int kReceivedPollMs = 200;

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

// The messages the player acts on; everything else is dropped on the posting thread.
bool isPlayerMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_BUFFERING:
    case GST_MESSAGE_DURATION_CHANGED:
        return true;
    case GST_MESSAGE_STATE_CHANGED:
        return GST_IS_PIPELINE(GST_MESSAGE_SRC(message));
    case GST_MESSAGE_APPLICATION:
        return gst_message_has_name(message, kSeekRefused);
    case GST_MESSAGE_ELEMENT:
        return gst_message_has_name(message, "http-headers");
    default:
        return false;
    }
}

// Whether the server of a stream said it takes byte ranges: souphttpsrc would fail the whole item
// on a seek otherwise.
bool acceptsRanges(GstMessage *message)
{
    const GstStructure *structure = gst_message_get_structure(message);
    GstStructure *headers = nullptr;
    if (!structure || !gst_structure_get(structure, "response-headers", GST_TYPE_STRUCTURE, &headers, nullptr))
        return false;
    bool accepts = false;
    for (int n = 0; n < gst_structure_n_fields(headers); ++n) {
        const gchar *name = gst_structure_nth_field_name(headers, n);
        if (g_ascii_strcasecmp(name, "Accept-Ranges") != 0)
            continue;
        const GValue *value = gst_structure_get_value(headers, name);
        if (G_VALUE_HOLDS_STRING(value))
            accepts = g_ascii_strcasecmp(g_value_get_string(value), "bytes") == 0;
    }
    gst_structure_free(headers);
    return accepts;
}

// GStreamer cannot read Qt resources: the sound is copied out once into the cache directory.
QString keepAliveSoundFile()
{
    QFile resource(QStringLiteral(":/zarnik/sounds/point1sec.wav"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = directory + QStringLiteral("/point1sec.wav");
    if (QFileInfo(path).size() == resource.size())
        return path;
    QSaveFile file(path);
    if (!QDir().mkpath(directory) || !file.open(QIODevice::WriteOnly) || file.write(resource.readAll()) != resource.size()
        || !file.commit()) {
        qCWarning(lcMedia) << "cannot write the keep-alive sound to" << path;
        return {};
    }
    return path;
}

} // namespace

AudioQueuePlayer::AudioQueuePlayer(Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_getter(std::make_shared<const ItemGetter>())
{
    Q_INIT_RESOURCE(media);
    static std::once_flag gstreamer;
    std::call_once(gstreamer, [] { gst_init(nullptr, nullptr); });

    m_sourceQueue.setMaxThreadCount(1); // one getter call at a time, in order
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kDefaultStallTimeoutMs);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("no data arrived in time")); });
    m_receivedPoll.setInterval(kReceivedPollMs);
    connect(&m_receivedPoll, &QTimer::timeout, this, &AudioQueuePlayer::updateReceived);

    m_relay = GstBusRelay::create(
            this, [this](quint64 pipeline, GstMessage *message) { handleMessage(pipeline, message); }, &isPlayerMessage);
    m_control = std::make_unique<PipelineWorker>();
    m_teardown = std::make_unique<PipelineWorker>();
    m_devices = std::make_unique<AudioDeviceMonitor>();
    m_defaultDeviceID = m_devices->defaultDevice().id;
    connect(m_devices.get(), &AudioDeviceMonitor::deviceRemoved, this, &AudioQueuePlayer::outputDeviceRemoved);
    connect(m_devices.get(), &AudioDeviceMonitor::devicesChanged, this, [this] {
        m_defaultDeviceID = m_devices->defaultDevice().id;
        Q_EMIT outputDevicesChanged();
    });
}

AudioQueuePlayer::~AudioQueuePlayer()
{
    ++m_generation;
    m_sourceQueue.waitForDone();
    m_relay->close();
    if (m_pipeline)
        retire(std::move(m_pipeline));
    m_control.reset();  // runs what is queued, handing the last pipelines over
    m_teardown.reset(); // every pipeline is closed now
    m_devices.reset();
}

void AudioQueuePlayer::setItemSource(ItemGetter getter, int count)
{
    m_getter = std::make_shared<const ItemGetter>(std::move(getter));
    m_queue.setItemCount(count);
}

// A track change never waits for GStreamer on the main thread: every item has a pipeline of its
// own, and the main thread neither makes one nor changes its state. Building, state changes and
// seeks run in order on the control thread; a pipeline that is no longer current is marked retired, so that its
// queued jobs are skipped, and goes to NULL on the teardown thread, however long its streaming
// threads take to stop. Those threads reach us only through GstBusRelay, which never waits.
void AudioQueuePlayer::retire(std::shared_ptr<PlaybackPipeline> pipeline)
{
    pipeline->retired = true;
    PipelineWorker *teardown = m_teardown.get();
    m_control->post([pipeline = std::move(pipeline), teardown]() mutable {
        teardown->post([pipeline = std::move(pipeline)]() mutable {
            pipeline->shutdown();
            pipeline.reset();
        });
    });
}

void AudioQueuePlayer::dropItem()
{
    if (m_pipeline)
        retire(std::move(m_pipeline));
    m_pipeline.reset();
    m_hasItem = false;
    m_isPlaying = false;
    m_requestedPlaying.reset();
    m_receivedPoll.stop();
}

void AudioQueuePlayer::removeAllItems()
{
    ++m_generation;
    m_fetchPending = false;
    if (m_hasItem)
        dropItem();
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
    if (m_hasItem)
        dropItem();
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

bool AudioQueuePlayer::resolve(const QString &location, QByteArray &uri, bool &isLocal) const
{
    isLocal = false;
    if (m_isKeepAlive && location == keepAliveSoundLocation()) {
        const QString file = keepAliveSoundFile();
        isLocal = true;
        uri = QUrl::fromLocalFile(file).toEncoded();
        return !file.isEmpty();
    }
    if (location.startsWith(u'/') || location.startsWith(QStringLiteral("file://"))) {
        const QUrl fileURL = location.startsWith(u'/') ? QUrl::fromLocalFile(location) : QUrl(location);
        isLocal = true;
        // Only the application's own track files are opened, and the file checked is the one played.
        if (!fileURL.isLocalFile() || !isInside(fileURL.toLocalFile(), documentsDirectory()))
            return false;
        uri = QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).canonicalFilePath()).toEncoded();
        return true;
    }
    const QUrl remote(location);
    const QString scheme = remote.scheme();
    if (!remote.isValid() || remote.host().isEmpty()
        || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    uri = remote.toEncoded();
    return true;
}

std::function<GstElement *()> AudioQueuePlayer::outputMaker() const
{
    // With PulseAudio (or PipeWire through it) the sound server's default output plays unless
    // one is chosen; elsewhere GStreamer picks, and without any sound output time still runs.
    const bool pulse = m_devices->isPulse();
    const QByteArray deviceID = m_deviceID.toUtf8();
    std::shared_ptr<GstDevice> device;
    if (!pulse && !m_deviceID.isEmpty()) {
        if (GstDevice *chosen = m_devices->device(m_deviceID))
            device.reset(chosen, [](GstDevice *d) { gst_object_unref(d); });
    }
    return [pulse, deviceID, device]() -> GstElement * {
        if (pulse) {
            if (GstElement *sink = gst_element_factory_make("pulsesink", nullptr)) {
                if (!deviceID.isEmpty())
                    g_object_set(sink, "device", deviceID.constData(), nullptr);
                return sink;
            }
        }
        if (device) {
            if (GstElement *sink = gst_device_create_element(device.get(), nullptr))
                return sink;
        }
        if (GstElement *sink = gst_element_factory_make("autoaudiosink", nullptr))
            return sink;
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (sink)
            g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    };
}

void AudioQueuePlayer::setCertificateAuthorities(const QString &pemFile)
{
    m_authorities = QFile::encodeName(pemFile);
}

void AudioQueuePlayer::beginItem(const QString &location)
{
    if (m_hasItem)
        dropItem();
    const quint64 generation = m_generation;
    m_hasItem = true;
    m_location = location;
    m_itemLoaded = false;
    m_itemFailed = false;
    m_ended = false;
    m_wantPlaying = false;
    m_buffering = false;
    m_isPlaying = false;
    m_requestedPlaying.reset();
    m_seekTarget.reset();
    m_seekSent = false;
    m_acceptsRanges = false;
    m_duration = 0;
    m_loadedSeconds = 0;
    m_fetched = 0;
    QByteArray uri;
    m_playable = !location.isEmpty() && resolve(location, uri, m_isLocal);
    if (m_playable) {
        m_pipeline = std::make_shared<PlaybackPipeline>(++m_pipelineIDs, uri, outputMaker(), m_volume, m_relay, m_authorities);
        m_control->post([pipeline = m_pipeline] {
            if (!pipeline->retired)
                pipeline->build();
        });
    }

    if (m_handlers.currentItemChanged)
        m_handlers.currentItemChanged(location);
    if (generation != m_generation || location.isEmpty())
        return; // the handler dropped the item, or there is nothing to play
    if (!m_playable) {
        fail(QStringLiteral("the location is neither a track file nor an http(s) address"));
        return;
    }
    m_wantPlaying = !m_forcedPause;
    applyTarget(); // paused, it still loads
    if (!m_isLocal)
        m_receivedPoll.start();
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::applyTarget()
{
    if (!m_pipeline || m_itemFailed || m_ended)
        return;
    const bool playing = m_wantPlaying && !m_buffering;
    if (m_requestedPlaying == playing)
        return;
    m_requestedPlaying = playing;
    const std::shared_ptr<PlaybackPipeline> pipeline = m_pipeline;
    m_control->post([pipeline, playing] {
        if (!pipeline->retired)
            pipeline->setPlaying(playing);
    });
}

void AudioQueuePlayer::requestSeek(double seconds)
{
    if (!m_isLocal && !m_acceptsRanges) {
        m_seekTarget.reset(); // it plays on where it is
        return;
    }
    m_seekTarget = std::max(0.0, seconds);
    m_seekSent = m_itemLoaded; // before the preroll there is nothing to seek in: it goes then
    if (!m_seekSent)
        return;
    const std::shared_ptr<PlaybackPipeline> pipeline = m_pipeline;
    const double target = *m_seekTarget;
    m_control->post([pipeline, target] {
        if (!pipeline->retired)
            pipeline->seek(target);
    });
}

void AudioQueuePlayer::play()
{
    if (m_hasItem && m_playable && !m_itemFailed) {
        m_wantPlaying = true;
        if (m_ended) { // played to its end: from the start again
            m_ended = false;
            requestSeek(0);
        }
        applyTarget();
    }
    updateStallWatch(false);
    updateRate();
}

void AudioQueuePlayer::pause()
{
    if (m_hasItem && m_playable && !m_itemFailed) {
        m_wantPlaying = false;
        applyTarget();
    }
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
        if (!m_hasItem || m_isKeepAlive || m_itemFailed || !m_pipeline || (!m_isLocal && !m_acceptsRanges)) {
            fetchAndPlay(move.index);
            return;
        }
        m_ended = false;
        requestSeek(0);
        if (!m_forcedPause)
            m_wantPlaying = true;
        applyTarget();
        updateStallWatch(false);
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
    if (m_hasItem && m_playable && !m_itemFailed) {
        m_wantPlaying = false;
        applyTarget();
    }
    updateStallWatch(false);
    updateRate();
    if (m_handlers.reachedEnd)
        m_handlers.reachedEnd();
}

void AudioQueuePlayer::seekToTime(double seconds)
{
    if (m_hasItem && m_playable && m_pipeline) {
        if (m_ended && m_wantPlaying)
            m_ended = false;
        requestSeek(seconds);
    }
}

void AudioQueuePlayer::updateDuration() const
{
    if (m_duration > 0 || !m_pipeline)
        return;
    double seconds = 0;
    if (m_pipeline->duration(seconds) || m_pipeline->estimatedDuration(seconds))
        m_duration = seconds;
}

double AudioQueuePlayer::currentPlaybackTime() const
{
    if (!m_hasItem || !m_playable || !m_pipeline)
        return 0;
    updateDuration();
    if (m_duration <= 0)
        return 0;
    if (m_seekTarget)
        return *m_seekTarget;
    double position = 0;
    return m_pipeline->position(position) ? position : 0;
}

AudioQueuePlayer::Status AudioQueuePlayer::status() const
{
    if (m_fetchPending)
        return m_forcedPause ? Status::ForcedPause : Status::Buffering;
    if (!m_hasItem)
        return Status::Other;
    if (m_forcedPause)
        return Status::ForcedPause;
    if (m_itemFailed || !m_playable || !m_wantPlaying || m_ended)
        return Status::Other;
    if (m_isPlaying && m_requestedPlaying == true)
        return Status::Playing;
    return Status::Buffering; // opening, prerolling, or waiting for the download buffer
}

void AudioQueuePlayer::handleMessage(quint64 pipelineID, GstMessage *message)
{
    if (!m_pipeline || pipelineID != m_pipeline->id() || m_itemFailed)
        return; // a pipeline that is no longer current
    const quint64 generation = m_generation;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("playback error");
        g_clear_error(&error);
        fail(reason);
        return;
    }
    case GST_MESSAGE_STATE_CHANGED: {
        GstState state = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        m_isPlaying = state == GST_STATE_PLAYING;
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (m_seekSent) {
            m_seekTarget.reset();
            m_seekSent = false;
        }
        if (!m_itemLoaded)
            itemPrerolled();
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        const bool low = percent < 100;
        if (low != m_buffering) {
            m_buffering = low;
            applyTarget();
        }
        updateReceived();
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        m_duration = 0;
        updateDuration();
        if (m_isLocal && m_duration > 0)
            reportLoaded(m_duration);
        break;
    case GST_MESSAGE_ELEMENT:
        m_acceptsRanges = acceptsRanges(message);
        break;
    case GST_MESSAGE_APPLICATION: // the seek was refused: the position is where it was
        m_seekTarget.reset();
        m_seekSent = false;
        break;
    case GST_MESSAGE_EOS: {
        updateDuration();
        double position = 0;
        m_pipeline->position(position);
        m_receivedPoll.stop();
        // The duration may still be an estimate by the end; the position has reached it.
        reportLoaded(std::max(m_duration, position));
        m_ended = true;
        updateStallWatch(false);
        updateRate();
        if (generation == m_generation && !m_isKeepAlive)
            apply(m_queue.itemEnded());
        return;
    }
    default:
        break;
    }
    if (generation != m_generation)
        return;
    updateStallWatch(true);
    updateRate();
}

void AudioQueuePlayer::itemPrerolled()
{
    m_itemLoaded = true;
    updateDuration();
    if (m_isLocal && m_duration > 0)
        reportLoaded(m_duration); // a file is there as a whole
    if (m_seekTarget && !m_seekSent)
        requestSeek(*m_seekTarget);
    const quint64 generation = m_generation;
    if (!m_everReady) {
        m_everReady = true;
        if (m_handlers.readyToPlay)
            m_handlers.readyToPlay();
    }
    if (generation == m_generation && m_handlers.itemReadyToPlay)
        m_handlers.itemReadyToPlay();
}

void AudioQueuePlayer::updateReceived()
{
    if (!m_pipeline || m_isLocal || m_itemFailed)
        return;
    updateDuration();
    const double fraction = m_pipeline->fetchedFraction();
    if (fraction < 0 || m_duration <= 0)
        return;
    // Only more data moves it: a later, better duration estimate alone does not.
    if (fraction <= m_fetched)
        return;
    m_fetched = fraction;
    updateStallWatch(true);
    reportLoaded(fraction * m_duration);
    if (fraction >= 1.0)
        m_receivedPoll.stop();
}

void AudioQueuePlayer::reportLoaded(double seconds)
{
    // Small steps are not worth a report; reaching the whole item always is.
    if (seconds <= m_loadedSeconds || (seconds - m_loadedSeconds < 0.1 && seconds < m_duration))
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
    if (m_pipeline)
        retire(std::move(m_pipeline));
    m_pipeline.reset();
    m_isPlaying = false;
    m_receivedPoll.stop();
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

void AudioQueuePlayer::setVolume(float volume)
{
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_pipeline) {
        m_control->post([pipeline = m_pipeline, volume] {
            if (!pipeline->retired)
                pipeline->setVolume(volume);
        });
    }
    Q_EMIT volumeChanged(volume);
}

QList<AudioOutputDevice> AudioQueuePlayer::outputDevices() const
{
    return m_devices->devices();
}

AudioOutputDevice AudioQueuePlayer::outputDevice() const
{
    if (m_deviceID.isEmpty())
        return m_devices->defaultDevice();
    const QList<AudioOutputDevice> devices = m_devices->devices();
    for (const AudioOutputDevice &device : devices) {
        if (device.id == m_deviceID)
            return device;
    }
    return AudioOutputDevice{m_deviceID, {}, false};
}

void AudioQueuePlayer::setOutputDevice(const AudioOutputDevice &device)
{
    if (device.id == m_deviceID)
        return;
    m_deviceID = device.id;
    // A PulseAudio stream moves while it plays; other outputs take the device with the next item.
    const QString target = m_deviceID.isEmpty() ? m_devices->defaultDevice().id : m_deviceID;
    if (m_pipeline && m_devices->isPulse() && !target.isEmpty()) {
        const std::shared_ptr<PlaybackPipeline> pipeline = m_pipeline;
        m_control->post([pipeline, target] {
            if (!pipeline->retired)
                pipeline->moveToDevice(target);
        });
    }
    Q_EMIT outputDeviceChanged();
}

void AudioQueuePlayer::outputDeviceRemoved(const QString &id)
{
    const QString inUse = m_deviceID.isEmpty() ? m_defaultDeviceID : m_deviceID;
    if (id.isEmpty() || id != inUse)
        return;
    // The device went away (headphones unplugged): pause, so that nothing plays aloud by surprise,
    // and be ready to go on through the default output, where the sound server has moved the
    // stream already.
    qCInfo(lcMedia) << "audio output device went away";
    if (!m_deviceID.isEmpty()) {
        m_deviceID.clear();
        Q_EMIT outputDeviceChanged();
    }
    if (!m_hasItem && !m_fetchPending)
        return;
    m_forcedPause = true;
    if (m_hasItem && m_playable && !m_itemFailed) {
        m_wantPlaying = false;
        applyTarget();
    }
    updateStallWatch(false);
    m_lastRate = 0;
    if (m_handlers.rateChanged)
        m_handlers.rateChanged(0);
}
