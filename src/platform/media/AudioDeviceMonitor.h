#pragma once

#include "AudioOutputDevice.h"

#include <QList>
#include <QObject>

#include <memory>

class GstBusRelay;
typedef struct _GstDeviceMonitor GstDeviceMonitor;
typedef struct _GstDevice GstDevice;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// The audio outputs of the system ("Audio/Sink" devices of GstDeviceMonitor), kept up to date by
// the monitor's messages on the main thread: no polling.
class AudioDeviceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit AudioDeviceMonitor(QObject *parent = nullptr); // gst_init must have run
    ~AudioDeviceMonitor() override;

    QList<AudioOutputDevice> devices() const;
    AudioOutputDevice defaultDevice() const; // null when there is none
    // True when the outputs are PulseAudio's (or PipeWire's through it): pulsesink then plays to
    // any of them by name and moves a running stream.
    bool isPulse() const;
    // The device, to make a sink for one that is not PulseAudio's (a reference); null when unknown.
    GstDevice *device(const QString &id) const;

Q_SIGNALS:
    void devicesChanged();
    void deviceRemoved(const QString &id);

private:
    struct Entry {
        AudioOutputDevice device;
        GstDevice *gst = nullptr; // owned
        bool pulse = false;
    };
    void handle(GstMessage *message);
    static Entry entryFor(GstDevice *device);

    GstDeviceMonitor *m_monitor = nullptr;
    std::shared_ptr<GstBusRelay> m_relay;
    QList<Entry> m_entries;
};
