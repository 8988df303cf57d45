/*
 * Passes remote-control events to a single first responder, held as a plain pointer and not owned,
 * while receiving is switched on.
 */
#include "RemoteControlEvents.h"

#include "SharedInstance.h"

RemoteControlResponder::~RemoteControlResponder()
{
    // Uses get() and its null check, so a responder may outlive the shared instance.
    if (RemoteControlEvents *events = SharedInstance<RemoteControlEvents>::get())
        events->resignFirstResponder(this);
}

RemoteControlEvents &RemoteControlEvents::shared()
{
    return SharedInstance<RemoteControlEvents>::require("RemoteControlEvents::shared");
}

bool RemoteControlEvents::becomeFirstResponder(RemoteControlResponder *responder)
{
    if (!responder || !responder->canBecomeFirstResponder())
        return false;
    // Takes over from any earlier responder, which is not told.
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
