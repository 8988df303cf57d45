/*
 * Moves bus messages off GStreamer's posting threads: the sync handler filters each message and
 * queues what passes, and one event on the receiver's thread hands over the whole batch. Each
 * message carries one reference, which is given up exactly once, after handling or when it is
 * dropped. The mutex guards the queue and the flags, and is not held while the handler runs.
 */
#include "GstBusRelay.h"

#include <gst/gst.h>

struct GstBusRelay::Hook {
    // Keeps the relay alive for as long as the bus may call the handler; destroy() lets go of it.
    std::shared_ptr<GstBusRelay> relay;
    quint64 tag;

    static GstBusSyncReply forward(GstBus *, GstMessage *message, gpointer data)
    {
        // On GST_BUS_DROP the message is ours: it is queued or unreffed here, and nothing piles
        // up in the bus itself.
        auto *hook = static_cast<Hook *>(data);
        if (hook->relay->m_filter(message))
            hook->relay->push(hook->tag, message);
        else
            gst_message_unref(message);
        return GST_BUS_DROP;
    }
    static void destroy(gpointer data) { delete static_cast<Hook *>(data); }
};

std::shared_ptr<GstBusRelay> GstBusRelay::create(QObject *receiver, Handler handler, Filter filter)
{
    return std::shared_ptr<GstBusRelay>(new GstBusRelay(receiver, std::move(handler), filter));
}

GstBusRelay::GstBusRelay(QObject *receiver, Handler handler, Filter filter)
    : m_receiver(receiver)
    , m_handler(std::move(handler))
    , m_filter(filter)
{
}

GstBusRelay::~GstBusRelay()
{
    for (const auto &entry : m_queue)
        gst_message_unref(entry.second);
}

void GstBusRelay::attach(GstBus *bus, quint64 tag)
{
    gst_bus_set_sync_handler(bus, &Hook::forward, new Hook{shared_from_this(), tag}, &Hook::destroy);
}

void GstBusRelay::detach(GstBus *bus)
{
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
}

void GstBusRelay::close()
{
    std::vector<std::pair<quint64, GstMessage *>> dropped;
    {
        // push() posts to the receiver under this same lock, so once it is taken here no later
        // push can touch the receiver.
        QMutexLocker lock(&m_mutex);
        m_open = false;
        dropped.swap(m_queue);
    }
    for (const auto &entry : dropped)
        gst_message_unref(entry.second);
}

void GstBusRelay::push(quint64 tag, GstMessage *message)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open) {
        lock.unlock();
        gst_message_unref(message);
        return;
    }
    m_queue.emplace_back(tag, message);
    // An event is already on its way and will take this message along.
    if (m_posted)
        return;
    m_posted = true;
    // Only posts an event; the receiver's thread picks the batch up.
    QMetaObject::invokeMethod(m_receiver, [self = shared_from_this()] { self->deliver(); },
                              Qt::QueuedConnection);
}

void GstBusRelay::deliver()
{
    std::vector<std::pair<quint64, GstMessage *>> batch;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared in the same locked section that takes the queue, so a message pushed after it
        // posts a new event.
        m_posted = false;
        if (!m_open)
            return;
        batch.swap(m_queue);
    }
    for (size_t n = 0; n < batch.size(); ++n) {
        bool open = true;
        {
            // Looked up anew for each message because the handler may itself call close(); the
            // rest of the batch is then only unreffed.
            QMutexLocker lock(&m_mutex);
            open = m_open;
        }
        if (open)
            m_handler(batch[n].first, batch[n].second);
        gst_message_unref(batch[n].second);
    }
}
