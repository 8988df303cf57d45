#pragma once

#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

// Carries bus messages from GStreamer's threads to the thread of a receiver object. The bus's
// sync handler only queues the message and posts one event per batch: it never waits for the
// receiver, so a streaming thread never waits for the main thread.
class GstBusRelay : public std::enable_shared_from_this<GstBusRelay>
{
public:
    // Called on the receiver's thread with a message it may read, not keep (it is unreffed after).
    using Handler = std::function<void(quint64 tag, GstMessage *message)>;
    // Which messages are worth the trip; runs on the posting thread.
    using Filter = bool (*)(GstMessage *message);

    static std::shared_ptr<GstBusRelay> create(QObject *receiver, Handler handler, Filter filter);
    ~GstBusRelay();

    // Forwards the messages of `bus` with `tag`; detach before the owner of the handler goes.
    void attach(GstBus *bus, quint64 tag);
    static void detach(GstBus *bus);
    // No message is delivered after this returns; queued ones are dropped.
    void close();

private:
    GstBusRelay(QObject *receiver, Handler handler, Filter filter);
    void push(quint64 tag, GstMessage *message);
    void deliver();

    struct Hook;
    friend struct Hook;

    QMutex m_mutex;
    QObject *m_receiver;  // used only while m_open, under m_mutex
    bool m_open = true;   // cleared by close(), which the receiver calls before it goes
    bool m_posted = false;
    std::vector<std::pair<quint64, GstMessage *>> m_queue;
    Handler m_handler;
    Filter m_filter;
};
