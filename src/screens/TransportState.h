#pragma once

#include "RemoteControlEvents.h"
#include "ZRPlayer.h"

#include <optional>

// What the transport buttons show for the player's state, shared by the root screen's bar and
// car mode, each drawing it with images of its own size.
struct TransportButtonsState {
    bool enabled = false;    // the play, next and previous buttons
    bool showsPause = false; // the play button's image: pause rather than play
};

// None for a value outside the player's states: the buttons are then left as they are.
std::optional<TransportButtonsState> transportButtonsStateForPlayerState(ZRPlayerState state);

// Which transport button a remote-control event stands for.
enum class TransportAction {
    None,
    PlayPause, // play and pause toggle, like the button
    Next,
    Previous,
};

TransportAction transportActionForRemoteControlEvent(const RemoteControlEvent &event);
