#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

struct Notification {
    QString name;
    QVariantMap userInfo; // the object is always nil, so only the payload travels
};

// Broadcasts named events to observers on the main thread. An observer is bound to a QObject
// and goes away with it, so a destroyed screen is never called.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Observers of one name are called in the order they were added.
    void addObserver(const QString &name, QObject *context, Handler handler);
    void removeObserver(const QObject *context);
    void removeObserver(const QObject *context, const QString &name);

    // Delivers synchronously when called on the main thread; from another thread the post is
    // queued onto the main thread.
    void post(const QString &name, const QVariantMap &userInfo = {});

    int observerCount(const QString &name) const;

private:
    struct Observer {
        quint64 id;
        QPointer<QObject> context;
        const QObject *key; // for removal after the context is gone
        Handler handler;
    };
    void deliver(const QString &name, const QVariantMap &userInfo);

    QHash<QString, QList<Observer>> m_observers;
    QHash<const QObject *, QMetaObject::Connection> m_watched; // a context's "destroyed" hook
    quint64 m_nextID = 1;
};
