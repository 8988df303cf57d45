#include "RemoteControlEvents.h"

RemoteControlResponder::~RemoteControlResponder()
{
    RemoteControlEvents::shared().resignFirstResponder(this);
}

RemoteControlEvents &RemoteControlEvents::shared()
{
    static RemoteControlEvents *events = new RemoteControlEvents; // never destroyed
    return *events;
}

bool RemoteControlEvents::becomeFirstResponder(RemoteControlResponder *responder)
{
    if (!responder || !responder->canBecomeFirstResponder())
        return false;
    m_firstResponder = responder;
    return true;
}

void RemoteControlEvents::resignFirstResponder(RemoteControlResponder *responder)
{
    if (responder && m_firstResponder == responder)
        m_firstResponder = nullptr;
}

bool RemoteControlEvents::sendEvent(const RemoteControlEvent &event)
{
    if (!m_receiving || !m_firstResponder)
        return false;
    m_firstResponder->remoteControlReceivedWithEvent(event);
    return true;
}
