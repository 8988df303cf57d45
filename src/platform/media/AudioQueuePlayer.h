#pragma once

#include "AudioOutputDevice.h"
#include "AudioQueue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AudioDeviceMonitor;
class GstBusRelay;
class PipelineWorker;
class PlaybackPipeline;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// The audio queue player: plays the items of a list, each fetched through an item getter from its
// index to a location string, under the repeat and order rules of AudioQueue. Each item plays in
// a GStreamer playbin of its own. Handlers are called on the main thread; the getter is called on
// a queue of the player's own, never on the main thread.
//
// A location is played when it is an http or https address, or a local file inside the documents
// directory (an absolute path or a file:// address). Anything else fails. The current item is
// reported with its location exactly as the getter gave it.
class AudioQueuePlayer : public QObject
{
    Q_OBJECT
public:
    using RepeatMode = AudioQueue::RepeatMode;
    using Order = AudioQueue::Order;
    using ItemGetter = std::function<QString(int index)>;

    enum class Status { Playing, ForcedPause, Buffering, Other };

    struct Handlers {
        std::function<void()> readyToPlay;                         // the first item became ready
        std::function<void(double rate)> rateChanged;              // 1 playing, 0 not
        std::function<void(const QString &location)> currentItemChanged; // null: the item has no address
        std::function<void()> itemReadyToPlay;
        std::function<void(double loadedSeconds)> loadedTimeChanged;
        std::function<void(const QString &reason)> failed;
        std::function<void()> reachedEnd;
    };

    explicit AudioQueuePlayer(Handlers handlers, QObject *parent = nullptr);
    ~AudioQueuePlayer() override; // waits for a getter call in progress and for the pipelines to close

    // The item source: a getter and the number of items. No item is current until one is fetched.
    void setItemSource(ItemGetter getter, int count);
    int itemCount() const { return m_queue.itemCount(); }

    RepeatMode repeatMode() const { return m_queue.repeatMode(); }
    void setRepeatMode(RepeatMode mode) { m_queue.setRepeatMode(mode); }
    Order order() const { return m_queue.order(); }
    void setOrder(Order order) { m_queue.setOrder(order); }
    void setRandomSource(AudioQueue::RandomSource source) { m_queue.setRandomSource(std::move(source)); }

    // Stops and drops the current item; the item source and the position in the list stay.
    void removeAllItems();
    // Drops an item that is being fetched and is not current yet.
    void removeQueuedItems();
    void fetchAndPlay(int index);
    void play();
    void pause();
    // While set, a newly fetched item loads but does not start.
    void setForcedPause(bool forced);
    bool isForcedPause() const { return m_forcedPause; }
    void playNext();
    void playPrevious();
    void seekToTime(double seconds);
    // 0 while the current item's duration is not known yet.
    double currentPlaybackTime() const;
    // A PEM file of the certificate authorities that https items are verified against, for the
    // items fetched from now on; empty (the default): the system's.
    void setCertificateAuthorities(const QString &pemFile);
    Status status() const;
    QString currentItemLocation() const { return m_location; }

    // The silent keep-alive sound; it becomes the current item like any other.
    static QString keepAliveSoundLocation();
    void playKeepAliveSound();

    // How long the current item may wait for data before it fails (30 s by default).
    void setStallTimeout(int milliseconds);

    // 0 to 1, linear.
    float volume() const { return m_volume; }
    void setVolume(float volume);
    // The system's outputs, kept up to date without polling.
    QList<AudioOutputDevice> outputDevices() const;
    // The chosen output, or the default one while none is chosen.
    AudioOutputDevice outputDevice() const;
    // Moves what plays at once; a null device follows the system's default.
    void setOutputDevice(const AudioOutputDevice &device);

Q_SIGNALS:
    void volumeChanged(float volume);
    void outputDevicesChanged();
    void outputDeviceChanged();

private:
    void itemFetched(quint64 generation, const QString &location);
    void beginItem(const QString &location);
    bool resolve(const QString &location, QByteArray &uri, bool &isLocal) const;
    std::function<GstElement *()> outputMaker() const;
    void dropItem();
    void retire(std::shared_ptr<PlaybackPipeline> pipeline);
    void applyTarget();
    void requestSeek(double seconds);
    void apply(const AudioQueue::Move &move);
    void endByForce();
    void fail(const QString &reason);
    void handleMessage(quint64 pipelineID, GstMessage *message);
    void itemPrerolled();
    void updateDuration() const;
    void updateReceived();
    void reportLoaded(double seconds);
    void updateRate();
    void updateStallWatch(bool progressed);
    void outputDeviceRemoved(const QString &id);

    Handlers m_handlers;
    AudioQueue m_queue;
    std::shared_ptr<const ItemGetter> m_getter;
    QThreadPool m_sourceQueue;
    QTimer m_stallTimer;
    QTimer m_receivedPoll;
    std::shared_ptr<GstBusRelay> m_relay;
    std::unique_ptr<PipelineWorker> m_control;  // state changes and seeks, in order
    std::unique_ptr<PipelineWorker> m_teardown; // pipelines going to NULL
    std::unique_ptr<AudioDeviceMonitor> m_devices;

    std::shared_ptr<PlaybackPipeline> m_pipeline; // the current item's, when it is playable
    quint64 m_pipelineIDs = 0;
    quint64 m_generation = 0;   // bumped whenever what is current or being fetched is dropped
    bool m_fetchPending = false;
    bool m_hasItem = false;
    bool m_isKeepAlive = false;
    bool m_isLocal = false;
    bool m_playable = false;
    bool m_itemLoaded = false;  // prerolled once
    bool m_itemFailed = false;
    bool m_ended = false;
    bool m_everReady = false;
    bool m_forcedPause = false;
    bool m_wantPlaying = false; // play() or pause() last, for the current item
    bool m_buffering = false;   // the download buffer ran low
    bool m_isPlaying = false;   // the pipeline reports PLAYING
    std::optional<bool> m_requestedPlaying;
    std::optional<double> m_seekTarget; // asked for and not reached yet
    bool m_seekSent = false;
    bool m_acceptsRanges = false; // of a stream's server
    mutable double m_duration = 0;
    QString m_location;
    double m_loadedSeconds = 0;
    double m_fetched = 0;
    double m_lastRate = 0;
    float m_volume = 1.0f;
    QByteArray m_authorities;
    QString m_deviceID;       // chosen; empty: the default
    QString m_defaultDeviceID; // the system's default as last announced
};
