#pragma once

#include <QtGlobal>

// A remote-control event: the media keys and the desktop's media controls (MPRIS) arrive as
// these, each with its event type and subtype number.
struct RemoteControlEvent {
    static constexpr quint32 UIEventTypeRemoteControl = 2;
    static constexpr quint32 UIEventSubtypeRemoteControlPlay = 100;
    static constexpr quint32 UIEventSubtypeRemoteControlPause = 101;
    static constexpr quint32 UIEventSubtypeRemoteControlStop = 102;
    static constexpr quint32 UIEventSubtypeRemoteControlTogglePlayPause = 103;
    static constexpr quint32 UIEventSubtypeRemoteControlNextTrack = 104;
    static constexpr quint32 UIEventSubtypeRemoteControlPreviousTrack = 105;

    quint32 type = UIEventTypeRemoteControl;
    quint32 subtype = 0;
};

// What a screen implements to receive remote-control events. A responder that is destroyed
// stops being first responder.
class RemoteControlResponder
{
public:
    virtual ~RemoteControlResponder();
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual void remoteControlReceivedWithEvent(const RemoteControlEvent &event) = 0;
};

// Where remote-control events go: to the first responder, while the application receives them.
// Main thread only.
class RemoteControlEvents
{
public:
    static RemoteControlEvents &shared();

    RemoteControlEvents() = default;
    RemoteControlEvents(const RemoteControlEvents &) = delete;
    RemoteControlEvents &operator=(const RemoteControlEvents &) = delete;

    void beginReceivingRemoteControlEvents() { m_receiving = true; }
    void endReceivingRemoteControlEvents() { m_receiving = false; }
    bool isReceivingRemoteControlEvents() const { return m_receiving; }

    // False, and nothing changes, when the responder cannot become first responder.
    bool becomeFirstResponder(RemoteControlResponder *responder);
    // Only the current first responder can resign.
    void resignFirstResponder(RemoteControlResponder *responder);
    RemoteControlResponder *firstResponder() const { return m_firstResponder; }

    // Delivers the event to the first responder; false when nobody received it.
    bool sendEvent(const RemoteControlEvent &event);

private:
    bool m_receiving = false;
    RemoteControlResponder *m_firstResponder = nullptr;
};
