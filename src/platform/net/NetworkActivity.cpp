#include "NetworkActivity.h"

#include "NetLogging.h"
#include "MainThread.h"

NetworkActivity &NetworkActivity::shared()
{
    static NetworkActivity *instance = new NetworkActivity; // never destroyed
    return *instance;
}

void NetworkActivity::incrementActivityCount()
{
    Q_ASSERT(isMainThread());
    ++m_count;
    Q_EMIT activityCountChanged(m_count);
}

void NetworkActivity::decrementActivityCount()
{
    Q_ASSERT(isMainThread());
    if (m_count == 0) {
        qCWarning(lcNetwork) << "network activity decremented below zero";
        return;
    }
    --m_count;
    Q_EMIT activityCountChanged(m_count);
}
