#pragma once

#include <functional>

// The queue rules of the audio queue player: which item Next, Previous and the end of an item lead
// to, under a repeat mode and an order. It knows nothing of playback, so it is tested on its own.
class AudioQueue
{
public:
    enum class RepeatMode { All, One, None };
    enum class Order { List, Random };

    // What the player is to do.
    struct Move {
        enum class Kind {
            Nothing,     // no item to move from
            Play,        // fetch and play `index`
            Restart,     // play the current item again from 0
            End,         // pause by force and report the end; go no further
            EndThenPlay, // pause by force, report the end, then fetch and play `index`
        };
        Kind kind = Kind::Nothing;
        int index = -1;

        bool operator==(const Move &) const = default;
    };

    // Gives a uniformly drawn integer in [0, bound), bound >= 1.
    using RandomSource = std::function<int(int bound)>;

    AudioQueue();

    int itemCount() const { return m_itemCount; }
    // A new list: no item is current until setCurrentIndex.
    void setItemCount(int count);
    // -1: none yet.
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);

    RepeatMode repeatMode() const { return m_repeatMode; }
    void setRepeatMode(RepeatMode mode) { m_repeatMode = mode; }
    Order order() const { return m_order; }
    void setOrder(Order order) { m_order = order; }
    void setRandomSource(RandomSource source);

    Move next() const;
    Move previous() const;
    Move itemEnded() const;

private:
    Move randomMove() const;

    int m_itemCount = 0;
    int m_currentIndex = -1;
    RepeatMode m_repeatMode = RepeatMode::All;
    Order m_order = Order::List;
    RandomSource m_random;
};
