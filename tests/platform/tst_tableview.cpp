/*
 * Exercises TableView inside a real window: which rows and sections get cells and headers, how
 * cells are pooled, and how reloads, insets, scrolling, taps, drags and wheel events change what
 * is shown and reported. A test adjusts the Rows object where its defaults do not fit, attaches it
 * to the table and shows the window. It then drives the table by direct calls or simulated input,
 * and compares offsets, geometry and cells with what Rows recorded. Row counts, header heights and
 * the text prefix changed after attaching are followed by a reload, which makes the table ask
 * again. verifyCellsMatchRows ties index paths, cells and row rectangles together after such
 * steps.
 */
#include "PagingScrollView.h"
#include "TableTestSupport.h"
#include "TableView.h"
#include "WidgetTestMain.h"

#include "ui_tst_tableview_cell.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace tabletest;

namespace {

// A cell made from a layout, the way the screens make theirs.
class FormCell : public TableViewCell
{
public:
    // Returns a cell without a parent, so it belongs to the caller until the table takes it from
    // the data callback. No reuse identifier is set here; cellsFromALayout checks that the layout
    // supplies it.
    static FormCell *cell()
    {
        auto *cell = new FormCell;
        // The layout goes into the content view, not the cell itself, so titleLabel ends up a
        // child of contentView(). cellsFromALayout compares exactly that parent.
        cell->m_ui.setupUi(cell->contentView());
        return cell;
    }
    QLabel *titleLabel() const { return m_ui.titleLabel; }

private:
    Ui::TableViewTestCell m_ui;
};

// Counts the wheel events that reach a widget.
class WheelCounter : public QObject
{
public:
    // The count belongs to the test, which reads it directly after sending an event; the filter
    // itself belongs to the parent and is deleted with it.
    WheelCounter(int *count, QObject *parent)
        : QObject(parent)
        , m_count(count)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel)
            ++*m_count;
        // Returning false lets the event go on to the watched widget, so counting does not change
        // how the wheel event is handled.
        return false;
    }

private:
    int *m_count;
};

// Every visible cell shows the row the table says it is at, and the table shows every row that
// lies in view.
void verifyCellsMatchRows(TableView *table)
{
    // All checks start from this list, so an empty one is rejected first; otherwise the loop would
    // pass without looking at a single cell. A failed check returns from this helper only, though
    // Qt Test still marks the running test as failed.
    const QList<IndexPath> rows = table->indexPathsForVisibleRows();
    QVERIFY(!rows.isEmpty());
    const int top = table->contentOffset().y();
    const int bottom = top + table->viewport()->height();
    for (const IndexPath &row : rows) {
        TableViewCell *cell = table->cellForRowAtIndexPath(row);
        QVERIFY(cell);
        QVERIFY(cell->isVisible());
        // Only the last word is compared, so the check also holds after a test has set a prefix:
        // "new 0:3" is reduced to "0:3".
        QCOMPARE(shownText(cell).section(u' ', -1), rowText(row));
        QCOMPARE(table->indexPathForCell(cell), std::optional<IndexPath>(row));
        const QRect rect = table->rectForRowAtIndexPath(row);
        // Row rectangles are in content coordinates, cell geometry in those of the viewport, so
        // the offset is taken off. With an offset of 20, row 10 at content y 440 must have its
        // cell at 420.
        QCOMPARE(cell->geometry(), rect.translated(0, -top));
        // QRect::bottom() is the last line inside the rectangle, while the local bottom is the
        // first line below the view; hence >= on one side and < on the other. A row that ends at
        // 439 is out of view at offset 440.
        QVERIFY(rect.bottom() >= top && rect.top() < bottom);
    }
    const QRect first = table->rectForRowAtIndexPath(rows.first());
    const QRect last = table->rectForRowAtIndexPath(rows.last());
    // The list must leave no gap at the top: its first row starts at or above the top edge, unless
    // it is the default index path, which may have a header above it. The max covers a negative
    // offset, where a top inset leaves space before the content.
    QVERIFY(first.top() <= std::max(top, 0) || rows.first() == IndexPath{});
    // The same at the lower end: the last listed row reaches the bottom edge, or the end of the
    // content if that comes sooner. The + 1 turns the inclusive QRect::bottom() into the exclusive
    // edge that the other two values use.
    QVERIFY(last.bottom() + 1 >= std::min(bottom, table->contentSize().height()));
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table of inputs for
// the slot named without that ending, and init and cleanup run around every single input. No state
// therefore carries over from one input to the next.
class TableViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TableWindow> m_w;
    std::unique_ptr<Rows> m_rows;

    TableView *table() const { return m_w->table; }

private Q_SLOTS:
    void init()
    {
        m_w = std::make_unique<TableWindow>();
        m_rows = std::make_unique<Rows>();
    }

    void cleanup()
    {
        // The window goes first, and the table with it, while the Rows object it was attached to
        // still exists. The members' own destruction would run the other way round, since m_rows
        // is declared last.
        m_w.reset();
        m_rows.reset();
        // With the table gone no RowCell may be left, whether it was on show or waiting in the
        // pool. The count is static, so a leaked cell would also upset the counts of the tests
        // that follow.
        QCOMPARE(RowCell::s_alive, 0);
    }

    // Ten thousand rows cost a screenful of cells, made once and reused end to end.
    void onlyVisibleRowsHaveCells_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("by whole rows") << 44;
        // 37 has no common factor with the row height of 44, so the edges of the view cut the rows
        // at every possible position in the course of the scroll.
        QTest::newRow("by part rows") << 37;
        QTest::newRow("by screens") << 440;
    }

    void onlyVisibleRowsHaveCells()
    {
        QFETCH(int, step);
        m_rows->attach(table());
        QVERIFY(m_w->show());
        QCOMPARE(table()->contentSize(), QSize(320, 10000 * 44));
        // The view is 440 high, exactly ten rows of 44. At an offset that is no multiple of 44 an
        // eleventh row shows: at 37 the view covers 37 to 476, which is rows 0 to 10.
        QCOMPARE(table()->indexPathsForVisibleRows().size(), 10);
        QCOMPARE(RowCell::s_alive, 10);
        verifyCellsMatchRows(table());

        const int end = table()->maximumContentOffset();
        QCOMPARE(end, 10000 * 44 - 440);
        // The bound lets the loop reach the very end. All three steps divide 439560 evenly (9990 x
        // 44, 11880 x 37, 999 x 440), so the last y equals end and the last row is in view
        // afterwards.
        for (int y = step; y < end + step; y += step) {
            table()->setContentOffset(QPoint(0, y));
            QCOMPARE(table()->contentOffset().y(), std::min(y, end));
            QVERIFY(table()->indexPathsForVisibleRows().size() <= 11);
            // The full check runs on every 97th step only, as there are up to 11880 steps; the
            // cheaper checks on offset and row count run on each.
            if (y % (step * 97) == 0)
                verifyCellsMatchRows(table());
        }
        verifyCellsMatchRows(table());
        QCOMPARE(table()->indexPathsForVisibleRows().last(), (IndexPath{0, 9999}));
        // Eleven rows can show at once, so twelve cells allow a single spare. A pool that failed
        // to hand cells back would make thousands on the way down.
        QVERIFY2(m_rows->cellsMade <= 12, qPrintable(QString::number(m_rows->cellsMade)));
        QCOMPARE(RowCell::s_alive, m_rows->cellsMade);
        // Pooled cells remain children of the viewport, so its children, the living cells and the
        // cells ever made must be the same number: none was deleted and made anew.
        QCOMPARE(table()->viewport()->findChildren<TableViewCell *>().size(), m_rows->cellsMade);
        // And back to the start.
        table()->setContentOffset(QPoint(0, 0));
        verifyCellsMatchRows(table());
        QCOMPARE(RowCell::s_alive, m_rows->cellsMade);
    }

    // Rows of two heights in three sections, one without a header.
    void rowsAtPointsAndCells_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("y");                      // in the table's coordinates
        QTest::addColumn<std::optional<IndexPath>>("row"); // under the point

        // Section 0: header 30, rows 0..19 with every third row 60 high. Row r starts at
        // 30 + 44 r + 16 ceil(r / 3).
        QTest::newRow("header") << 0 << 10 << std::optional<IndexPath>();
        // Row 0 is one of the tall ones and covers 30 to 89, so this point and the next are its
        // first and last line, and 90 already belongs to row 1.
        QTest::newRow("first row, top") << 0 << 30 << std::optional<IndexPath>(IndexPath{0, 0});
        QTest::newRow("first row, bottom") << 0 << 89 << std::optional<IndexPath>(IndexPath{0, 0});
        QTest::newRow("second row") << 0 << 90 << std::optional<IndexPath>(IndexPath{0, 1});
        QTest::newRow("fourth row, tall") << 0 << 30 + 44 * 3 + 16 + 59 << std::optional<IndexPath>(IndexPath{0, 3});
        // The offset is added to the point: 100 + 0 is content y 100, inside row 1, which covers
        // 90 to 133.
        QTest::newRow("scrolled") << 100 << 0 << std::optional<IndexPath>(IndexPath{0, 1});
        // Section 1 (no header) starts at 30 + 20 * 44 + 7 * 16 = 1022; section 2's header
        // after its 5 rows at 1242, its rows at 1272.
        QTest::newRow("second section") << 1000 << 22 << std::optional<IndexPath>(IndexPath{1, 0});
        // Content y 1271, the last line of the header that starts at 1242; one further down would
        // be row 2:0.
        QTest::newRow("third header") << 1200 << 42 + 29 << std::optional<IndexPath>();
        // Content y 1322. Row 2:0 covers 1272 to 1315, so the point lies six below the top of row
        // 2:1.
        QTest::newRow("third section") << 1200 << 72 + 50 << std::optional<IndexPath>(IndexPath{2, 1});
    }

    void rowsAtPointsAndCells()
    {
        QFETCH(int, offset);
        QFETCH(int, y);
        QFETCH(std::optional<IndexPath>, row);
        m_rows->rowsInSection = {20, 5, 30};
        m_rows->headerHeights = {30, 0, 30};
        // In section 0 the rows 0, 3, 6 and so on up to 18 are tall, seven in all, which is where
        // the 7 * 16 in the section offsets comes from.
        m_rows->rowHeight = [](const IndexPath &ip) { return ip.section == 0 && ip.row % 3 == 0 ? 60 : 44; };
        m_rows->attach(table());
        QVERIFY(m_w->show());
        table()->setContentOffset(QPoint(0, offset));
        QCOMPARE(table()->contentOffset().y(), std::min(offset, table()->maximumContentOffset()));
        verifyCellsMatchRows(table());

        QCOMPARE(table()->indexPathForRowAtPoint(QPoint(160, y)), row);
        if (row) {
            // The cell under the point is the visible cell of that row, and back.
            QWidget *hit = table()->childAt(QPoint(160, y));
            QVERIFY(hit);
            TableViewCell *cell = table()->cellForRowAtIndexPath(*row);
            // childAt returns the innermost widget, which may be a label inside the cell, so an
            // ancestor of the hit counts as well as the cell itself.
            QVERIFY(cell == hit || cell->isAncestorOf(hit));
            QCOMPARE(table()->indexPathForCell(cell), row);
        }
        // A point left of the table has no row, even where its height would match one.
        QCOMPARE(table()->indexPathForRowAtPoint(QPoint(-1, y)), std::optional<IndexPath>());
    }

    void rowsOutOfViewHaveNoCell()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        TableViewCell *first = table()->cellForRowAtIndexPath(IndexPath{0, 0});
        QVERIFY(first);
        // Row 10 starts at 440, the first line below the view, so it exists but has no cell. The
        // next two paths do not exist at all: row 10000 is one past the last, and there is only
        // section 0. All three must give null.
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{0, 10}));
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{0, 10000}));
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{1, 0}));
        table()->setContentOffset(QPoint(0, 44 * 20));
        // Offset 880 shows exactly rows 20 to 29, none of which was in view before, so all ten
        // cells had to change rows.
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{0, 0}));
        // The first row's old cell now shows another row, or none while it waits in the pool.
        const std::optional<IndexPath> now = table()->indexPathForCell(first);
        QVERIFY(!now || (now->row >= 20 && now->row < 30));
        // A cell has an index path exactly while it is visible; a pooled one is hidden and must
        // not report the row it last showed.
        QCOMPARE(now.has_value(), first->isVisible());
    }

    // Each section has its header view at its height; a header of height 0 is never asked for.
    void headersPerSection()
    {
        m_rows->rowsInSection = {2, 3, 2};
        m_rows->headerHeights = {30, 0, 50};
        // QPointer turns null when its widget is deleted, which lets the test see below that a
        // replaced header is really destroyed.
        QList<QPointer<QWidget>> made;
        QPointer<QWidget> fixed = new QWidget;
        m_rows->headerView = [&](int section) -> QWidget * {
            if (section == 2)
                return fixed; // a layout's own header: the same view every time
            made.append(new QWidget);
            return made.last();
        };
        m_rows->attach(table());
        QVERIFY(m_w->show());
        // All content is 388 high and fits into the view, so both headers are needed at once.
        // Section 1 has height 0 and is passed over without a question.
        QCOMPARE(m_rows->headersAsked, (QList<int>{0, 2}));
        QCOMPARE(table()->headerViewForSection(0), made.value(0).data());
        QCOMPARE(table()->headerViewForSection(1), nullptr);
        QCOMPARE(table()->headerViewForSection(2), fixed.data());
        QCOMPARE(made[0]->geometry(), QRect(0, 0, 320, 30));
        QCOMPARE(table()->rectForRowAtIndexPath(IndexPath{0, 0}), QRect(0, 30, 320, 44));
        // Section 0 takes 30 for its header and 88 for two rows. Section 1 adds no header, so its
        // first row follows at 118; its three rows take 132, which puts the next header at 250.
        QCOMPARE(table()->rectForRowAtIndexPath(IndexPath{1, 0}), QRect(0, 30 + 88, 320, 44));
        QCOMPARE(fixed->geometry(), QRect(0, 30 + 88 + 132, 320, 50));
        QCOMPARE(table()->rectForRowAtIndexPath(IndexPath{2, 0}), QRect(0, 30 + 88 + 132 + 50, 320, 44));
        QVERIFY(made[0]->isVisible() && fixed->isVisible());
        QCOMPARE(table()->contentSize().height(), 30 + 88 + 132 + 50 + 88);

        // A reload asks again: a view replaced by another goes, one given again stays.
        m_rows->headersAsked.clear();
        table()->reloadData();
        QCOMPARE(m_rows->headersAsked, (QList<int>{0, 2}));
        QCOMPARE(made.size(), 2);
        QCOMPARE(table()->headerViewForSection(0), made[1].data());
        // The old view need not be deleted within reloadData, so the check keeps running the event
        // loop until the pointer is null. The fixed view, given again, must outlive that wait.
        QTRY_VERIFY(!made[0]);
        QVERIFY(fixed);
        QVERIFY(fixed->isVisible());

        // Headers change height with the delegate's answer; a section reload asks only for its own.
        m_rows->headerHeights = {30, 0, 0};
        m_rows->headersAsked.clear();
        table()->reloadSections(2);
        QVERIFY(m_rows->headersAsked.isEmpty());
        // With a height of 0 the header is neither asked for nor left on show, and row 2:0 moves
        // up by its 50, from 300 to 250.
        QVERIFY(!fixed->isVisible());
        QCOMPARE(table()->rectForRowAtIndexPath(IndexPath{2, 0}), QRect(0, 30 + 88 + 132, 320, 44));
    }

    void headersScrolledIntoViewAreAskedThen()
    {
        m_rows->rowsInSection = {30, 30};
        m_rows->headerHeights = {20, 20};
        m_rows->headerView = [](int) { return new QWidget; };
        m_rows->attach(table());
        QVERIFY(m_w->show());
        QCOMPARE(m_rows->headersAsked, (QList<int>{0}));
        // A row scrolled to the top has its section's header just above the view.
        table()->scrollToRowAtIndexPath(IndexPath{1, 0}, false);
        // Section 1's header covers 1340 to 1359 and its first row starts at 1360. At that offset
        // the header ends one line above the view, so it must not be asked for yet.
        QCOMPARE(table()->contentOffset().y(), 20 + 30 * 44 + 20);
        QCOMPARE(m_rows->headersAsked, (QList<int>{0}));
        table()->setContentOffset(QPoint(0, 20 + 30 * 44 + 10));
        QCOMPARE(m_rows->headersAsked, (QList<int>{0, 1}));
        QVERIFY(!table()->headerViewForSection(0)->isVisible());
        // At offset 1350 the upper half of the header is cut off, hence y -10. This is the first
        // position that needs the view, and so the first that asks for it.
        QCOMPARE(table()->headerViewForSection(1)->geometry(), QRect(0, -10, 320, 20));
        table()->setContentOffset(QPoint(0, 0));
        QCOMPARE(m_rows->headersAsked, (QList<int>{0, 1})); // held until the next reload
        QVERIFY(table()->headerViewForSection(0)->isVisible());
    }

    // A reload rebuilds the rows in view from the data and stays where it was.
    void reloadKeepsTheOffset_data()
    {
        QTest::addColumn<bool>("wholeTable");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("offsetAfter");
        QTest::newRow("reloadData") << true << 10000 << 4400 + 20;
        QTest::newRow("reloadSections") << false << 10000 << 4400 + 20;
        // 80 rows are 3520 high, so the largest offset is 3080 and the old 4420 has to be pulled
        // back. Three rows are 132 high, less than the view, which leaves only 0.
        QTest::newRow("reloadData, fewer rows") << true << 80 << 80 * 44 - 440;
        QTest::newRow("reloadSections, fewer rows") << false << 80 << 80 * 44 - 440;
        QTest::newRow("reloadData, too few to scroll") << true << 3 << 0;
    }

    void reloadKeepsTheOffset()
    {
        QFETCH(bool, wholeTable);
        QFETCH(int, rowsAfter);
        QFETCH(int, offsetAfter);
        m_rows->attach(table());
        QVERIFY(m_w->show());
        table()->setContentOffset(QPoint(0, 4400 + 20));
        m_w->click(m_w->centreOf(IndexPath{0, 102}));
        QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 102}));
        // Taken after the scroll and the tap, so that only the reload's own reports count below.
        const int scrolls = m_rows->didScroll;

        m_rows->rowsInSection = {rowsAfter};
        m_rows->prefix = QStringLiteral("new ");
        if (wholeTable)
            table()->reloadData();
        else
            table()->reloadSections(0);
        QCOMPARE(table()->contentOffset(), QPoint(0, offsetAfter));
        // Pulling the offset back reports exactly one scroll; a reload that keeps the offset
        // reports none.
        QCOMPARE(m_rows->didScroll, scrolls + (offsetAfter != 4400 + 20 ? 1 : 0));
        QCOMPARE(table()->numberOfRowsInSection(0), rowsAfter);
        verifyCellsMatchRows(table());
        for (TableViewCell *cell : table()->visibleCells()) {
            QVERIFY(shownText(cell).startsWith(QStringLiteral("new ")));
            QVERIFY(!cell->isSelected());
        }
        // A reload drops the selection even where row 102 still exists, and the cells reused for
        // the new rows must not carry it over.
        QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>());
        QVERIFY(m_rows->cellsMade <= 12);
    }

    void reloadOfAnotherSectionKeepsItsCellsAndSelection()
    {
        m_rows->rowsInSection = {3, 3};
        m_rows->attach(table());
        QVERIFY(m_w->show());
        m_w->click(m_w->centreOf(IndexPath{0, 1}));
        TableViewCell *kept = table()->cellForRowAtIndexPath(IndexPath{0, 1});
        m_rows->prefix = QStringLiteral("new ");
        table()->reloadSections(1);
        // The same cell with its old text shows that section 0 was not asked for again: a refilled
        // cell would read "new 0:1".
        QCOMPARE(table()->cellForRowAtIndexPath(IndexPath{0, 1}), kept);
        QCOMPARE(shownText(kept), QStringLiteral("0:1"));
        QVERIFY(kept->isSelected());
        QCOMPARE(shownText(table()->cellForRowAtIndexPath(IndexPath{1, 0})), QStringLiteral("new 1:0"));
        QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 1}));
    }

    // A section reload asks for the sections again, as a list that hides its table while empty
    // needs; when their number changed, every section is reloaded.
    void aSectionReloadAsksForTheSections()
    {
        m_rows->rowsInSection = {3};
        m_rows->attach(table());
        QVERIFY(m_w->show());
        const int asked = m_rows->sectionsAsked;
        m_rows->rowsInSection = {5};
        table()->reloadSections(0);
        QCOMPARE(m_rows->sectionsAsked, asked + 1);
        QCOMPARE(table()->numberOfRowsInSection(0), 5);
        m_rows->rowsInSection = {5, 2};
        m_rows->prefix = QStringLiteral("new ");
        // The table knows one section at this point and learns of the second only by asking again.
        // The new prefix in row 0:0 shows that section 0 was reloaded too, although only section 1
        // was named.
        table()->reloadSections(1);
        QCOMPARE(table()->numberOfSections(), 2);
        QCOMPARE(table()->numberOfRowsInSection(1), 2);
        QCOMPARE(shownText(table()->cellForRowAtIndexPath(IndexPath{0, 0})), QStringLiteral("new 0:0"));
        verifyCellsMatchRows(table());
    }

    // The insets count into the scroll range; rows scroll to the top below the top inset.
    void insets()
    {
        m_rows->rowsInSection = {100};
        m_rows->attach(table());
        QVERIFY(m_w->show());
        table()->setContentInset(QMargins(0, 164, 0, 20));
        table()->setScrollIndicatorInsets(QMargins(0, 164, 0, 20));
        QCOMPARE(table()->minimumContentOffset(), -164);
        // The bottom inset extends the range: 4400 of rows plus 20, less the view's 440, gives
        // 3980. The top inset makes it begin at -164 instead of 0.
        QCOMPARE(table()->maximumContentOffset(), 100 * 44 + 20 - 440);

        table()->setContentOffset(QPoint(0, -164));
        QCOMPARE(table()->contentOffset(), QPoint(0, -164));
        QCOMPARE(table()->cellForRowAtIndexPath(IndexPath{0, 0})->geometry(), QRect(0, 164, 320, 44));
        // At offset -164 the point at 100 is content y -64, above the first row; the point at 164
        // is content y 0, where row 0 starts.
        QCOMPARE(table()->indexPathForRowAtPoint(QPoint(10, 100)), std::optional<IndexPath>());
        QCOMPARE(table()->indexPathForRowAtPoint(QPoint(10, 164)), std::optional<IndexPath>(IndexPath{0, 0}));
        // 276 points hold six whole rows and part of a seventh.
        QCOMPARE(table()->indexPathsForVisibleRows().size(), 7); // 440 - 164 = 276 points of rows

        table()->scrollToRowAtIndexPath(IndexPath{0, 50}, false);
        QCOMPARE(table()->contentOffset(), QPoint(0, 50 * 44 - 164));
        QCOMPARE(table()->cellForRowAtIndexPath(IndexPath{0, 50})->geometry(), QRect(0, 164, 320, 44));
        table()->scrollToRowAtIndexPath(IndexPath{0, 99}, false);
        // Row 99 starts at 4356 and would need offset 4192 to sit below the top inset, which is
        // past the end; the offset stops at 3980 and the row ends right above the bottom inset.
        QCOMPARE(table()->contentOffset().y(), table()->maximumContentOffset());
        QCOMPARE(table()->cellForRowAtIndexPath(IndexPath{0, 99})->geometry().bottom(), 440 - 20 - 1);

        // Dragging never goes past either end.
        m_w->drag(QPoint(100, 300), QPoint(100, 20));
        QCOMPARE(table()->contentOffset().y(), table()->maximumContentOffset());
        table()->setContentOffset(QPoint(0, -100));
        m_w->drag(QPoint(100, 200), QPoint(100, 430));
        QCOMPARE(table()->contentOffset(), QPoint(0, -164));
        table()->setContentOffset(QPoint(0, -1000));
        QCOMPARE(table()->contentOffset(), QPoint(0, -164));

        // The scroll indicator stays between its insets, at the top and at the bottom.
        auto *indicator = table()->findChild<QWidget *>(QStringLiteral("scrollIndicator"));
        QVERIFY(indicator);
        // Four points from the start of a range of 4144 is too little to move the indicator off
        // the top of its track, yet it is a real change of offset, which brings the indicator into
        // view.
        table()->setContentOffset(QPoint(0, -160));
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->geometry().top(), 164);
        table()->setContentOffset(QPoint(0, table()->maximumContentOffset()));
        QCOMPARE(indicator->geometry().bottom(), 440 - 20 - 1);
        QTRY_VERIFY(!indicator->isVisible());
    }

    void scrollingAnimatedArrivesAndReportsEveryStep()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        table()->setContentOffset(QPoint(0, 0));
        // Setting the offset it already has is no scroll and is not reported.
        QCOMPARE(m_rows->didScroll, 0);
        QList<int> seen;
        m_rows->onScroll = [&] { seen.append(table()->contentOffset().y()); };
        table()->setContentOffset(QPoint(0, 2000), true);
        // The animated call returns before anything has moved; the steps come once the event loop
        // runs.
        QCOMPARE(table()->contentOffset().y(), 0);
        QTRY_COMPARE(table()->contentOffset().y(), 2000);
        QVERIFY(seen.size() > 1);
        // The offsets never step back, so the animation neither overshoots nor swings around its
        // target.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.last(), 2000);
        verifyCellsMatchRows(table());

        seen.clear();
        table()->scrollToRowAtIndexPath(IndexPath{0, 10}, true);
        QTRY_COMPARE(table()->contentOffset().y(), 440);
        QCOMPARE(seen.last(), 440);
        // A drag stops an animation under way.
        table()->setContentOffset(QPoint(0, 4000), true);
        m_w->press(QPoint(100, 200));
        const int stoppedAt = table()->contentOffset().y();
        // Waits longer than a whole animation takes, so one that went on after the press would
        // have moved the offset by now.
        QTest::qWait(TableView::kScrollAnimationMs + 100);
        QCOMPARE(table()->contentOffset().y(), stoppedAt);
        m_w->release(QPoint(100, 200));
    }

    // A tap selects the row under it; a drag scrolls and selects nothing.
    void tapSelectsDragDoesNot_data()
    {
        QTest::addColumn<QPoint>("moveBy");
        QTest::addColumn<bool>("selects");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("tap") << QPoint(0, 0) << true << 0;
        QTest::newRow("tap with a tremor") << QPoint(2, -3) << true << 0;
        // The whole travel of the pointer is scrolled, including the part before the press turned
        // into a drag. Of a slanting drag only the vertical part counts, as the next input shows.
        QTest::newRow("drag up") << QPoint(0, -150) << false << 150;
        QTest::newRow("drag mostly sideways") << QPoint(-80, -30) << false << 30;
    }

    void tapSelectsDragDoesNot()
    {
        QFETCH(QPoint, moveBy);
        QFETCH(bool, selects);
        QFETCH(int, scrolled);
        m_rows->attach(table());
        QVERIFY(m_w->show());
        table()->setContentOffset(QPoint(0, 100));
        const IndexPath row{0, 5};
        const QPoint from = m_w->centreOf(row);
        // Holding on to the cell is sound for every input: row 5 covers 220 to 263, and the
        // longest drag ends at offset 250, so the row stays in view and its cell is not given to
        // another row.
        TableViewCell *cell = table()->cellForRowAtIndexPath(row);
        m_w->press(from);
        QVERIFY(cell->isHighlighted());
        m_w->moveInSteps(from, from + moveBy);
        QCOMPARE(cell->isHighlighted(), selects);
        m_w->release(from + moveBy);

        QCOMPARE(table()->contentOffset().y(), 100 + scrolled);
        QVERIFY(!cell->isHighlighted());
        if (selects) {
            QCOMPARE(m_rows->selected, QList<IndexPath>{row});
            QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>(row));
            QVERIFY(cell->isSelected());
        } else {
            QVERIFY(m_rows->selected.isEmpty());
            QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>());
            QVERIFY(!cell->isSelected());
        }
    }

    // On a page of a pager, a swipe to the next page that starts on a row is the pager's: it
    // cancels the row's press, and the row is neither selected nor left highlighted.
    void aSwipeOfThePagesSelectsNoRow()
    {
        auto *pager = new PagingScrollView(&m_w->window);
        pager->setGeometry(0, 64, 320, 440);
        pager->setPagingEnabled(true);
        pager->setContentSize(QSize(2 * 320, 440));
        // The table moves into the pager's first page and is still deleted with the window,
        // because the pager is the window's child.
        table()->setParent(pager->contentView());
        table()->setGeometry(0, 0, 320, 440);
        m_rows->attach(table());
        QVERIFY(m_w->show());
        const IndexPath row{0, 3};
        TableViewCell *cell = table()->cellForRowAtIndexPath(row);
        const QPoint from = m_w->centreOf(row, 300);
        QSignalSpy settled(pager, &PagingScrollView::didEndDecelerating);
        m_w->drag(from, from - QPoint(260, 0), 12);
        // The signal may already have come during the drag, and wait() returns true only for a new
        // one, so the count is looked at first. The spy has to exist before the drag for that.
        QVERIFY(settled.count() == 1 || settled.wait());
        QCOMPARE(pager->contentOffset(), QPoint(320, 0));
        QVERIFY(m_rows->selected.isEmpty());
        QVERIFY(!cell->isHighlighted());
        QCOMPARE(table()->indexPathForSelectedRow(), std::optional<IndexPath>());

        // Back on its page, a tap still selects.
        pager->setContentOffset(QPoint(0, 0));
        m_w->click(m_w->centreOf(row));
        QCOMPARE(m_rows->selected, QList<IndexPath>{row});
    }

    void selectingAnotherRowDeselectsTheFirst()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        m_w->click(m_w->centreOf(IndexPath{0, 1}));
        m_w->click(m_w->centreOf(IndexPath{0, 4}));
        // The list records every selection in order, while the table itself keeps only the latest.
        QCOMPARE(m_rows->selected, (QList<IndexPath>{{0, 1}, {0, 4}}));
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{0, 1})->isSelected());
        QVERIFY(table()->cellForRowAtIndexPath(IndexPath{0, 4})->isSelected());
        // The selection follows the row, not the cell, through scrolling.
        table()->setContentOffset(QPoint(0, 44 * 40));
        for (TableViewCell *cell : table()->visibleCells())
            QVERIFY(!cell->isSelected());
        table()->setContentOffset(QPoint(0, 0));
        QVERIFY(table()->cellForRowAtIndexPath(IndexPath{0, 4})->isSelected());
        QVERIFY(!table()->cellForRowAtIndexPath(IndexPath{0, 1})->isSelected());
    }

    void doubleClickIsTwoTaps()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        m_w->click(m_w->centreOf(IndexPath{0, 2}));
        m_w->click(m_w->centreOf(IndexPath{0, 2}));
        // The second tap falls on a row that is already selected and must be reported all the
        // same.
        QCOMPARE(m_rows->selected, (QList<IndexPath>{{0, 2}, {0, 2}}));
    }

    void pressSurvivesAReload()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        const QPoint at = m_w->centreOf(IndexPath{0, 3});
        m_w->press(at);
        m_rows->prefix = QStringLiteral("new ");
        table()->reloadData();
        // The cell is looked up again, as the reload may give the row a different one. The press
        // belongs to the row, so the highlight has to appear on whichever cell now shows it, and
        // the release still selects.
        QVERIFY(table()->cellForRowAtIndexPath(IndexPath{0, 3})->isHighlighted());
        m_w->release(at);
        QCOMPARE(m_rows->selected, (QList<IndexPath>{IndexPath{0, 3}}));
    }

    // The selected background fades out on an animated deselection, at once otherwise; the row
    // is deselected at once either way.
    void deselectEndsDeselected_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("at once") << false;
    }

    void deselectEndsDeselected()
    {
        QFETCH(bool, animated);
        const QColor blue(0, 0, 255);
        m_rows->attach(table());
        QVERIFY(m_w->show());
        for (TableViewCell *cell : table()->visibleCells())
            cell->setSelectedBackgroundColor(blue);
        const IndexPath row{0, 2};
        TableViewCell *cell = table()->cellForRowAtIndexPath(row);
        bool deselectedInCallback = false;
        // Deselects from inside the selection report, while the table is still handling the
        // release. The result is noted right there, because the row must count as deselected
        // before the call returns, even if its background is still fading.
        m_rows->onSelect = [&](const IndexPath &indexPath) {
            table()->deselectRowAtIndexPath(indexPath, animated);
            deselectedInCallback = !cell->isSelected() && !table()->indexPathForSelectedRow();
        };
        const QPoint empty(300, 22); // a point of the cell without text
        const QColor rest = pixel(cell, empty);
        QVERIFY(rest != blue);
        m_w->press(m_w->centreOf(row));
        QCOMPARE(pixel(cell, empty), blue);
        m_w->release(m_w->centreOf(row));

        QVERIFY(deselectedInCallback);
        QCOMPARE(m_rows->selected, QList<IndexPath>{row});
        if (animated) {
            // Looked at straight after the release, before the fade has had time to finish: the
            // row is deselected but its background still shows.
            QVERIFY(cell->selectionOpacity() > 0);
            QVERIFY(pixel(cell, empty) != rest);
        }
        QTRY_COMPARE(cell->selectionOpacity(), 0.0);
        QCOMPARE(pixel(cell, empty), rest);
        QVERIFY(!cell->isSelected());
    }

    // While pressed, a default cell shows its selected background and its highlighted text
    // colour; a cell of selection style none shows neither, yet is highlighted and selected.
    void highlightLook_data()
    {
        QTest::addColumn<bool>("styleNone");
        QTest::newRow("default") << false;
        QTest::newRow("none") << true;
    }

    void highlightLook()
    {
        QFETCH(bool, styleNone);
        const QColor blue(0, 0, 255);
        const QColor orange(245, 160, 47);
        m_rows->cell = [&](TableView *table, const IndexPath &indexPath) {
            auto *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
            // Colours and style are set only when a cell is made, since a cell from the pool keeps
            // them; the text belongs to the row and is set every time.
            if (!cell) {
                cell = new TableViewCell(QStringLiteral("Cell"));
                cell->setSelectedBackgroundColor(blue);
                cell->setHighlightedTextColor(orange);
                cell->setSelectionStyle(styleNone ? TableViewCell::SelectionStyleNone
                                                  : TableViewCell::SelectionStyleDefault);
            }
            cell->textLabel()->setText(rowText(indexPath));
            return cell;
        };
        m_rows->attach(table());
        QVERIFY(m_w->show());
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath{0, 0});
        QCOMPARE(cell->textLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The palette states the colour that is meant, this check the one that is painted; both
        // are needed to notice a label that ignores its palette.
        QVERIFY(drawsInColour(cell->textLabel(), Qt::white));
        const QColor rest = pixel(cell, QPoint(300, 22));
        QVERIFY(rest != blue);
        m_w->press(m_w->centreOf(IndexPath{0, 0}));
        QVERIFY(cell->isHighlighted());
        QCOMPARE(cell->textLabel()->palette().color(QPalette::WindowText), styleNone ? QColor(Qt::white) : orange);
        QVERIFY(drawsInColour(cell->textLabel(), styleNone ? QColor(Qt::white) : orange));
        QCOMPARE(pixel(cell, QPoint(300, 22)), styleNone ? rest : blue);
        m_w->release(m_w->centreOf(IndexPath{0, 0}));
        QVERIFY(cell->isSelected());
        QCOMPARE(m_rows->selected.size(), 1);
        // The highlighted colour stays after the release because the row is now selected; only the
        // deselection brings white back.
        QCOMPARE(cell->textLabel()->palette().color(QPalette::WindowText), styleNone ? QColor(Qt::white) : orange);
        table()->deselectRowAtIndexPath(IndexPath{0, 0}, false);
        QCOMPARE(cell->textLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    void wheelScrolls()
    {
        m_rows->attach(table());
        QVERIFY(m_w->show());
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath{0, 3});
        const QPoint at = cell->mapFromParent(cell->geometry().center());
        auto wheel = [&](QWidget *target, int angle) {
            QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, angle),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // As from the window system: only such wheel events travel up to the parents (and
            // sendEvent would take the mark off again).
            QSpontaneKeyEvent::setSpontaneous(&event);
            qApp->notify(target, &event);
        };
        // One notch is an angle of 120 and scrolls 20 points for each line of the system's
        // setting, so three lines give 60. A negative angle scrolls down: -120 and then -240 add
        // up to three notches, and 360 takes them all back.
        const int notch = QApplication::wheelScrollLines() * 20;
        wheel(cell, -120);
        QCOMPARE(table()->contentOffset().y(), notch);
        wheel(cell->contentView(), -240);
        QCOMPARE(table()->contentOffset().y(), 3 * notch);
        wheel(table()->viewport(), 360);
        QCOMPARE(table()->contentOffset().y(), 0);
        // Taken at the top as well, so that nothing around the table turns it into paging.
        int seenByWindow = 0;
        auto *filter = new WheelCounter(&seenByWindow, &m_w->window);
        m_w->window.installEventFilter(filter);
        wheel(table()->viewport(), 120);
        QCOMPARE(table()->contentOffset().y(), 0);
        QCOMPARE(seenByWindow, 0);
        // Sent to the window itself, this one must be counted. It proves that the filter works,
        // and so that the 0 before it means the table kept its event.
        wheel(&m_w->window, 120);
        QCOMPARE(seenByWindow, 1);
        verifyCellsMatchRows(table());
    }

    // Cells from a layout take their reuse identifier from the layout and are pooled by it.
    void cellsFromALayout()
    {
        int made = 0;
        m_rows->cell = [&](TableView *table, const IndexPath &indexPath) -> TableViewCell * {
            // The cast holds because this callback makes nothing but FormCells. The identifier
            // must equal the one in the layout; with any other the pool would find nothing and
            // every row would get a new cell.
            auto *cell = static_cast<FormCell *>(table->dequeueReusableCellWithIdentifier(QStringLiteral("TableViewTestCellID")));
            if (!cell) {
                cell = FormCell::cell();
                ++made;
            }
            cell->titleLabel()->setText(rowText(indexPath));
            return cell;
        };
        m_rows->attach(table());
        QVERIFY(m_w->show());
        auto *cell = static_cast<FormCell *>(table()->cellForRowAtIndexPath(IndexPath{0, 0}));
        QCOMPARE(cell->reuseIdentifier(), QStringLiteral("TableViewTestCellID"));
        QCOMPARE(cell->titleLabel()->parentWidget(), cell->contentView());
        QCOMPARE(cell->contentView()->geometry(), QRect(0, 0, 320, 44));
        for (int y = 0; y <= 44 * 500; y += 30)
            table()->setContentOffset(QPoint(0, y));
        // FormCells are not part of RowCell's count, so this test counts the cells it makes by
        // itself.
        QVERIFY(made <= 12);
        // The last y of the loop is 21990, the largest multiple of 30 up to 22000. The view then
        // ends at 22429, inside row 509, which is therefore the last row in view.
        auto *last = static_cast<FormCell *>(table()->cellForRowAtIndexPath(IndexPath{0, 509}));
        QVERIFY(last);
        QCOMPARE(last->titleLabel()->text(), QStringLiteral("0:509"));
    }

    // An empty table, a hidden one, and one given rows later.
    void emptyAndHiddenTables()
    {
        m_rows->rowsInSection = {};
        m_rows->attach(table());
        QVERIFY(m_w->show());
        QCOMPARE(table()->numberOfSections(), 0);
        QVERIFY(table()->visibleCells().isEmpty());
        QCOMPARE(table()->maximumContentOffset(), 0);
        table()->hide();
        m_rows->rowsInSection = {5};
        table()->reloadData();
        // The hidden table takes in the new row count at once; the cells are checked only after
        // show(), when all five must be there without another reload.
        QCOMPARE(table()->numberOfRowsInSection(0), 5);
        table()->show();
        QCOMPARE(table()->visibleCells().size(), 5);
        verifyCellsMatchRows(table());
        m_w->click(m_w->centreOf(IndexPath{0, 4}));
        QCOMPARE(m_rows->selected, (QList<IndexPath>{IndexPath{0, 4}}));
        QCOMPARE(table()->indexPathForRowAtPoint(QPoint(160, 5 * 44 + 10)), std::optional<IndexPath>());
        m_w->click(QPoint(160, 5 * 44 + 10)); // below the rows
        QCOMPARE(m_rows->selected.size(), 1);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is declared in a source file; it
// brings in the meta-object code through which Qt Test finds the slots.
ZARNIK_WIDGET_TEST_MAIN(TableViewTest)
#include "tst_tableview.moc"
