#pragma once

#include "Finger.h"
#include "TableView.h"

#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<IndexPath>)

// For QCOMPARE's messages; found by argument lookup.
inline char *toString(const IndexPath &indexPath)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(indexPath.section).arg(indexPath.row).toUtf8().constData());
}

inline char *toString(const std::optional<IndexPath> &indexPath)
{
    return indexPath ? toString(*indexPath) : qstrdup("none");
}

namespace tabletest {

// A window of the application's width holding one table 440 points high: ten 44-point rows.
struct TableWindow {
    TableWindow()
    {
        window.resize(320, 568);
        table = new TableView(&window);
        table->setGeometry(0, 64, 320, 440);
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Points in the table's own coordinates, sent through the window as a real mouse would be.
    void press(QPoint point) { finger.press(table, point); }
    void move(QPoint point) { finger.move(table, point); }
    void release(QPoint point) { finger.release(table, point); }
    // A press, a move in even steps, and the release where the move ended.
    void drag(QPoint from, QPoint to, int steps = 6) { finger.drag(table, from, to, steps); }
    void moveInSteps(QPoint from, QPoint to, int steps = 6) { finger.moveInSteps(table, from, to, steps); }
    void click(QPoint point) { finger.tap(table, point); }

    // The middle of a row, in the table's coordinates, as the table shows it now.
    QPoint centreOf(const IndexPath &indexPath, int x = 160) const
    {
        const QRect rect = table->rectForRowAtIndexPath(indexPath);
        return QPoint(x, rect.center().y() - table->contentOffset().y() + table->viewport()->y());
    }

    QWidget window;
    TableView *table;
    test::Finger finger{&window};
};

// A cell that shows which row it was configured for and counts the cells alive.
class RowCell : public TableViewCell
{
public:
    explicit RowCell(const QString &identifier)
        : TableViewCell(identifier)
    {
        ++s_alive;
    }
    ~RowCell() override { --s_alive; }
    static inline int s_alive = 0;
};

inline QString rowText(const IndexPath &indexPath)
{
    return QStringLiteral("%1:%2").arg(indexPath.section).arg(indexPath.row);
}

inline QString shownText(TableViewCell *cell)
{
    return cell ? cell->textLabel()->text() : QString();
}

// Sections of rows with configurable heights, headers and cells; records what the table tells.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    QList<int> rowsInSection{10000};
    QList<int> headerHeights;
    std::function<int(const IndexPath &)> rowHeight;                    // the table's default if unset
    std::function<QWidget *(int)> headerView;                            // none if unset
    std::function<TableViewCell *(TableView *, const IndexPath &)> cell; // RowCell if unset
    QString prefix;                                                      // put before each row's text

    int sectionsAsked = 0;
    int cellsMade = 0;
    int cellsAsked = 0;
    int didScroll = 0;
    QList<IndexPath> selected;
    QList<int> headersAsked;
    std::function<void(const IndexPath &)> onSelect;
    std::function<void()> onScroll;

    int numberOfSectionsInTableView(TableView *) override
    {
        ++sectionsAsked;
        return int(rowsInSection.size());
    }
    int numberOfRowsInSection(TableView *, int section) override { return rowsInSection.value(section); }
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override
    {
        ++cellsAsked;
        if (cell)
            return cell(tableView, indexPath);
        auto *rowCell = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("RowCellID"));
        if (!rowCell) {
            rowCell = new RowCell(QStringLiteral("RowCellID"));
            ++cellsMade;
        }
        rowCell->textLabel()->setText(prefix + rowText(indexPath));
        return rowCell;
    }
    int heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override
    {
        return rowHeight ? rowHeight(indexPath) : TableViewDelegate::heightForRowAtIndexPath(tableView, indexPath);
    }
    int heightForHeaderInSection(TableView *, int section) override { return headerHeights.value(section); }
    QWidget *viewForHeaderInSection(TableView *, int section) override
    {
        headersAsked.append(section);
        return headerView ? headerView(section) : nullptr;
    }
    void didSelectRowAtIndexPath(TableView *, const IndexPath &indexPath) override
    {
        selected.append(indexPath);
        if (onSelect)
            onSelect(indexPath);
    }
    void scrollViewDidScroll(TableView *) override
    {
        ++didScroll;
        if (onScroll)
            onScroll();
    }

    void attach(TableView *table)
    {
        table->setDataSource(this);
        table->setDelegate(this);
    }
};

inline QColor pixel(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

// Whether some pixel of the widget, as drawn now, has exactly that colour: the strokes of a text.
inline bool drawsInColour(QWidget *widget, const QColor &color)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color)
                return true;
        }
    }
    return false;
}

} // namespace tabletest
