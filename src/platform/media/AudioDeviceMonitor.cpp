/*
 * Keeps a list of audio outputs in step with GStreamer's device monitor. The constructor attaches
 * a relay to the monitor's bus, starts the monitor and fills the list with the devices already
 * there; after that handle() edits the list as messages arrive and emits the signals. The queries
 * only walk the list. An entry owns one reference to its GstDevice, so adding, replacing or
 * dropping one has to balance the count.
 */
#include "AudioDeviceMonitor.h"

#include "GstBusRelay.h"
#include "MediaLogging.h"

#include <gst/gst.h>

namespace {

bool isDeviceMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
    case GST_MESSAGE_DEVICE_REMOVED:
    case GST_MESSAGE_DEVICE_CHANGED:
        return true;
    default:
        return false;
    }
}

// Takes ownership of text and frees it after the copy; null gives a null QString.
QString takeString(gchar *text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

} // namespace

AudioDeviceMonitor::AudioDeviceMonitor(QObject *parent)
    : QObject(parent)
{
    m_relay = GstBusRelay::create(this, [this](quint64, GstMessage *message) { handle(message); }, &isDeviceMessage);
    m_monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(m_monitor, "Audio/Sink", nullptr);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor);
    // Attached before the start, so that a device message posted while the monitor starts is not
    // missed. The lambda above ignores the id, so 0 will do.
    m_relay->attach(bus, 0);
    gst_object_unref(bus);
    if (!gst_device_monitor_start(m_monitor))
        qCWarning(lcMedia) << "no audio output monitor: the output list stays empty";
    // What was there before the monitor started; later changes come as messages.
    GList *devices = gst_device_monitor_get_devices(m_monitor);
    for (GList *item = devices; item; item = item->next)
        m_entries.append(entryFor(GST_DEVICE(item->data))); // takes the list's reference
    // Frees only the list cells: the device references now belong to the entries.
    g_list_free(devices);
}

AudioDeviceMonitor::~AudioDeviceMonitor()
{
    // Closed before the monitor and the entries go, since the relay's callback uses this object.
    m_relay->close();
    gst_device_monitor_stop(m_monitor);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor);
    GstBusRelay::detach(bus);
    gst_object_unref(bus);
    gst_object_unref(m_monitor);
    for (const Entry &entry : std::as_const(m_entries))
        gst_object_unref(entry.gst);
}

// Takes over the caller's reference to device without adding one, so the caller must not unref it
// afterwards.
AudioDeviceMonitor::Entry AudioDeviceMonitor::entryFor(GstDevice *device)
{
    Entry entry;
    entry.gst = device;
    entry.device.description = takeString(gst_device_get_display_name(device));
    GstStructure *properties = gst_device_get_properties(device);
    if (properties) {
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(properties, "is-default", &isDefault))
            entry.device.isDefault = isDefault;
        gst_structure_free(properties);
    }
    // PulseAudio's sink name is what pulsesink plays to; other providers get their display name.
    entry.pulse = qstrcmp(G_OBJECT_TYPE_NAME(device), "GstPulseDevice") == 0;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar *name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        entry.device.id = takeString(name);
    }
    // An empty id would read as no particular device, so the display name stands in.
    if (entry.device.id.isEmpty())
        entry.device.id = entry.device.description;
    return entry;
}

QList<AudioOutputDevice> AudioDeviceMonitor::devices() const
{
    QList<AudioOutputDevice> result;
    for (const Entry &entry : m_entries)
        result.append(entry.device);
    return result;
}

bool AudioDeviceMonitor::isPulse() const
{
    for (const Entry &entry : m_entries) {
        if (entry.pulse)
            return true;
    }
    return false;
}

AudioOutputDevice AudioDeviceMonitor::defaultDevice() const
{
    for (const Entry &entry : m_entries) {
        if (entry.device.isDefault)
            return entry.device;
    }
    return {};
}

// The result carries its own reference, which the caller must release; it outlives the entry's
// removal.
GstDevice *AudioDeviceMonitor::device(const QString &id) const
{
    for (const Entry &entry : m_entries) {
        if (entry.device.id == id)
            return GST_DEVICE(gst_object_ref(entry.gst));
    }
    return nullptr;
}

void AudioDeviceMonitor::handle(GstMessage *message)
{
    GstDevice *device = nullptr;
    GstDevice *previous = nullptr;
    QString removed;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
        gst_message_parse_device_added(message, &device);
        // The start may list a device whose message is still on its way.
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.gst == device) {
                gst_object_unref(device);
                return;
            }
        }
        m_entries.append(entryFor(device));
        break;
    case GST_MESSAGE_DEVICE_REMOVED:
        gst_message_parse_device_removed(message, &device);
        for (qsizetype n = 0; n < m_entries.size(); ++n) {
            if (m_entries[n].gst == device) {
                removed = m_entries[n].device.id;
                // Drops the entry's own reference; the one from the parse call is released after
                // the loop.
                gst_object_unref(m_entries[n].gst);
                m_entries.removeAt(n);
                break;
            }
        }
        gst_object_unref(device);
        if (removed.isNull())
            return;
        break;
    case GST_MESSAGE_DEVICE_CHANGED:
        gst_message_parse_device_changed(message, &device, &previous);
        for (Entry &entry : m_entries) {
            if (entry.gst == previous) {
                gst_object_unref(entry.gst);
                entry = entryFor(device);
                // The entry owns it now; cleared so that the unref below only drops a device that
                // replaced no entry.
                device = nullptr;
                break;
            }
        }
        if (device)
            gst_object_unref(device);
        gst_object_unref(previous);
        break;
    default:
        return;
    }
    // The order matters: AudioQueuePlayer compares the removed id with its remembered default,
    // which its devicesChanged handler overwrites. The other way round, losing the default output
    // would go unnoticed and playback would not pause.
    if (!removed.isNull())
        Q_EMIT deviceRemoved(removed);
    Q_EMIT devicesChanged();
}

