/*
 * Keeps a main-thread count of requests in flight and signals each change with the new value.
 */
#include "NetworkActivity.h"

#include "MainThread.h"
#include "NetLogging.h"
#include "SharedInstance.h"

NetworkActivity &NetworkActivity::shared()
{
    return SharedInstance<NetworkActivity>::require("NetworkActivity::shared");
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
    // A surplus decrement is logged and emits no signal, so listeners never see a negative count.
    if (m_count == 0) {
        qCWarning(lcNetwork) << "network activity decremented below zero";
        return;
    }
    --m_count;
    Q_EMIT activityCountChanged(m_count);
}
