/*
 * Translates player states into button states and remote-control events into button actions. Both
 * functions are pure mappings without stored state, so screens that call them with the same input
 * agree.
 */
#include "TransportState.h"

std::optional<TransportButtonsState> transportButtonsStateForPlayerState(ZRPlayerState state)
{
    switch (state) {
    case ZRPlayerStateStopped:
        return TransportButtonsState{false, false};
    case ZRPlayerStatePlaying:
        return TransportButtonsState{true, true};
    case ZRPlayerStatePaused:
    case ZRPlayerStateBuffering:
        // Buffering looks like a pause: the buttons work, but the play image is shown.
        return TransportButtonsState{true, false};
    default:
        return std::nullopt;
    }
}

TransportAction transportActionForRemoteControlEvent(const RemoteControlEvent &event)
{
    // The type is checked first, since the subtype is only interpreted for remote-control events.
    if (event.type != RemoteControlEvent::UIEventTypeRemoteControl)
        return TransportAction::None;
    switch (event.subtype) {
    case RemoteControlEvent::UIEventSubtypeRemoteControlPlay:
    case RemoteControlEvent::UIEventSubtypeRemoteControlPause:
    case RemoteControlEvent::UIEventSubtypeRemoteControlTogglePlayPause:
        // All three events give the same toggle, so a pause command received while paused is not
        // told apart from play.
        return TransportAction::PlayPause;
    case RemoteControlEvent::UIEventSubtypeRemoteControlNextTrack:
        return TransportAction::Next;
    case RemoteControlEvent::UIEventSubtypeRemoteControlPreviousTrack:
        return TransportAction::Previous;
    default: // stop among them
        return TransportAction::None;
    }
}
