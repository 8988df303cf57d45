#pragma once

#include "IndexPath.h"
#include "TableViewCell.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>

#include <optional>
#include <vector>

class QTimer;
class QVariantAnimation;
class TableView;

// Where a table's rows come from. The operations are named by the keyword after the table.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView *tableView) { return 1; }
    virtual int numberOfRowsInSection(TableView *tableView, int section) = 0;
    // A cell for a row about to show: one from dequeueReusableCellWithIdentifier, or a new one,
    // which the table then owns.
    virtual TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
};

// What a table asks about its look and tells about the user's actions. Every operation has a
// default, so a delegate implements only what it needs.
class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    virtual int heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    virtual int heightForHeaderInSection(TableView *tableView, int section) { return 0; }
    // Asked after a reload when the section's header first comes into view, only for a header
    // higher than 0. The view becomes the table's; one that a later answer replaces is deleted.
    virtual QWidget *viewForHeaderInSection(TableView *tableView, int section) { return nullptr; }
    virtual void willDisplayCell(TableView *tableView, TableViewCell *cell, const IndexPath &indexPath) {}
    virtual void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) {}
    // Every change of the content offset: dragging, the wheel, animations and code.
    virtual void scrollViewDidScroll(TableView *tableView) {}
};

// A vertical list of sections, each an optional header followed by rows. Only the rows in view are
// backed by cell widgets; a cell leaving the view goes to a pool by its reuse identifier, from
// which the data source takes it again for the rows that come into view, so a list of 10,000 rows
// costs what a screenful costs.
//
// Geometry is in points of the window. The content offset is the content position at the top of
// the view; the content inset adds room around the content that counts into the scroll range, so
// the offset runs from -contentInset().top() to the end of the content plus the bottom inset.
//
// The mouse stands for a finger: a press highlights the row under it, a release without moving
// selects it (a tap), a drag scrolls, the wheel scrolls. A sideways drag from a cell that tracks
// such drags (a swipeable cell) goes to that cell instead, and neither scrolls nor selects. Controls
// inside a cell (buttons, switches) take their own clicks.
class TableView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    // Neither is owned; each must outlive the table or be unset first.
    TableViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource *dataSource);
    TableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate *delegate);

    // The height of a row when the delegate does not say; 44 points unless set.
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    // Asks the data source and the delegate again and rebuilds the visible rows at once, keeping
    // the content offset (moved only as far as the new content requires) and clearing the selection.
    void reloadData();
    // The same for one section alone; the selection is cleared when it lies in that section. The
    // number of sections is asked again first, and when it changed every section is reloaded.
    void reloadSections(int section);

    // As last asked of the data source.
    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;

    // A cell of the pool with that identifier, or none; the data source makes a new one then.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);

    // The cell the table shows at a row, or none while the row is out of view.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    // The row a cell shows, or none when the cell shows no row.
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;
    // The row under a point given in the table's own coordinates (QWidget::mapTo(table, ...)).
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint &point) const;
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // The header the delegate gave for a section, while the table holds it.
    QWidget *headerViewForSection(int section) const;
    // In content coordinates.
    QRect rectForRowAtIndexPath(const IndexPath &indexPath) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // The row's cell fades its selection when animated.
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);

    QPoint contentOffset() const { return QPoint(0, m_offset); }
    // Kept within the scroll range; x is always 0.
    void setContentOffset(const QPoint &offset, bool animated = false);
    QSize contentSize() const;
    QMargins contentInset() const { return m_contentInset; }
    void setContentInset(const QMargins &inset);
    QMargins scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(const QMargins &insets);
    // Puts the row at the top of the view, below the top inset, as far as the scroll range allows.
    void scrollToRowAtIndexPath(const IndexPath &indexPath, bool animated);

    // The scroll position's range for the current content and insets.
    int minimumContentOffset() const { return -m_contentInset.top(); }
    int maximumContentOffset() const;

    static constexpr int kScrollAnimationMs = 300;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Section {
        int top = 0;          // in content coordinates
        int headerHeight = 0;
        std::vector<int> rowTops; // from the end of the header; one more than the rows: the end
        int rowCount() const { return int(rowTops.size()) - 1; }
        int height() const { return headerHeight + rowTops.back(); }
    };
    struct VisibleCell {
        IndexPath indexPath;
        TableViewCell *cell;
    };
    struct Header {
        QPointer<QWidget> view;
        bool current = false; // asked since the last reload
    };
    enum class Drag { None, Pending, Scrolling, Swiping, Cancelled };

    Section measureSection(int section);
    void placeSectionsFrom(int section);
    void layoutRows();
    // After a change of the content, the insets or the view's size: the offset moves back into
    // range, which counts as a scroll.
    void relayoutInRange();
    void layoutHeaders();
    void enqueue(TableViewCell *cell);
    void adopt(TableViewCell *cell);
    void setOffset(int offset);
    void stopScrollAnimation();
    void updateIndicator();
    std::optional<IndexPath> rowAtContentY(int y) const;
    int contentHeight() const;

    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    std::vector<Section> m_sections;
    std::vector<VisibleCell> m_visible; // in row order
    QHash<QString, QList<TableViewCell *>> m_pool;
    QHash<int, Header> m_headers;
    std::optional<IndexPath> m_selected;
    int m_rowHeight;
    int m_offset = 0;
    QMargins m_contentInset;
    QMargins m_indicatorInsets;
    bool m_needsData = true;
    bool m_inLayout = false;
    bool m_layoutAgain = false;
    bool m_reloadAgain = false;

    // The gesture of the mouse button held down on the table.
    Drag m_drag = Drag::None;
    QPoint m_pressPosition; // in the viewport
    int m_pressOffset = 0;
    std::optional<IndexPath> m_pressedRow;
    QPointer<TableViewCell> m_dragCell;

    QVariantAnimation *m_scrollAnimation;
    QWidget *m_indicator;
    QTimer *m_indicatorTimer;
};
