/*
 * Shows sections of rows with cells only for the rows in view. reloadData() measures everything
 * into m_sections, in content coordinates; layoutRows() turns m_offset into the rows wanted,
 * recycles cells that left through m_pool and asks the data source for the rest. Drags, the wheel
 * and the scroll animation all move the list through setOffset(). While m_inLayout is set, a
 * reload or layout asked for by a data source or delegate is only noted and runs afterwards.
 * m_visible must stay sorted by index path, since the lookups search it by halves.
 */
#include "TableView.h"

#include "Theme.h"
#include "UILogging.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The thin bar at the right edge that shows, while the list moves, where the view is.
class ScrollIndicator : public QWidget
{
public:
    // A child of the table and not of the viewport, so updateIndicator() places it in the table's
    // coordinates. Mouse events fall through it to the rows.
    explicit ScrollIndicator(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("scrollIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    static constexpr int kWidth = 3;
    static constexpr int kMargin = 2;
    static constexpr int kMinimumLength = 20;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 110));
        painter.drawRoundedRect(rect(), kWidth / 2.0, kWidth / 2.0);
    }
};

// Counted from the last movement: setOffset() starts the timer anew each time.
constexpr int kIndicatorShownMs = 600;

} // namespace

// A delegate that does not override this gets the table's own row height, the same that
// measureSection() uses without a delegate.
int TableViewDelegate::heightForRowAtIndexPath(TableView *tableView, const IndexPath &)
{
    return tableView->rowHeight();
}

TableView::TableView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_rowHeight(Theme::kRowHeight)
    , m_scrollAnimation(new QVariantAnimation(this))
    , m_indicator(new ScrollIndicator(this))
    , m_indicatorTimer(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A tap on a row leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // As on any other widget, so that the labels of the cells draw in the window text colour
    // (a scroll area's viewport would have them take the text colour of an input field).
    viewport()->setBackgroundRole(QPalette::Window);

    m_scrollAnimation->setDuration(kScrollAnimationMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toInt()); });

    m_indicatorTimer->setSingleShot(true);
    m_indicatorTimer->setInterval(kIndicatorShownMs);
    connect(m_indicatorTimer, &QTimer::timeout, m_indicator, &QWidget::hide);
}

TableView::~TableView()
{
    m_scrollAnimation->stop();
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // A hidden table only marks its data as stale, so setting the data source and the delegate
    // before it is shown costs one reload, made by showEvent() or resizeEvent().
    m_needsData = true;
    if (isVisible())
        reloadData();
}

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
    m_needsData = true;
    if (isVisible())
        reloadData();
}

void TableView::setRowHeight(int height)
{
    m_rowHeight = std::max(0, height);
    // With a reload still due there is nothing to do here, as the new height is read then.
    if (!m_needsData)
        reloadData();
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return 0;
    return m_sections[size_t(section)].rowCount();
}

// Measures one section without placing it. rowTops counts from below the header and has one entry
// more than there are rows, the last being their total height: heights 44, 60, 44 give 0, 44, 104,
// 148. A row's height is thus the difference of two neighbours, and an empty section still has the
// entry 0. Negative counts and heights are taken as 0.
TableView::Section TableView::measureSection(int section)
{
    Section measured;
    const int rows = m_dataSource ? std::max(0, m_dataSource->numberOfRowsInSection(this, section)) : 0;
    measured.headerHeight = m_delegate ? std::max(0, m_delegate->heightForHeaderInSection(this, section)) : 0;
    measured.rowTops.resize(size_t(rows) + 1);
    int y = 0;
    for (int row = 0; row < rows; ++row) {
        measured.rowTops[size_t(row)] = y;
        const int height = m_delegate ? m_delegate->heightForRowAtIndexPath(this, IndexPath{section, row}) : m_rowHeight;
        y += std::max(0, height);
    }
    measured.rowTops[size_t(rows)] = y;
    return measured;
}

// Stacks the sections from the given one on, starting at the bottom of the one before, which must
// already be placed. After one section is measured anew, those above it keep their tops.
void TableView::placeSectionsFrom(int section)
{
    int top = section > 0 ? m_sections[size_t(section) - 1].top + m_sections[size_t(section) - 1].height() : 0;
    for (size_t s = size_t(std::max(0, section)); s < m_sections.size(); ++s) {
        m_sections[s].top = top;
        top += m_sections[s].height();
    }
}

int TableView::contentHeight() const
{
    return m_sections.empty() ? 0 : m_sections.back().top + m_sections.back().height();
}

int TableView::maximumContentOffset() const
{
    // Content of 1000 with a bottom inset of 50 in a viewport of 600 scrolls to 450. Content that
    // fits gives the minimum itself, so the clamps on the offset never get a range turned upside
    // down.
    return std::max(minimumContentOffset(), contentHeight() + m_contentInset.bottom() - viewport()->height());
}

QSize TableView::contentSize() const
{
    return QSize(viewport()->width(), contentHeight());
}

void TableView::reloadData()
{
    if (m_inLayout) {
        // Asked from inside a data source or delegate call: once that layout is done.
        m_reloadAgain = true;
        return;
    }
    m_needsData = false;
    // From here until the flag is cleared the data source and delegate are being called; a reload
    // from one of them must not replace m_sections while it is being filled.
    m_inLayout = true;
    m_selected.reset();
    // The cells go to the pool before the new layout, which can then fill the same rows with them.
    for (const VisibleCell &visible : m_visible)
        enqueue(visible.cell);
    m_visible.clear();
    // Only marked as stale: the old view stays until layoutHeaders() asks the delegate again,
    // which may well return the same one.
    for (Header &header : m_headers)
        header.current = false;

    const int count = m_dataSource ? std::max(0, m_dataSource->numberOfSectionsInTableView(this)) : 0;
    m_sections.clear();
    m_sections.reserve(size_t(count));
    for (int section = 0; section < count; ++section)
        m_sections.push_back(measureSection(section));
    placeSectionsFrom(0);
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (it.key() >= count) {
            // Deleted later and not at once, since the reload may have been started by a control
            // inside this very header.
            if (it->view)
                it->view->deleteLater();
            it = m_headers.erase(it);
        } else {
            ++it;
        }
    }
    // A reload asked for while measuring is still waiting in m_reloadAgain; layoutRows() carries
    // it out at its end.
    m_inLayout = false;

    relayoutInRange();
}

// Measures one section again and keeps the cells of all others, which are only moved. It falls
// back to a whole reload when one is due anyway, when a layout is running, or when the number of
// sections changed.
void TableView::reloadSections(int section)
{
    if (m_needsData || m_inLayout) {
        reloadData();
        return;
    }
    // The data source is asked for its sections as a whole reload asks (a list may hide its table
    // there); when their number changed, no section can be kept.
    const int count = m_dataSource ? std::max(0, m_dataSource->numberOfSectionsInTableView(this)) : 0;
    if (count != numberOfSections()) {
        reloadData();
        return;
    }
    if (section < 0 || section >= numberOfSections())
        return;
    m_inLayout = true;
    if (m_selected && m_selected->section == section)
        m_selected.reset();
    std::vector<VisibleCell> kept;
    for (const VisibleCell &visible : m_visible) {
        if (visible.indexPath.section == section)
            enqueue(visible.cell);
        else
            kept.push_back(visible);
    }
    // The kept cells are in their old order, so m_visible is still sorted.
    m_visible = std::move(kept);
    m_headers[section].current = false;
    m_sections[size_t(section)] = measureSection(section);
    placeSectionsFrom(section);
    m_inLayout = false;

    relayoutInRange();
}

// Used after the content, the inset or the size changed. setOffset() would return early on an
// unchanged offset, but the rows need laying out even then. The delegate hears of it only when the
// offset had to move, as from 450 to 300 when the content shrinks.
void TableView::relayoutInRange()
{
    const int before = m_offset;
    m_offset = std::clamp(m_offset, minimumContentOffset(), maximumContentOffset());
    layoutRows();
    updateIndicator();
    if (m_offset != before && m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

// Gives up a cell that the caller takes out of m_visible. Its state is reset before it enters the
// pool, and a cell without an identifier cannot be found again, so it is destroyed.
void TableView::enqueue(TableViewCell *cell)
{
    if (cell == m_dragCell) {
        // The row under the finger stays pressed by its place; a swipe on the cell ends here.
        if (m_drag == Drag::Swiping)
            m_drag = Drag::Cancelled;
        m_dragCell = nullptr;
    }
    cell->prepareForReuse();
    const QString identifier = cell->reuseIdentifier();
    if (identifier.isEmpty()) {
        cell->hide();
        cell->deleteLater();
        return;
    }
    // Hidden once the layout is done, unless the same layout takes it again.
    m_pool[identifier].append(cell);
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->isEmpty())
        return nullptr;
    // The cell is now in neither the pool nor m_visible; it comes back under the table's control
    // when the data source returns it from cellForRowAtIndexPath().
    return it->takeLast();
}

void TableView::adopt(TableViewCell *cell)
{
    if (cell->parentWidget() != viewport())
        cell->setParent(viewport());
    // A cell handed back without being dequeued leaves the pool all the same.
    auto it = m_pool.find(cell->reuseIdentifier());
    // Left in the pool, a cell in use would be hidden at the end of the layout and could be handed
    // out for a second row.
    if (it != m_pool.end())
        it->removeOne(cell);
}

// Finds the row at a height in the content; headers, and places before the first or after the last
// row, give nothing. With a header of 30 and row tops 0, 44, 104, 148, y = 80 lies 50 into the
// rows: the first top above 50 is 104 at index 2, so the row is 1. Rows of no height are skipped,
// since the search passes over equal tops.
std::optional<IndexPath> TableView::rowAtContentY(int y) const
{
    auto section = std::upper_bound(m_sections.begin(), m_sections.end(), y,
                                    [](int value, const Section &s) { return value < s.top; });
    if (section == m_sections.begin())
        return std::nullopt;
    --section;
    const int inRows = y - section->top - section->headerHeight;
    if (inRows < 0 || inRows >= section->rowTops.back())
        return std::nullopt;
    auto row = std::upper_bound(section->rowTops.begin(), section->rowTops.end(), inRows);
    return IndexPath{int(section - m_sections.begin()), int(row - section->rowTops.begin()) - 1};
}

void TableView::layoutRows()
{
    if (m_inLayout) {
        // Reached when a data source or delegate scrolls or resizes the table during a layout; the
        // running one makes another pass with the new offset.
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    do {
        m_layoutAgain = false;
        const int top = m_offset;
        const int bottom = m_offset + viewport()->height();
        const int width = viewport()->width();

        // The rows in view, in order.
        std::vector<IndexPath> wanted;
        auto section = std::upper_bound(m_sections.begin(), m_sections.end(), top,
                                        [](int value, const Section &s) { return value < s.top; });
        // The search gives the first section starting below the upper edge; the one before it may
        // still reach into the view.
        if (section != m_sections.begin())
            --section;
        for (; section != m_sections.end() && section->top < bottom; ++section) {
            const int rowsTop = section->top + section->headerHeight;
            const auto &tops = section->rowTops;
            // For rows starting at 30 and an offset of 100 the search looks for 70 in 0, 44, 104,
            // 148 and starts at row 1. A section that begins inside the view gives a negative
            // number and starts at row 0.
            auto first = std::upper_bound(tops.begin(), tops.end(), top - rowsTop);
            int row = first == tops.begin() ? 0 : int(first - tops.begin()) - 1;
            for (; row < section->rowCount() && rowsTop + tops[size_t(row)] < bottom; ++row) {
                // Rows of no height, and a row that ends exactly at the upper edge, get no cell.
                if (tops[size_t(row) + 1] > tops[size_t(row)] && rowsTop + tops[size_t(row) + 1] > top)
                    wanted.push_back(IndexPath{int(section - m_sections.begin()), row});
            }
        }

        // Cells of rows that left the view go to the pool first, so the new rows can take them.
        std::vector<VisibleCell> kept;
        kept.reserve(m_visible.size());
        for (const VisibleCell &visible : m_visible) {
            // Searching by halves works because wanted was filled by section and then by row.
            if (std::binary_search(wanted.begin(), wanted.end(), visible.indexPath))
                kept.push_back(visible);
            else
                enqueue(visible.cell);
        }
        m_visible = std::move(kept);

        for (const IndexPath &indexPath : wanted) {
            const QRect rect = rectForRowAtIndexPath(indexPath);
            // A row that already has its cell is only moved; the data source is not asked again
            // until a reload.
            if (TableViewCell *shown = cellForRowAtIndexPath(indexPath)) {
                shown->setGeometry(0, rect.top() - m_offset, width, rect.height());
                continue;
            }
            TableViewCell *cell = m_dataSource ? m_dataSource->cellForRowAtIndexPath(this, indexPath) : nullptr;
            if (!cell) {
                qCWarning(lcUI) << "table: no cell for row" << indexPath.row << "in section" << indexPath.section;
                continue;
            }
            adopt(cell);
            // The new cell goes in at its sorted place, since scrolling up adds rows before those
            // already there.
            auto at = std::lower_bound(m_visible.begin(), m_visible.end(), indexPath,
                                       [](const VisibleCell &v, const IndexPath &ip) { return v.indexPath < ip; });
            m_visible.insert(at, VisibleCell{indexPath, cell});
            cell->setGeometry(0, rect.top() - m_offset, width, rect.height());
            // Selection belongs to the row and is held by the table, so a recycled cell is set
            // either way, without animation.
            cell->setSelected(m_selected == indexPath, false);
            // A reload during a press took the pressed cell away and cleared m_dragCell; the cell
            // now at that row takes over the press and its highlight.
            const bool pressed = m_drag == Drag::Pending && m_pressedRow == indexPath;
            cell->setHighlighted(pressed, false);
            if (pressed)
                m_dragCell = cell;
            // Called with size and state set but before show(), so the delegate's changes are
            // there when the cell first appears.
            if (m_delegate)
                m_delegate->willDisplayCell(this, cell, indexPath);
            cell->show();
        }

        for (const QList<TableViewCell *> &pool : std::as_const(m_pool)) {
            for (TableViewCell *cell : pool) {
                // isHidden() tells of the cell's own flag, whereas isVisible() would also be false
                // whenever the table itself is not shown.
                if (!cell->isHidden())
                    cell->hide();
            }
        }
        layoutHeaders();
    } while (m_layoutAgain);
    m_inLayout = false;
    // Only after m_inLayout is cleared, or reloadData() would just note the request again. The
    // mark is removed first because the reload comes back through this method.
    if (m_reloadAgain) {
        m_reloadAgain = false;
        reloadData();
    }
}

void TableView::layoutHeaders()
{
    const int top = m_offset;
    const int bottom = m_offset + viewport()->height();
    for (int s = 0; s < numberOfSections(); ++s) {
        // This reference stays valid through the delegate call below: m_inLayout is set here, so
        // m_sections is not rebuilt meanwhile.
        const Section &section = m_sections[size_t(s)];
        const bool inView = section.headerHeight > 0 && section.top < bottom && section.top + section.headerHeight > top;
        auto it = m_headers.find(s);
        if (!inView) {
            // A header out of view is hidden and kept, so scrolling back needs no new view from
            // the delegate.
            if (it != m_headers.end() && it->view)
                it->view->hide();
            continue;
        }
        if (it == m_headers.end())
            it = m_headers.insert(s, Header{});
        if (!it->current) {
            // Set before the call, and also when the delegate returns null, so that it is asked
            // once after a reload and not at every scroll step.
            it->current = true;
            QWidget *view = m_delegate ? m_delegate->viewForHeaderInSection(this, s) : nullptr;
            // The delegate may have reloaded meanwhile; the entry is looked up again.
            it = m_headers.find(s);
            if (it == m_headers.end())
                continue;
            if (it->view && it->view != view) {
                it->view->hide();
                it->view->deleteLater();
            }
            it->view = view;
            if (view && view->parentWidget() != viewport())
                view->setParent(viewport());
        }
        if (it->view) {
            it->view->setGeometry(0, section.top - m_offset, viewport()->width(), section.headerHeight);
            it->view->show();
        }
    }
}

// The rectangle is in content coordinates, so layoutRows() takes m_offset off it. An index path
// out of range gives a null rectangle.
QRect TableView::rectForRowAtIndexPath(const IndexPath &indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= numberOfSections())
        return {};
    const Section &section = m_sections[size_t(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= section.rowCount())
        return {};
    const int top = section.top + section.headerHeight + section.rowTops[size_t(indexPath.row)];
    return QRect(0, top, viewport()->width(), section.rowTops[size_t(indexPath.row) + 1] - section.rowTops[size_t(indexPath.row)]);
}

// Gives null for a row without a cell, as when it is out of view; callers must expect that.
TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &indexPath) const
{
    auto it = std::lower_bound(m_visible.begin(), m_visible.end(), indexPath,
                               [](const VisibleCell &v, const IndexPath &ip) { return v.indexPath < ip; });
    return it != m_visible.end() && it->indexPath == indexPath ? it->cell : nullptr;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    for (const VisibleCell &visible : m_visible) {
        if (visible.cell == cell)
            return visible.indexPath;
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPoint &point) const
{
    // The point comes in the table's coordinates, and the viewport need not start at the table's
    // corner.
    const QPoint inViewport = point - viewport()->geometry().topLeft();
    if (inViewport.x() < 0 || inViewport.x() >= viewport()->width())
        return std::nullopt;
    return rowAtContentY(inViewport.y() + m_offset);
}

QList<TableViewCell *> TableView::visibleCells() const
{
    QList<TableViewCell *> cells;
    cells.reserve(qsizetype(m_visible.size()));
    for (const VisibleCell &visible : m_visible)
        cells.append(visible.cell);
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> rows;
    rows.reserve(qsizetype(m_visible.size()));
    for (const VisibleCell &visible : m_visible)
        rows.append(visible.indexPath);
    return rows;
}

QWidget *TableView::headerViewForSection(int section) const
{
    auto it = m_headers.find(section);
    return it != m_headers.end() ? it->view.data() : nullptr;
}

void TableView::deselectRowAtIndexPath(const IndexPath &indexPath, bool animated)
{
    // Clearing this is enough for a row out of view: layoutRows() reads it when the row gets a
    // cell again.
    if (m_selected == indexPath)
        m_selected.reset();
    if (TableViewCell *cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

void TableView::setOffset(int offset)
{
    offset = std::clamp(offset, minimumContentOffset(), maximumContentOffset());
    // Pulling on at either end stops here, without a layout or a call to the delegate.
    if (offset == m_offset)
        return;
    m_offset = offset;
    layoutRows();
    updateIndicator();
    if (maximumContentOffset() > minimumContentOffset()) {
        m_indicator->show();
        m_indicator->raise();
        m_indicatorTimer->start();
    }
    // Told last, so that outside a running layout the delegate finds the cells already at the new
    // offset.
    if (m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

void TableView::stopScrollAnimation()
{
    m_scrollAnimation->stop();
}

void TableView::setContentOffset(const QPoint &offset, bool animated)
{
    // Stopped first, as the next step of a running animation would overwrite the new offset.
    stopScrollAnimation();
    const int target = std::clamp(offset.y(), minimumContentOffset(), maximumContentOffset());
    if (!animated || target == m_offset) {
        setOffset(target);
        return;
    }
    m_scrollAnimation->setStartValue(m_offset);
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void TableView::setContentInset(const QMargins &inset)
{
    m_contentInset = inset;
    relayoutInRange();
}

void TableView::setScrollIndicatorInsets(const QMargins &insets)
{
    m_indicatorInsets = insets;
    updateIndicator();
}

void TableView::scrollToRowAtIndexPath(const IndexPath &indexPath, bool animated)
{
    // Before the first load, or after a new data source, the row positions are missing or out of
    // date.
    if (m_needsData)
        reloadData();
    const QRect rect = rectForRowAtIndexPath(indexPath);
    // Only an unknown row is null here; a row of no height still has the viewport's width and can
    // be scrolled to.
    if (rect.isNull())
        return;
    // The row lands below the top inset: at 300 with an inset of 64 the offset asked for is 236.
    // Near the end of the list the limit stops it earlier.
    setContentOffset(QPoint(0, rect.top() - m_contentInset.top()), animated);
}

void TableView::updateIndicator()
{
    const QRect track = viewport()->geometry().adjusted(0, m_indicatorInsets.top(), 0, -m_indicatorInsets.bottom());
    const int range = maximumContentOffset() - minimumContentOffset();
    if (range <= 0 || track.height() <= 0) {
        m_indicator->hide();
        return;
    }
    const int total = range + viewport()->height();
    // With a track and viewport of 600 and a range of 1200 the bar is 600 * 600 / 1800 = 200 long.
    // Half way through the range it stands at 200 of the 400 left free.
    const int length = std::clamp(track.height() * viewport()->height() / total, ScrollIndicator::kMinimumLength,
                                  track.height());
    const int y = track.top() + (track.height() - length) * (m_offset - minimumContentOffset()) / range;
    // right() is the last column inside the track, hence the + 1: for a track of 320 it is 319,
    // and the bar starts at 315 and leaves two columns free.
    m_indicator->setGeometry(track.right() - ScrollIndicator::kMargin - ScrollIndicator::kWidth + 1 - m_indicatorInsets.right(),
                             y, ScrollIndicator::kWidth, length);
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_needsData) {
        reloadData();
        return;
    }
    // The measured heights are kept; a delegate whose row heights depend on the width needs a
    // reloadData() after a resize.
    relayoutInRange();
}

void TableView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (m_needsData)
        reloadData();
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A press catches a list that is still gliding, before its offset is noted as the start of the
    // drag.
    stopScrollAnimation();
    m_drag = Drag::Pending;
    m_pressPosition = event->position().toPoint();
    m_pressOffset = m_offset;
    // A press on a header or below the last row has no row but can still scroll the list.
    m_pressedRow = m_pressPosition.x() >= 0 && m_pressPosition.x() < viewport()->width()
                       ? rowAtContentY(m_pressPosition.y() + m_offset)
                       : std::nullopt;
    m_dragCell = m_pressedRow ? cellForRowAtIndexPath(*m_pressedRow) : nullptr;
    if (m_dragCell)
        m_dragCell->setHighlighted(true, false);
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_drag == Drag::None || m_drag == Drag::Cancelled)
        return;
    event->accept();
    const QPoint delta = event->position().toPoint() - m_pressPosition;
    if (m_drag == Drag::Pending) {
        // The distance is the sum of both directions: with a start distance of 10 a move of 6
        // across and 5 down counts as 11 and begins the drag.
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return;
        if (m_dragCell)
            m_dragCell->setHighlighted(false, false);
        // Decided once for the whole drag. An equal move in both directions scrolls, and so does a
        // sideways one on a cell that refuses it.
        const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
        m_drag = sideways && m_dragCell && m_dragCell->tracksHorizontalDrags() ? Drag::Swiping : Drag::Scrolling;
    }
    if (m_drag == Drag::Scrolling)
        setOffset(m_pressOffset - delta.y());
    else if (m_drag == Drag::Swiping && m_dragCell)
        m_dragCell->horizontalDragMoved(delta.x());
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    // The press is copied and cleared before anything is called, since the cell or the delegate
    // may reload the table or start something new. The guarded pointer turns null if the cell is
    // destroyed.
    const Drag drag = m_drag;
    const std::optional<IndexPath> row = m_pressedRow;
    const QPointer<TableViewCell> cell = m_dragCell;
    m_drag = Drag::None;
    m_pressedRow.reset();
    m_dragCell = nullptr;

    if (drag == Drag::Swiping && cell) {
        cell->horizontalDragEnded(event->position().toPoint().x() - m_pressPosition.x());
        return;
    }
    if (cell && drag == Drag::Pending)
        cell->setHighlighted(false, false);
    // Let go outside the table is no tap; an enclosing pager that takes the drag ends the press so.
    if (drag != Drag::Pending || !row || !viewport()->rect().contains(event->position().toPoint()))
        return;
    // A tap: the row is taken by its place, which a reload during the press keeps.
    if (row->row >= numberOfRowsInSection(row->section))
        return;
    // The old row is looked up before m_selected is replaced. Tapping the selected row again skips
    // this but still tells the delegate.
    if (m_selected && *m_selected != *row) {
        if (TableViewCell *previous = cellForRowAtIndexPath(*m_selected))
            previous->setSelected(false, false);
    }
    m_selected = row;
    if (TableViewCell *selected = cellForRowAtIndexPath(*row))
        selected->setSelected(true, false);
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(this, *row);
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click came as a press already and counts as a tap of its own.
    event->accept();
}

void TableView::wheelEvent(QWheelEvent *event)
{
    // Taken even at either end, so that an enclosing pager does not turn a vertical wheel into paging.
    event->accept();
    stopScrollAnimation();
    // Exact pixel distances are used where the device gives them. Otherwise a notch of 120 with
    // three lines moves 120 * 3 * 20 / 120 = 60; multiplying first keeps small steps, as 15 gives
    // 7.
    const int dy = !event->pixelDelta().isNull()
                       ? event->pixelDelta().y()
                       : event->angleDelta().y() * QApplication::wheelScrollLines() * 20 / 120;
    setOffset(m_offset - dy);
}
