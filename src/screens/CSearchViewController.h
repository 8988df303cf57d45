#pragma once

#include "IndexPath.h"
#include "TableView.h"
#include "ViewController.h"

#include <memory>

class Button;
class TextField;
namespace Ui {
class CSearchViewController;
}

// The overlay the user types a VK search in: the query, the sort order of searches and the
// search history filtered by what is typed. Return or a history row searches and closes it; the
// results go their way through the search notifications. Laid over the root screen, which keeps
// it for the next opening.
class CSearchViewController : public ViewController, public TableViewDataSource, public TableViewDelegate
{
    Q_OBJECT
public:
    CSearchViewController();
    ~CSearchViewController() override;

    TextField *searchTextField() const { return m_searchTextField; }
    void setSearchTextField(TextField *field) { m_searchTextField = field; }
    Button *searchTextFieldClearButton() const { return m_searchTextFieldClearButton; }
    void setSearchTextFieldClearButton(Button *button) { m_searchTextFieldClearButton = button; }
    Button *sortByPopularityButton() const { return m_sortByPopularityButton; }
    void setSortByPopularityButton(Button *button) { m_sortByPopularityButton = button; }
    Button *sortByDurationButton() const { return m_sortByDurationButton; }
    void setSortByDurationButton(Button *button) { m_sortByDurationButton = button; }
    Button *sortByDateButton() const { return m_sortByDateButton; }
    void setSortByDateButton(Button *button) { m_sortByDateButton = button; }
    TableView *table() const { return m_table; }
    void setTable(TableView *table) { m_table = table; }
    QWidget *headerView() const { return m_headerView; }
    void setHeaderView(QWidget *view) { m_headerView = view; }
    Button *clearTextFieldButton() const { return m_clearTextFieldButton; }
    void setClearTextFieldButton(Button *button) { m_clearTextFieldButton = button; }
    Button *cancelButton() const;

    // Closes the overlay: it fades out and leaves the view tree.
    void cancelButtonTapped(Button *sender);
    void sortByPopularityButtonTapped(Button *sender);
    void sortByDurationButtonTapped(Button *sender);
    void sortByDateButtonTapped(Button *sender);
    void clearTextFieldButtonTapped(Button *sender);
    void searchTextFieldDidChange(TextField *sender);
    void clearHistoryButtonTapped(Button *sender);
    void quickEditButtonTapped(Button *sender);

    void textFieldDidBeginEditing(TextField *textField);
    void textFieldDidEndEditing(TextField *textField);
    bool textFieldShouldReturn(TextField *textField);

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    QWidget *viewForHeaderInSection(TableView *tableView, int section) override;
    int heightForHeaderInSection(TableView *tableView, int section) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void scrollViewDidScroll(TableView *tableView) override;

    static inline const QString kCellReuseIdentifier = QStringLiteral("Cell");
    static constexpr int kFadeOutMs = 200;

protected:
    void buildView(QWidget *view) override;
    void viewWillAppear(bool animated) override;

private:
    QStringList filteredHistory() const;
    void selectSortButton(Button *button);
    // The pill behind the selected sort button.
    void placeSortSelection();
    // Moves or reloads the table for the overlay's own reasons, which are no scrolling by the user.
    template <class Change>
    void changeTable(Change change);

    std::unique_ptr<Ui::CSearchViewController> m_ui;
    TextField *m_searchTextField = nullptr;
    Button *m_searchTextFieldClearButton = nullptr;
    Button *m_sortByPopularityButton = nullptr;
    Button *m_sortByDurationButton = nullptr;
    Button *m_sortByDateButton = nullptr;
    TableView *m_table = nullptr;
    QWidget *m_headerView = nullptr; // the table's once it has asked for it
    Button *m_clearTextFieldButton = nullptr;

    // Counts the openings, so that a fade out that an opening overtook leaves the view in place.
    quint64 m_openings = 0;
    bool m_changingTable = false;
};
