#pragma once

#include "IndexPath.h"
#include "TableView.h"
#include "ViewController.h"

#include <QList>

#include <memory>

class ZRUser;
namespace Ui {
class CPeopleListViewController;
}

// The root of the friends stack: the signed-in user, then the friends by surname, as the library
// holds them after the last successful friends load. A tap loads that person's audio and pushes a
// track list with it; the row shows a spinner meanwhile.
class CPeopleListViewController : public ViewController, public TableViewDataSource, public TableViewDelegate
{
    Q_OBJECT
public:
    CPeopleListViewController();
    ~CPeopleListViewController() override;

    TableView *table() const { return m_table; }

    QList<std::shared_ptr<ZRUser>> friendsArray() const { return m_friendsArray; }
    void setFriendsArray(const QList<std::shared_ptr<ZRUser>> &friendsArray) { m_friendsArray = friendsArray; }
    std::shared_ptr<ZRUser> currentLoadingUser() const { return m_currentLoadingUser; }
    void setCurrentLoadingUser(std::shared_ptr<ZRUser> user) { m_currentLoadingUser = std::move(user); }

    // Rebuilds the rows from the library and reloads the table.
    void friendsListUpdateDidFinish();

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::unique_ptr<Ui::CPeopleListViewController> m_ui;
    TableView *m_table = nullptr;
    QList<std::shared_ptr<ZRUser>> m_friendsArray;
    std::shared_ptr<ZRUser> m_currentLoadingUser;
};
