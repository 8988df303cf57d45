#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

class GstBusRelay;

inline constexpr char kSeekRefused[] = "zarnik-seek-refused";

// One item's playbin with an audio sink bin of its own: a volume element, then the output sink.
// Made and changed on worker threads (the methods marked so): making elements takes GStreamer's
// registry lock, which streaming threads hold while they plug decoders. The main thread only reads.
class PlaybackPipeline
{
public:
    // Gives the output sink (a floating reference); called on the worker that builds.
    using OutputMaker = std::function<GstElement *()>;

    // authorities: a PEM file of the certificate authorities an https source trusts; empty: the
    // system's.
    PlaybackPipeline(quint64 id, QByteArray uri, OutputMaker output, double volume, std::shared_ptr<GstBusRelay> relay,
                     QByteArray authorities = {});
    ~PlaybackPipeline(); // after shutdown()
    PlaybackPipeline(const PlaybackPipeline &) = delete;
    PlaybackPipeline &operator=(const PlaybackPipeline &) = delete;

    quint64 id() const { return m_id; }
    // Set on the main thread when the pipeline's item is no longer current: queued jobs skip it.
    std::atomic<bool> retired{false};

    // Worker threads.
    void build();
    void setPlaying(bool playing); // PLAYING or PAUSED; a refusal comes back as an error message
    void seek(double seconds); // a refusal comes back as an application message named kSeekRefused
    void moveToDevice(const QString &id);
    void setVolume(double volume);
    void shutdown();

    // Main thread. The queries go through the sink bin and its pad, so they never wait on
    // playbin's own lock, which its streaming threads hold while they plug elements.
    bool position(double &seconds) const;
    bool duration(double &seconds) const;
    // From the parser's byte rate so far, before GStreamer's own estimate comes (it waits for
    // some seconds of frames); only once the position has moved, when enough frames have passed.
    bool estimatedDuration(double &seconds) const;
    // How far into the item the source has fetched, 0 to 1; -1 while its size is unknown.
    double fetchedFraction() const;

private:
    quint64 m_id;
    QByteArray m_uri;
    OutputMaker m_makeOutput;
    double m_volumeLevel;
    std::shared_ptr<GstBusRelay> m_relay;
    std::atomic<bool> m_built{false}; // the elements below are there for the main thread's reads
    GstElement *m_playbin = nullptr;
    GstElement *m_sinkBin = nullptr; // extra references, for the queries
    GstElement *m_volume = nullptr;
    GstElement *m_output = nullptr;
    std::atomic<GstElement *> m_parser{nullptr}; // set on a streaming thread, once

public:
    // Written by the source's streaming thread, read by the main thread.
    struct Fetch {
        std::atomic<qint64> reach{0}; // the byte offset its data has come to
        std::atomic<qint64> size{0};  // the whole item's, once known
    };

    // What the source is set up with, on the thread that makes it.
    struct SourceSetup {
        Fetch *fetch;
        QByteArray authorities;
    };

private:
    Fetch m_fetch;
    SourceSetup m_sourceSetup;
};
