/*
 * Runs the search overlay: the typed text filters the history, the sort buttons store the search
 * mode, and Return or a tap on a row starts the VK search and closes the overlay. The table's rows
 * are kept nowhere here: the count, the cells and the selection each ask filteredHistory again, so
 * a change of text or history has to be followed by reloadData. The code's own table changes go
 * through changeTable, which lets scrollViewDidScroll tell them from the user's scrolling.
 * m_openings numbers the openings, so that a late fade-out cannot remove an overlay opened again.
 */
#include "CSearchViewController.h"

#include "ActionSheet.h"
#include "Button.h"
#include "ImageView.h"
#include "Images.h"
#include "TableViewCell.h"
#include "TextField.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "ZRSearchHistoryManager.h"
#include "ZRService.h"
#include "ZRSettings.h"
#include "ui_CSearchViewController.h"

#include <QLabel>
#include <QPointer>

namespace {

// Changes a copy of the widget's palette, so the other colour roles keep their values.
void fill(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// Selected and highlighted together count as a separate state; without its own colour a selected
// button could change colour while pressed.
void setTitle(Button *button, const QString &title, const QFont &font, const QColor &normal, const QColor &selected)
{
    button->setFont(font);
    button->setTitle(title);
    button->setTitleColor(normal);
    button->setTitleColor(selected, ControlStateSelected);
    button->setTitleColor(selected, ControlStateSelected | ControlStateHighlighted);
}

} // namespace

CSearchViewController::CSearchViewController() = default;

CSearchViewController::~CSearchViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

Button *CSearchViewController::cancelButton() const
{
    // Null until buildView has run.
    return m_ui ? m_ui->cancelButton : nullptr;
}

void CSearchViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CSearchViewController>();
    m_ui->setupUi(view);
    m_searchTextField = m_ui->searchTextField;
    m_searchTextFieldClearButton = m_ui->searchTextFieldClearButton;
    m_sortByPopularityButton = m_ui->sortByPopularityButton;
    m_sortByDurationButton = m_ui->sortByDurationButton;
    m_sortByDateButton = m_ui->sortByDateButton;
    m_table = m_ui->table;
    m_headerView = m_ui->headerView;
    m_clearTextFieldButton = m_ui->clearTextFieldButton;

    // What the layout wires: the table's data source and delegate, the field's delegate and
    // change action, the buttons' actions.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // QLineEdit sends textEdited only for the user's own edits, not for setText. Code that sets
    // the text has to call searchTextFieldDidChange or reload the table itself.
    QObject::connect(m_searchTextField, &TextField::textEdited, this, [this] { searchTextFieldDidChange(m_searchTextField); });
    QObject::connect(m_searchTextField, &TextField::returnPressed, this, [this] { textFieldShouldReturn(m_searchTextField); });
    QObject::connect(m_searchTextField, &TextField::didBeginEditing, this, [this] { textFieldDidBeginEditing(m_searchTextField); });
    QObject::connect(m_searchTextField, &TextField::didEndEditing, this, [this] { textFieldDidEndEditing(m_searchTextField); });
    m_ui->cancelButton->addTarget(this, &CSearchViewController::cancelButtonTapped);
    m_searchTextFieldClearButton->addTarget(this, &CSearchViewController::clearTextFieldButtonTapped);
    // Mind the names: m_clearTextFieldButton sits in the table's header and clears the history,
    // while m_searchTextFieldClearButton empties the field.
    m_clearTextFieldButton->addTarget(this, &CSearchViewController::clearHistoryButtonTapped);
    m_sortByPopularityButton->addTarget(this, &CSearchViewController::sortByPopularityButtonTapped);
    m_sortByDurationButton->addTarget(this, &CSearchViewController::sortByDurationButtonTapped);
    m_sortByDateButton->addTarget(this, &CSearchViewController::sortByDateButtonTapped);

    // The look: the query and the sort order on a bar over the dark history.
    fill(view, Theme::ground());
    fill(m_ui->searchBarView, Theme::surface());
    fill(m_ui->searchBarSeparatorView, Theme::separator());
    m_searchTextField->setFont(Theme::medium(15));
    m_searchTextField->setFrame(false);
    m_searchTextField->setStyleSheet(QStringLiteral(
        "QLineEdit { background-color: rgb(44, 44, 46); color: white; border: none; border-radius: 10px;"
        " padding-left: 12px; padding-right: 8px; selection-background-color: rgb(245, 160, 47); selection-color: black; }"));
    m_searchTextFieldClearButton->setImage(imageNamed(QStringLiteral("icon_clear"), QSize(16, 16)));
    setTitle(m_ui->cancelButton, QStringLiteral("Отмена"), Theme::medium(15), Theme::accent(), Theme::accent());

    m_ui->sortBarView->setStyleSheet(QStringLiteral("#sortBarView { background-color: rgb(44, 44, 46); border-radius: 8px; }"
                                                    "#sortSelectionView { background-color: rgb(72, 72, 74); border-radius: 6px; }"));
    // Stays hidden until viewWillAppear has read the stored mode and knows which button to mark.
    m_ui->sortSelectionView->hide();
    setTitle(m_sortByPopularityButton, QStringLiteral("Популярность"), Theme::medium(12), QColor(170, 170, 170), Theme::accent());
    setTitle(m_sortByDurationButton, QStringLiteral("Длительность"), Theme::medium(12), QColor(170, 170, 170), Theme::accent());
    setTitle(m_sortByDateButton, QStringLiteral("Дата"), Theme::medium(12), QColor(170, 170, 170), Theme::accent());

    fill(m_headerView, Theme::ground());
    m_ui->headerTitleLabel->setFont(Theme::demiBold(12));
    QPalette caption = m_ui->headerTitleLabel->palette();
    caption.setColor(QPalette::WindowText, Theme::secondary());
    m_ui->headerTitleLabel->setPalette(caption);
    setTitle(m_clearTextFieldButton, QStringLiteral("Очистить"), Theme::medium(13), Theme::accent(), Theme::accent());
    // The table shows it in its place once it asks for its header.
    m_headerView->hide();
}

void CSearchViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // A fade-out still running from the last closing compares this number and leaves the reopened
    // overlay alone.
    ++m_openings;

    m_searchTextField->setPlaceholderColor(QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    auto *rightView = new QWidget;
    rightView->resize(18, m_searchTextField->height());
    m_searchTextField->setRightView(rightView);
    // The last query comes back at each opening, so the list starts filtered by it. setText does
    // not trigger the field's change action, hence the reload at the end of this method.
    m_searchTextField->setText(ZRService::sharedService().lastSearchString());
    m_searchTextField->setFocus(Qt::OtherFocusReason);
    // With a top inset of 10 the topmost offset is -10, not 0. The field has just been given the
    // focus, and outside changeTable this scroll would take it away again.
    changeTable([this] { m_table->setContentOffset(QPoint(0, -m_table->contentInset().top()), false); });

    // Any mode other than popularity or date marks the duration button.
    const ZRSearchMode mode = ZRSettings::sharedSettings().searchMode();
    if (mode == ZRSearchModePopularity)
        m_sortByPopularityButton->setSelected(true);
    else if (mode == ZRSearchModeDate)
        m_sortByDateButton->setSelected(true);
    else
        m_sortByDurationButton->setSelected(true);
    // Has to follow the selection above, because it looks for the selected button.
    placeSortSelection();

    changeTable([this] { m_table->reloadData(); });
}

template <class Change>
void CSearchViewController::changeTable(Change change)
{
    // Only the outermost call clears the flag. If a change leads to another changeTable call, the
    // inner one finds the flag set and leaves it so, and the rest of the outer change is still
    // covered.
    const bool outer = !m_changingTable;
    m_changingTable = true;
    change();
    if (outer)
        m_changingTable = false;
}

// Asks the history manager afresh at each call, so two calls may differ if the text or the history
// changed in between; callers check their row against the list they got.
QStringList CSearchViewController::filteredHistory() const
{
    return ZRSearchHistoryManager::sharedManager().getSortedHistoryArrayWithString(m_searchTextField->text());
}

void CSearchViewController::cancelButtonTapped(Button *)
{
    QWidget *overlay = view();
    const QPointer<CSearchViewController> self(this);
    // If this opening is number 3 and the search is opened again during the fade, m_openings is 4
    // when the callback runs, and it returns without hiding anything.
    const quint64 opening = m_openings;
    // The disappearance begins with the fade; its end is reported in the callback, once the view
    // has been hidden and detached.
    beginAppearance(false, true);
    UIAnimation::animateOpacity(overlay, 0, UIAnimation::Timing(kFadeOutMs), [self, opening](bool finished) {
        // Opened again meanwhile, the overlay stays where the new opening put it.
        if (!self || !finished || self->m_openings != opening)
            return;
        QWidget *gone = self->view();
        gone->hide();
        // Out of the root's view tree, the overlay covers nothing and is not deleted with the
        // root's view; the next opening gives it a parent again.
        gone->setParent(nullptr);
        self->endAppearance(false, true);
    });
}

void CSearchViewController::selectSortButton(Button *button)
{
    // Sets all three in one pass, so the chosen button ends up as the only one selected.
    for (Button *each : {m_sortByPopularityButton, m_sortByDurationButton, m_sortByDateButton})
        each->setSelected(each == button);
    placeSortSelection();
}

void CSearchViewController::placeSortSelection()
{
    QWidget *pill = m_ui->sortSelectionView;
    for (Button *button : {m_sortByPopularityButton, m_sortByDurationButton, m_sortByDateButton}) {
        if (button->isSelected()) {
            // The pill is inset by 3 on each side: a button of 100 by 30 at (0, 0) gets a pill of
            // 94 by 24 at (3, 3). Geometry is relative to the parent, so the pill and the buttons
            // have to share one.
            pill->setGeometry(button->geometry().adjusted(3, 3, -3, -3));
            pill->show();
            return;
        }
    }
    pill->hide();
}

void CSearchViewController::sortByPopularityButtonTapped(Button *)
{
    selectSortButton(m_sortByPopularityButton);
    // Only stores the mode: no search is started and the history list is not reloaded. The same
    // holds for the other two sort buttons.
    ZRSettings::sharedSettings().setSearchMode(ZRSearchModePopularity);
}

void CSearchViewController::sortByDurationButtonTapped(Button *)
{
    selectSortButton(m_sortByDurationButton);
    ZRSettings::sharedSettings().setSearchMode(ZRSearchModeDuration);
}

void CSearchViewController::sortByDateButtonTapped(Button *)
{
    selectSortButton(m_sortByDateButton);
    ZRSettings::sharedSettings().setSearchMode(ZRSearchModeDate);
}

void CSearchViewController::clearTextFieldButtonTapped(Button *)
{
    m_searchTextField->setText(QStringLiteral(""));
    searchTextFieldDidChange(m_searchTextField);
}

void CSearchViewController::searchTextFieldDidChange(TextField *)
{
    changeTable([this] { m_table->reloadData(); });
}

void CSearchViewController::clearHistoryButtonTapped(Button *)
{
    // Ends the editing before the sheet comes up.
    m_searchTextField->clearFocus();
    auto *sheet = new ActionSheet;
    const QPointer<CSearchViewController> self(this);
    sheet->setDestructiveButton(QStringLiteral("Очистить историю"), [self] {
        // The history is cleared even if this screen has gone by then; only the reload needs it.
        ZRSearchHistoryManager::sharedManager().clearHistory();
        if (self)
            self->changeTable([&self] { self->m_table->reloadData(); });
    });
    sheet->setCancelButton(QStringLiteral("Отмена"));
    sheet->showInView(view());
}

void CSearchViewController::quickEditButtonTapped(Button *sender)
{
    if (sender) {
        // Cells are reused and the arrow carries no row number, so the row is found from where the
        // arrow lies in the table. The arrow starts at the top of its cell, so its corner falls
        // within its own row.
        const std::optional<IndexPath> indexPath = m_table->indexPathForRowAtPoint(sender->mapTo(m_table, QPoint(0, 0)));
        const QStringList rows = filteredHistory();
        if (indexPath && indexPath->row < rows.size())
            m_searchTextField->setText(rows.at(indexPath->row));
    }
    // Refilters by the text just taken over. Unlike a tap on the row, the arrow starts no search,
    // so the user can go on editing the query.
    searchTextFieldDidChange(m_searchTextField);
}

void CSearchViewController::textFieldDidBeginEditing(TextField *)
{
    m_searchTextFieldClearButton->show();
}

void CSearchViewController::textFieldDidEndEditing(TextField *)
{
    m_searchTextFieldClearButton->hide();
}

bool CSearchViewController::textFieldShouldReturn(TextField *textField)
{
    // Starts the search and closes the overlay without waiting for an answer. The results are
    // brought up by the root screen's searchDidFinish when its notification arrives.
    const QString query = textField->text();
    textField->clearFocus();
    ZRService::sharedService().vkSearchString(query, nullptr, nullptr);
    cancelButtonTapped(nullptr);
    return true;
}

int CSearchViewController::numberOfSectionsInTableView(TableView *)
{
    return 1;
}

int CSearchViewController::numberOfRowsInSection(TableView *, int)
{
    return int(filteredHistory().size());
}

TableViewCell *CSearchViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // What is set inside the branch is the same for all rows and survives reuse; whatever depends
    // on the row has to be set below it, for new and reused cells alike.
    TableViewCell *cell = tableView->dequeueReusableCellWithIdentifier(kCellReuseIdentifier);
    if (!cell) {
        cell = new TableViewCell(kCellReuseIdentifier);
        QWidget *content = cell->contentView();
        cell->setBackgroundColor(Qt::transparent);
        cell->textLabel()->setFont(Theme::medium(14));
        cell->setTextColor(Theme::white());
        cell->setHighlightedTextColor(Theme::accent());

        auto *line = new ImageView(content);
        line->setContentMode(ImageView::ContentMode::ScaleToFill);
        line->setImage(imageNamed(QStringLiteral("pat_bottom_18_18_18.png")).toImage());
        line->setGeometry(0, content->height() - 1, content->width(), 1);

        auto *arrow = new Button(content);
        arrow->setObjectName(QStringLiteral("quickEditButton"));
        // Leaves 6 free at the right: in a content view 320 wide the arrow runs from 270 to 314.
        arrow->setGeometry(content->width() - 50, 0, 44, 44);
        arrow->setImage(imageNamed(QStringLiteral("icon_arrow_left_top.png")));
        arrow->addTarget(this, &CSearchViewController::quickEditButtonTapped);

        // A selected row shows only its orange text.
        cell->setSelectedBackgroundColor(Qt::transparent);
    }
    const QStringList rows = filteredHistory();
    // A row past the end of the fresh list gives an empty cell, since at() must not be called out
    // of range.
    const QString entry = indexPath.row < rows.size() ? rows.at(indexPath.row) : QString();
    // A long entry ends in an ellipsis short of the arrow instead of running under it.
    QLabel *label = cell->textLabel();
    // 50 for the arrow's strip and 8 as a gap: with a content width of 320 and the label at x 15,
    // the text may take 247.
    const int width = cell->contentView()->width() - 50 - 8 - label->x();
    label->setText(label->fontMetrics().elidedText(entry, Qt::ElideRight, width));
    return cell;
}

QWidget *CSearchViewController::viewForHeaderInSection(TableView *, int)
{
    // Depends on the whole history, not on the filtered rows: the button stays when the typed text
    // merely matches nothing.
    m_clearTextFieldButton->setHidden(ZRSearchHistoryManager::sharedManager().isHistoryEmpty());
    return m_headerView;
}

int CSearchViewController::heightForHeaderInSection(TableView *, int)
{
    return m_headerView->height();
}

void CSearchViewController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // The entry is taken from the history and not from the cell, whose label may hold a shortened
    // text. If the row no longer exists, the search runs with what the field already holds.
    const QStringList rows = filteredHistory();
    if (indexPath.row < rows.size())
        m_searchTextField->setText(rows.at(indexPath.row));
    textFieldShouldReturn(m_searchTextField);
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void CSearchViewController::scrollViewDidScroll(TableView *)
{
    // Scrolling by the user ends the editing. Without the flag, a reload while typing could move
    // the table and take the focus from the field in the middle of a word.
    if (!m_changingTable && m_searchTextField->isEditing())
        m_searchTextField->clearFocus();
}
