/*
 * Keeps observers by event name and calls their handlers on the main thread. A post from another
 * thread is queued there first, while one from the main thread runs the handlers before it
 * returns. Observers are tied to a QObject, and one destroyed hook per context clears its entries
 * under every name. The tables carry no lock, so observers must be added, removed and counted on
 * the main thread.
 */
#include "NotificationCenter.h"

#include "MainThread.h"
#include "SharedInstance.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    return SharedInstance<NotificationCenter>::require("NotificationCenter::defaultCenter");
}

NotificationCenter::~NotificationCenter()
{
    // Contexts that outlive the centre must not call back into it when they go.
    for (const QMetaObject::Connection &connection : std::as_const(m_watched))
        QObject::disconnect(connection);
}

void NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler)
{
    Q_ASSERT(context);
    Q_ASSERT(isMainThread());
    // A fresh id for each registration lets deliver tell it from an earlier one of the same
    // context and name.
    m_observers[name].append(Observer{m_nextID++, context, context, std::move(handler)});
    // One hook serves a context however many names it observes, because the clean-up covers them
    // all.
    if (!m_watched.contains(context)) {
        m_watched.insert(context, QObject::connect(context, &QObject::destroyed, context, [this, context] {
            m_watched.remove(context);
            removeObserver(context);
        }, Qt::DirectConnection));
    }
}

void NotificationCenter::removeObserver(const QObject *context)
{
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        // Compares the raw key, since the QPointer is already null when the destroyed hook calls
        // this.
        it->removeIf([context](const Observer &o) { return o.key == context; });
        it = it->isEmpty() ? m_observers.erase(it) : std::next(it);
    }
}

void NotificationCenter::removeObserver(const QObject *context, const QString &name)
{
    auto it = m_observers.find(name);
    if (it == m_observers.end())
        return;
    it->removeIf([context](const Observer &o) { return o.key == context; });
    // The destroyed hook stays in place, as the context may still observe other names.
    if (it->isEmpty())
        m_observers.erase(it);
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    if (!isMainThread()) {
        runOnMain([this, name, userInfo] { deliver(name, userInfo); });
        return;
    }
    deliver(name, userInfo);
}

int NotificationCenter::observerCount(const QString &name) const
{
    return int(m_observers.value(name).size());
}

void NotificationCenter::deliver(const QString &name, const QVariantMap &userInfo)
{
    const auto it = m_observers.constFind(name);
    if (it == m_observers.constEnd())
        return;
    // A handler may add or remove observers: walk a snapshot, and skip any removed meanwhile.
    const QList<Observer> snapshot = *it;
    const Notification notification{name, userInfo};
    for (const Observer &observer : snapshot) {
        const auto current = m_observers.constFind(name);
        if (current == m_observers.constEnd())
            return;
        const bool stillThere = std::any_of(current->cbegin(), current->cend(),
                                            [&](const Observer &o) { return o.id == observer.id; });
        if (stillThere && observer.context)
            observer.handler(notification);
    }
}
