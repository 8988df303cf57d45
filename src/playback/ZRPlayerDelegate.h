#pragma once

class QTimer;

// The one listener for the player's progress: the player page or car mode.
class ZRPlayerDelegate
{
public:
    virtual ~ZRPlayerDelegate() = default;

    // Every tick of the progress timer; seconds.
    virtual void playerUpdateUIForTimer(QTimer *timer, float progress, float duration) = 0;
    // 0 when a new current track is found, then how much of it has arrived; seconds.
    virtual void playerUpdateReceivedTime(float receivedTime, float duration) = 0;
};
