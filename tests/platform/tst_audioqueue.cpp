/*
 * Checks the queue's rules for which item comes next, without playing any sound. Each test builds
 * its own queue, sets the item count, current index, repeat mode and order, then compares the
 * returned Move with the expected one. Asking for a move does not change the current index; a test
 * sets it itself. List order is covered by a table of cases, random order by counting many draws
 * and by rigged random sources.
 */
#include "AudioQueue.h"

#include "TestEnvironment.h"

#include <QRandomGenerator>
#include <QSet>

using Move = AudioQueue::Move;
using Kind = AudioQueue::Move::Kind;
using Repeat = AudioQueue::RepeatMode;
using Order = AudioQueue::Order;

// Qt Test keeps table cells by meta type, so these types must be declared before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(AudioQueue::RepeatMode)
Q_DECLARE_METATYPE(AudioQueue::Order)
Q_DECLARE_METATYPE(AudioQueue::Move)

namespace QTest {
// QCOMPARE picks up this specialization to print both moves when they differ, for example as
// Play(2).
template<>
char *toString(const AudioQueue::Move &move)
{
    // Indexed by the numeric value of kind, so the entries must stay in the order of the
    // enumerators.
    static const char *const names[] = {"Nothing", "Play", "Restart", "End", "EndThenPlay"};
    const QByteArray text = QByteArray(names[int(move.kind)]) + '(' + QByteArray::number(move.index) + ')';
    // Qt Test frees the returned text with delete[], so it has to be a heap copy and not a pointer
    // into the local byte array.
    return qstrdup(text.constData());
}
} // namespace QTest

class TestAudioQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listOrderMoves_data()
    {
        QTest::addColumn<QString>("operation"); // next, previous, ended
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<AudioQueue::RepeatMode>("repeat");
        QTest::addColumn<AudioQueue::Move>("expected");

        // Next: the following item; past the last one the first, with a stop first when repeat is none.
        QTest::newRow("next middle") << "next" << 3 << 1 << Repeat::None << Move{Kind::Play, 2};
        QTest::newRow("next last, all") << "next" << 3 << 2 << Repeat::All << Move{Kind::Play, 0};
        QTest::newRow("next last, one") << "next" << 3 << 2 << Repeat::One << Move{Kind::Play, 0};
        QTest::newRow("next last, none") << "next" << 3 << 2 << Repeat::None << Move{Kind::EndThenPlay, 0};
        QTest::newRow("next single, none") << "next" << 1 << 0 << Repeat::None << Move{Kind::EndThenPlay, 0};
        // Index -1 means no current item: even with three items and repeat all, there is nothing
        // to go on from.
        QTest::newRow("next before any item") << "next" << 3 << -1 << Repeat::All << Move{};
        QTest::newRow("next empty list") << "next" << 0 << 0 << Repeat::All << Move{};

        // End of an item: repeat one plays it again; otherwise as Next, but none ends the list.
        QTest::newRow("ended middle, one") << "ended" << 3 << 1 << Repeat::One << Move{Kind::Restart, 1};
        QTest::newRow("ended last, one") << "ended" << 3 << 2 << Repeat::One << Move{Kind::Restart, 2};
        QTest::newRow("ended middle, none") << "ended" << 3 << 1 << Repeat::None << Move{Kind::Play, 2};
        QTest::newRow("ended last, all") << "ended" << 3 << 2 << Repeat::All << Move{Kind::Play, 0};
        // The list ends with no item to go to, hence index -1, whereas Next in the same position
        // gives EndThenPlay with index 0.
        QTest::newRow("ended last, none") << "ended" << 3 << 2 << Repeat::None << Move{Kind::End, -1};

        // Previous: the item before; at the first, the last with repeat all, else a restart.
        QTest::newRow("previous middle") << "previous" << 3 << 1 << Repeat::None << Move{Kind::Play, 0};
        QTest::newRow("previous first, all") << "previous" << 3 << 0 << Repeat::All << Move{Kind::Play, 2};
        QTest::newRow("previous first, one") << "previous" << 3 << 0 << Repeat::One << Move{Kind::Restart, 0};
        QTest::newRow("previous first, none") << "previous" << 3 << 0 << Repeat::None << Move{Kind::Restart, 0};
        QTest::newRow("previous empty list") << "previous" << 0 << 0 << Repeat::All << Move{};
    }

    void listOrderMoves()
    {
        QFETCH(QString, operation);
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(AudioQueue::RepeatMode, repeat);
        QFETCH(AudioQueue::Move, expected);

        AudioQueue queue;
        // The count goes first: setting it clears the current index, and an index is checked
        // against it.
        queue.setItemCount(count);
        queue.setCurrentIndex(current);
        queue.setRepeatMode(repeat);
        // A draw in list order aborts the run here instead of passing by luck.
        queue.setRandomSource([](int) -> int {
            qFatal("list order never draws");
            return 0;
        });
        // Any operation other than next or ended runs previous.
        const Move move = operation == u"next" ? queue.next() : operation == u"ended" ? queue.itemEnded() : queue.previous();
        QCOMPARE(move, expected);
    }

    void freshQueueRepeatsTheWholeListInOrder()
    {
        const AudioQueue queue;
        QCOMPARE(queue.repeatMode(), Repeat::All);
        QCOMPARE(queue.order(), Order::List);
        QCOMPARE(queue.currentIndex(), -1);
    }

    // Random order: Next and the end of an item draw any item but the current one, with the same
    // chance each, so the list never ends; Previous still goes back in list order.
    void randomOrderDrawsAnotherItem_data()
    {
        QTest::addColumn<AudioQueue::RepeatMode>("repeat");
        QTest::newRow("all") << Repeat::All;
        QTest::newRow("none") << Repeat::None;
    }

    void randomOrderDrawsAnotherItem()
    {
        QFETCH(AudioQueue::RepeatMode, repeat);
        // A fixed seed gives the same draws on every run, so the count check below cannot fail at
        // random.
        QRandomGenerator generator(8);
        AudioQueue queue;
        queue.setRandomSource([&](int bound) { return int(generator.bounded(bound)); });
        queue.setItemCount(5);
        queue.setRepeatMode(repeat);
        queue.setOrder(Order::Random);

        for (int current = 0; current < 5; ++current) {
            queue.setCurrentIndex(current);
            QHash<int, int> drawn;
            for (int i = 0; i < 400; ++i) {
                // Two draws in each of 400 rounds make 800, shared by four other items: about 200
                // each. The limit of 120 leaves wide room for chance but still catches a clearly
                // favoured neighbour.
                for (const Move &move : {queue.next(), queue.itemEnded()}) {
                    QCOMPARE(move.kind, Kind::Play);
                    QVERIFY(move.index >= 0 && move.index < 5);
                    QVERIFY(move.index != current);
                    ++drawn[move.index];
                }
            }
            QCOMPARE(drawn.size(), 4);
            for (int count : std::as_const(drawn))
                QVERIFY2(count > 120, "each other item is drawn about 200 times of 800");
        }
        queue.setCurrentIndex(3);
        QCOMPARE(queue.previous(), (Move{Kind::Play, 2}));
        queue.setCurrentIndex(0);
        // Random order does not change the first item's rule: repeat all goes round to index 4,
        // none restarts index 0.
        const Move expected = repeat == Repeat::All ? Move{Kind::Play, 4} : Move{Kind::Restart, 0};
        QCOMPARE(queue.previous(), expected);
    }

    void randomOrderEdgeCases()
    {
        AudioQueue queue;
        queue.setOrder(Order::Random);
        queue.setItemCount(1);
        queue.setCurrentIndex(0);
        QCOMPARE(queue.next(), (Move{Kind::Play, 0})); // nothing else to draw
        queue.setRepeatMode(Repeat::One);
        // The new count clears the current index, so it is set again before asking for a move.
        queue.setItemCount(4);
        queue.setCurrentIndex(3);
        QCOMPARE(queue.itemEnded(), (Move{Kind::Restart, 3})); // repeating one wins over random
        // The largest draw lands on the last item when the current one is before it.
        queue.setRandomSource([](int bound) { return bound - 1; });
        // Repeat one is still set here, yet Next moves on: it holds only the end of an item.
        queue.setCurrentIndex(1);
        QCOMPARE(queue.next(), (Move{Kind::Play, 3}));
        // With a source stuck at 0 and item 0 current, the draw has to be shifted past the current
        // item to give 1; drawing again until it differs would never finish.
        queue.setRandomSource([](int) { return 0; });
        queue.setCurrentIndex(0);
        QCOMPARE(queue.next(), (Move{Kind::Play, 1}));
    }

    void newListForgetsTheCurrentItem()
    {
        AudioQueue queue;
        queue.setItemCount(3);
        queue.setCurrentIndex(2);
        // Index 2 would be out of range in the shorter list, so the current item must be
        // forgotten.
        queue.setItemCount(2);
        QCOMPARE(queue.currentIndex(), -1);
        queue.setCurrentIndex(5); // out of range: none
        QCOMPARE(queue.currentIndex(), -1);
        // Two items exist, but without a current one Next gives the empty move.
        QCOMPARE(queue.next(), Move{});
    }
};

ZARNIK_TEST_MAIN(TestAudioQueue)
#include "tst_audioqueue.moc"
