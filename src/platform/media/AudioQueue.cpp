/*
 * Works out which item comes next without moving there: next(), previous() and itemEnded() are
 * const and return a Move, and the current index changes only through setCurrentIndex() or a new
 * item count. With no current item they return Nothing.
 */
#include "AudioQueue.h"

#include <QRandomGenerator>

AudioQueue::AudioQueue()
{
    setRandomSource({});
}

void AudioQueue::setItemCount(int count)
{
    m_itemCount = count < 0 ? 0 : count;
    m_currentIndex = -1;
}

void AudioQueue::setCurrentIndex(int index)
{
    m_currentIndex = (index >= 0 && index < m_itemCount) ? index : -1;
}

void AudioQueue::setRandomSource(RandomSource source)
{
    // An empty function falls back to Qt's global generator, so m_random can always be called.
    if (!source)
        source = [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); };
    m_random = std::move(source);
}

AudioQueue::Move AudioQueue::randomMove() const
{
    if (m_itemCount == 1)
        return {Move::Kind::Play, 0};
    // One draw among the others: skip over the current item.
    const int drawn = m_random(m_itemCount - 1);
    // With 5 items and index 2 current, the draw is 0 to 3: 0 and 1 stay, 2 and 3 become 3 and 4,
    // so 2 is never chosen.
    return {Move::Kind::Play, drawn >= m_currentIndex ? drawn + 1 : drawn};
}

AudioQueue::Move AudioQueue::next() const
{
    if (m_currentIndex < 0)
        return {};
    if (m_order == Order::Random)
        return randomMove();
    if (m_currentIndex + 1 < m_itemCount)
        return {Move::Kind::Play, m_currentIndex + 1};
    if (m_repeatMode == RepeatMode::None)
        return {Move::Kind::EndThenPlay, 0};
    return {Move::Kind::Play, 0};
}

AudioQueue::Move AudioQueue::itemEnded() const
{
    if (m_currentIndex < 0)
        return {};
    // Only an item's own end repeats it; next() moves on even under RepeatMode::One.
    if (m_repeatMode == RepeatMode::One)
        return {Move::Kind::Restart, m_currentIndex};
    if (m_order == Order::Random)
        return randomMove();
    if (m_currentIndex + 1 < m_itemCount)
        return {Move::Kind::Play, m_currentIndex + 1};
    if (m_repeatMode == RepeatMode::None)
        return {Move::Kind::End, -1};
    return {Move::Kind::Play, 0};
}

AudioQueue::Move AudioQueue::previous() const
{
    if (m_currentIndex < 0)
        return {};
    if (m_currentIndex > 0)
        return {Move::Kind::Play, m_currentIndex - 1};
    if (m_repeatMode == RepeatMode::All)
        return {Move::Kind::Play, m_itemCount - 1};
    return {Move::Kind::Restart, m_currentIndex};
}
