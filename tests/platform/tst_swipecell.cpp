/*
 * Drives swipeable table cells with the mouse in a shown window and checks where their content
 * rests, what the delegate hears and that the table neither scrolls nor selects by mistake.
 * SwipeRows supplies the cells and is their delegate at once; it records the end of a swipe in a
 * list that the tests read. A test first sets the mode, the cell factory or the callback, then
 * calls showTable, because cells take their setup when the table asks for them. Swipes end in an
 * animation, so results are awaited and then checked again after a pause.
 */
#include "SwipeTableViewCell.h"
#include "TableTestSupport.h"
#include "WidgetTestMain.h"

#include <QPainter>

using namespace tabletest;

namespace {

// The colours differ from one another, so a single pixel tells whether the band, its icon or the
// content is seen there.
const QColor kStateColor(245, 160, 47);
const QColor kIdleColor(31, 31, 31);
const QColor kIconColor(255, 0, 255);
const QColor kGround(0, 0, 0);

QPixmap solidIcon()
{
    QPixmap icon(24, 24);
    icon.fill(kIconColor);
    return icon;
}

// What the delegate was told, with the offset read during the call: a reload may put the cell back
// in place right afterwards.
struct EndOfSwipe {
    SwipeTableViewCell *cell;
    SwipeTableViewCell::State state;
    SwipeTableViewCell::Mode mode;
    int offsetThen; // where the content was when the delegate heard of it
};

// Swipeable rows, set up as a list of tracks sets up its cells, and the delegate of each.
class SwipeRows : public Rows, public SwipeTableViewCellDelegate
{
public:
    // Read when a cell is set up, so a change reaches cells already shown only when the table asks
    // for them again.
    SwipeTableViewCell::Mode mode = SwipeTableViewCell::ModeSpringBack;
    QList<EndOfSwipe> ends;
    std::function<void(SwipeTableViewCell *)> onEnd;

    SwipeRows()
    {
        rowsInSection = {50};
        // A cell from the pool is set up again in full, since it may come from another row. The
        // cast holds because this identifier is used for no other type of cell. cellsMade counts
        // the cells that the pool could not supply.
        cell = [this](TableView *table, const IndexPath &indexPath) -> TableViewCell * {
            auto *swipeCell = static_cast<SwipeTableViewCell *>(table->dequeueReusableCellWithIdentifier(QStringLiteral("SwipeCellID")));
            if (!swipeCell) {
                swipeCell = new SwipeTableViewCell(QStringLiteral("SwipeCellID"));
                ++cellsMade;
            }
            swipeCell->setDelegate(this);
            swipeCell->setFirstState(solidIcon(), kStateColor);
            swipeCell->setMode(mode);
            swipeCell->setIdleColor(kIdleColor);
            swipeCell->textLabel()->setText(rowText(indexPath));
            return swipeCell;
        };
    }

    void didEndSwiping(SwipeTableViewCell *cell, SwipeTableViewCell::State state, SwipeTableViewCell::Mode mode) override
    {
        // Recorded before onEnd runs, because onEnd may reload the table and so change the cell's
        // offset.
        ends.append(EndOfSwipe{cell, state, mode, cell->swipeOffset()});
        if (onEnd)
            onEnd(cell);
    }
};

} // namespace

class SwipeCellTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TableWindow> m_w;
    std::unique_ptr<SwipeRows> m_rows;
    const IndexPath m_row{0, 3};

    TableView *table() const { return m_w->table; }
    SwipeTableViewCell *swipeCell(const IndexPath &indexPath) const
    {
        return static_cast<SwipeTableViewCell *>(table()->cellForRowAtIndexPath(indexPath));
    }

    // Attaches the rows as late as this so that a test can change them first. The result is
    // returned for the caller to verify, as QVERIFY cannot be used in a function that returns a
    // value.
    bool showTable()
    {
        m_rows->attach(table());
        return m_w->show();
    }

private Q_SLOTS:
    void init()
    {
        m_w = std::make_unique<TableWindow>();
        m_rows = std::make_unique<SwipeRows>();
    }

    // The window goes first: its cells hold a pointer to the rows as their delegate.
    void cleanup()
    {
        m_w.reset();
        m_rows.reset();
    }

    // Released at 39 % the content springs back and nobody hears of it; at 41 % it slides out or
    // springs back by the mode, and then the delegate hears of state 1 and the mode, once.
    // Dragging left moves nothing. No swipe scrolls the table or selects the row.
    void swipeReleased_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<SwipeTableViewCell::Mode>("mode");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<int>("restsAt");
        // On 320 points 0.39 gives a drag of 125 and 0.41 one of 131, close on either side of the
        // point where the state is reached.
        QTest::newRow("39 %, spring-back") << 0.39 << SwipeTableViewCell::ModeSpringBack << false << 0;
        QTest::newRow("39 %, slide-out") << 0.39 << SwipeTableViewCell::ModeSlideOut << false << 0;
        QTest::newRow("41 %, spring-back") << 0.41 << SwipeTableViewCell::ModeSpringBack << true << 0;
        QTest::newRow("41 %, slide-out") << 0.41 << SwipeTableViewCell::ModeSlideOut << true << 320;
        // 1.2 asks for 384 points and must stop at the cell's width of 320; -0.6 below asks for
        // -192 and must stay at 0.
        QTest::newRow("all the way, slide-out") << 1.2 << SwipeTableViewCell::ModeSlideOut << true << 320;
        QTest::newRow("left, spring-back") << -0.6 << SwipeTableViewCell::ModeSpringBack << false << 0;
        QTest::newRow("left, slide-out") << -0.6 << SwipeTableViewCell::ModeSlideOut << false << 0;
    }

    void swipeReleased()
    {
        QFETCH(double, fraction);
        QFETCH(SwipeTableViewCell::Mode, mode);
        QFETCH(bool, reached);
        QFETCH(int, restsAt);
        m_rows->mode = mode;
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(m_row);
        const int dx = qRound(320 * fraction);
        const QPoint from = m_w->centreOf(m_row, 10);
        // The 4 points downwards are the drift of a real hand; they must not turn the swipe into a
        // scroll.
        const QPoint to = from + QPoint(dx, 4);

        m_w->press(from);
        m_w->moveInSteps(from, to, 8);
        const int dragged = std::clamp(dx, 0, 320);
        QCOMPARE(cell->swipeOffset(), dragged);
        QCOMPARE(cell->contentView()->x(), dragged);
        QVERIFY(!cell->isHighlighted());
        // The band behind the content: the idle colour short of the state, its colour and icon in it.
        if (dragged > 0) {
            const QImage look = cell->grab().toImage();
            QCOMPARE(look.pixelColor(5, 22), reached ? kStateColor : kIdleColor);
            if (reached && dragged < 320) {
                // The icon travels with the content's left edge, kIconMargin away from it; 12 is
                // half the icon's width, so this pixel is at its middle.
                QCOMPARE(look.pixelColor(dragged - SwipeTableViewCell::kIconMargin - 12, 22), kIconColor);
                QCOMPARE(look.pixelColor(dragged + 5, 40), kGround); // the content covers the rest
            }
        }
        m_w->release(to);

        QVERIFY(m_rows->ends.isEmpty()); // not before the content has moved
        // At 0 and at 320 the content already lies where it comes to rest, so there is no movement
        // to catch.
        if (dragged > 0 && dragged < 320)
            QVERIFY(cell->swipeOffset() != restsAt);
        QTRY_COMPARE(cell->swipeOffset(), restsAt);
        if (reached) {
            // Awaited apart from the offset: the content may have arrived a moment before the
            // delegate is called.
            QTRY_COMPARE(m_rows->ends.size(), 1);
            QCOMPARE(m_rows->ends[0].cell, cell);
            QCOMPARE(m_rows->ends[0].state, SwipeTableViewCell::State1);
            QCOMPARE(m_rows->ends[0].mode, mode);
            QCOMPARE(m_rows->ends[0].offsetThen, restsAt);
        }
        // Time enough for a second report or a late movement to show up; the checks after it would
        // miss both if they ran at once.
        QTest::qWait(SwipeTableViewCell::kSpringBackMs + 100);
        QCOMPARE(m_rows->ends.size(), reached ? 1 : 0);
        QCOMPARE(cell->swipeOffset(), restsAt);
        QCOMPARE(table()->contentOffset().y(), 0);
        QVERIFY(m_rows->selected.isEmpty());
        QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>());
        QVERIFY(!cell->isSelected());
        QCOMPARE(table()->cellForRowAtIndexPath(m_row), cell);
    }

    // A mostly vertical drag on a cell scrolls the table and leaves the content in place.
    void verticalDragScrollsTheTable()
    {
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(IndexPath{0, 6});
        const QPoint from = m_w->centreOf(IndexPath{0, 6}, 40);
        QList<int> offsets;
        // Looks at the cell during every scroll step, so a content that slipped sideways and came
        // back would be noticed too.
        m_rows->onScroll = [&] { offsets.append(cell->swipeOffset()); };
        m_w->press(from);
        m_w->moveInSteps(from, from + QPoint(30, -150), 10);
        QCOMPARE(cell->swipeOffset(), 0);
        m_w->release(from + QPoint(30, -150));
        QCOMPARE(table()->contentOffset().y(), 150);
        // all_of is true for an empty list, so the next check proves something only if the table
        // did scroll.
        QVERIFY(!offsets.isEmpty());
        QVERIFY(std::all_of(offsets.begin(), offsets.end(), [](int x) { return x == 0; }));
        QTest::qWait(SwipeTableViewCell::kSpringBackMs + 100);
        QVERIFY(m_rows->ends.isEmpty());
        QVERIFY(m_rows->selected.isEmpty());
    }

    void clickSelectsWithoutSwiping()
    {
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(m_row);
        m_w->click(m_w->centreOf(m_row));
        QCOMPARE(m_rows->selected, QList<IndexPath>{m_row});
        QVERIFY(cell->isSelected());
        QCOMPARE(cell->swipeOffset(), 0);
        QVERIFY(m_rows->ends.isEmpty());
    }

    // The delegate told of a slide-out reloads the table, as the list does when the favourites
    // change; a cell that comes back from the pool shows its content in place.
    void reusedCellShowsItsContentInPlace_data()
    {
        QTest::addColumn<bool>("reloadInCallback");
        QTest::newRow("reloaded by the delegate") << true;
        QTest::newRow("scrolled away and back") << false;
    }

    void reusedCellShowsItsContentInPlace()
    {
        QFETCH(bool, reloadInCallback);
        m_rows->mode = SwipeTableViewCell::ModeSlideOut;
        // The reload runs inside didEndSwiping, so the table takes its cells back while the swiped
        // cell's report is still under way.
        if (reloadInCallback)
            m_rows->onEnd = [&](SwipeTableViewCell *) { table()->reloadData(); };
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(m_row);
        const QPoint from = m_w->centreOf(m_row, 10);
        m_w->drag(from, from + QPoint(200, 0));
        QTRY_COMPARE(m_rows->ends.size(), 1);
        // Taken from the record, as the reload may have reset the cell itself by now.
        QCOMPARE(m_rows->ends[0].offsetThen, 320);
        if (!reloadInCallback) {
            QCOMPARE(cell->swipeOffset(), 320);
            // 30 rows of 44 points are 1320, which moves row 3 out of view; its cell is then in
            // the pool or shows a row from 30 on.
            table()->setContentOffset(QPoint(0, 44 * 30));
            QVERIFY(!table()->indexPathForCell(cell) || table()->indexPathForCell(cell)->row >= 30);
            table()->setContentOffset(QPoint(0, 0));
        }
        // Counted before the second swipe, whose report may reload the table again.
        const int made = m_rows->cellsMade;
        for (TableViewCell *visible : table()->visibleCells())
            QCOMPARE(static_cast<SwipeTableViewCell *>(visible)->swipeOffset(), 0);
        // The row is looked up again instead of using cell, since another cell may show it after
        // the reload.
        QCOMPARE(swipeCell(m_row)->contentView()->geometry(), QRect(0, 0, 320, 44));
        QCOMPARE(pixel(swipeCell(m_row), QPoint(5, 40)), kGround);
        QVERIFY(drawsInColour(swipeCell(m_row), Qt::white)); // its text over the ground
        // The table has been filled more than once by now; without reuse each filling would add
        // new cells.
        QVERIFY(made <= 12);
        // And it swipes again.
        m_w->drag(from, from + QPoint(200, 0));
        QTRY_COMPARE(m_rows->ends.size(), 2);
    }

    // A reload while the finger drags a cell ends that swipe: the cell may show another row now.
    void reloadDuringASwipeEndsIt()
    {
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(m_row);
        const QPoint from = m_w->centreOf(m_row, 10);
        m_w->press(from);
        m_w->moveInSteps(from, from + QPoint(150, 0));
        QCOMPARE(cell->swipeOffset(), 150);
        table()->reloadData();
        QCOMPARE(swipeCell(m_row)->swipeOffset(), 0);
        // The button is still down: the rest of the old drag must not start a swipe on the cell
        // that now shows the row.
        m_w->moveInSteps(from + QPoint(150, 0), from + QPoint(200, 0));
        QCOMPARE(swipeCell(m_row)->swipeOffset(), 0);
        m_w->release(from + QPoint(200, 0));
        QTest::qWait(SwipeTableViewCell::kSlideOutMs + 100);
        QVERIFY(m_rows->ends.isEmpty());
        QVERIFY(m_rows->selected.isEmpty());
        QCOMPARE(table()->contentOffset().y(), 0);
    }

    // Without a first state nothing is reached however far the drag goes.
    void withoutAStateNothingIsReached()
    {
        // A copy of the factory, captured by value below, since the assignment replaces the
        // original. The wrapper lets it set up the cell and then takes the first state away with a
        // null icon and an invalid colour.
        auto make = m_rows->cell;
        m_rows->cell = [make](TableView *table, const IndexPath &indexPath) {
            auto *cell = static_cast<SwipeTableViewCell *>(make(table, indexPath));
            cell->setFirstState(QPixmap(), QColor());
            return cell;
        };
        QVERIFY(showTable());
        SwipeTableViewCell *cell = swipeCell(m_row);
        const QPoint from = m_w->centreOf(m_row, 10);
        m_w->press(from);
        // 250 of 320 points is 78 %, far beyond the 41 % that reaches a state elsewhere, yet the
        // band keeps its idle colour.
        m_w->moveInSteps(from, from + QPoint(250, 0));
        QCOMPARE(pixel(cell, QPoint(5, 22)), kIdleColor);
        m_w->release(from + QPoint(250, 0));
        QTRY_COMPARE(cell->swipeOffset(), 0);
        QTest::qWait(SwipeTableViewCell::kSpringBackMs + 100);
        QVERIFY(m_rows->ends.isEmpty());
    }
};

ZARNIK_WIDGET_TEST_MAIN(SwipeCellTest)
#include "tst_swipecell.moc"
