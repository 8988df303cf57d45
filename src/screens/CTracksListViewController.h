#pragma once

#include "CMusic.h"
#include "IndexPath.h"
#include "NotificationCenter.h"
#include "SwipeTableViewCell.h"
#include "TableView.h"
#include "ViewController.h"

#include <QList>
#include <QVariantMap>

#include <memory>

class ZRUser;
namespace Ui {
class CTracksListViewController;
}

// One list of tracks: search results, the favourites, or a user's audio. A tap plays the list
// from the row, a swipe to the right adds the track to the favourites or takes it out again, and
// every row shows whether its track plays, is a favourite, waits or downloads.
class CTracksListViewController : public ViewController,
                                  public TableViewDataSource,
                                  public TableViewDelegate,
                                  public SwipeTableViewCellDelegate
{
    Q_OBJECT
public:
    CTracksListViewController();
    ~CTracksListViewController() override;

    TableView *table() const { return m_table; }
    QWidget *headerView() const { return m_headerView; }

    QList<CMusicPtr> musicsArray() const { return m_musicsArray; }
    // Replaced as a whole; the rows of the running download are found again in the new list.
    void setMusicsArray(const QList<CMusicPtr> &musicsArray);
    std::shared_ptr<ZRUser> user() const { return m_user; }
    void setUser(std::shared_ptr<ZRUser> user);
    bool isFavoritesTable() const { return m_isFavoritesTable; }
    void setIsFavoritesTable(bool isFavoritesTable) { m_isFavoritesTable = isFavoritesTable; }
    QList<IndexPath> downloadingIndexPathsArray() const { return m_downloadingIndexPathsArray; }
    void setDownloadingIndexPathsArray(const QList<IndexPath> &indexPaths) { m_downloadingIndexPathsArray = indexPaths; }

    // Reloads and shows the list from its top.
    void reloadData();
    // Pops the list off the stack that holds it; a list in none stays.
    void backButtonTapped();

    void playerStateChangedNotification();
    void myMusicsUpdated();
    void downloaderStateUpdated();
    void downloaderProgressUpdated(const Notification &notification);
    void updateDownloadProgressWithInfo(const QVariantMap &info);

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didEndSwiping(SwipeTableViewCell *cell, SwipeTableViewCell::State state,
                       SwipeTableViewCell::Mode mode) override;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    // The rows whose track is the one downloading now.
    void rememberDownloadingRows();
    void updateHeader();

    std::unique_ptr<Ui::CTracksListViewController> m_ui;
    TableView *m_table = nullptr;
    QWidget *m_headerView = nullptr;
    QList<CMusicPtr> m_musicsArray;
    std::shared_ptr<ZRUser> m_user;
    bool m_isFavoritesTable = false;
    QList<IndexPath> m_downloadingIndexPathsArray;
};
