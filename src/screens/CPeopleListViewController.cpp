#include "CPeopleListViewController.h"

#include "CPersonTableViewCell.h"
#include "CTracksListViewController.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ZRService.h"
#include "ZRUser.h"
#include "ui_CPeopleListViewController.h"

#include <QPointer>

CPeopleListViewController::CPeopleListViewController() = default;

CPeopleListViewController::~CPeopleListViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void CPeopleListViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CPeopleListViewController>();
    m_ui->setupUi(view);
    m_table = m_ui->table;
    // What the layout wires: the table's data source and delegate.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->setRowHeight(CPersonTableViewCell::kHeight);
}

void CPeopleListViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    NotificationCenter::defaultCenter().addObserver(NTF_FRIENDS_LIST_UPDATE_DID_FINISH, this,
                                                    [this](const Notification &) { friendsListUpdateDidFinish(); });
    friendsListUpdateDidFinish();
}

void CPeopleListViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    m_table->reloadData();
}

void CPeopleListViewController::friendsListUpdateDidFinish()
{
    QList<std::shared_ptr<ZRUser>> people;
    if (ManagedObjectContext *context = ManagedObjectContext::defaultContext()) {
        people = context->findAll<ZRUser>(ZRUserAttributes::isMe, true);
        people += context->findAll<ZRUser>(ZRUserAttributes::isMe, false, ZRUserAttributes::secondName, true);
    }
    // Records a reload deleted stay readable where they are still held (a pushed list, the
    // person loading); the rows take the library's new ones.
    m_friendsArray = people;
    m_table->reloadData();
}

int CPeopleListViewController::numberOfSectionsInTableView(TableView *)
{
    return 1;
}

int CPeopleListViewController::numberOfRowsInSection(TableView *, int)
{
    return int(m_friendsArray.size());
}

int CPeopleListViewController::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return CPersonTableViewCell::kHeight;
}

TableViewCell *CPeopleListViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<CPersonTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(CPersonTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = CPersonTableViewCell::cell();
    const std::shared_ptr<ZRUser> &user = m_friendsArray.at(indexPath.row);
    // The same record, not one with the same id: a reload of the friends makes new ones.
    cell->configWithUser(user, m_currentLoadingUser && user == m_currentLoadingUser);
    return cell;
}

void CPeopleListViewController::didSelectRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_friendsArray.size())
        return;
    const std::shared_ptr<ZRUser> user = m_friendsArray.at(indexPath.row);
    m_currentLoadingUser = user;
    m_table->reloadData(); // shows the spinner and clears the selection

    const QPointer<CPeopleListViewController> self(this);
    // A failed load shows an empty list for the person, like one VK gives no audio for.
    const auto push = [self, user](const QList<CMusicPtr> &musics) {
        if (!self)
            return;
        auto list = std::make_shared<CTracksListViewController>();
        list->setMusicsArray(musics);
        list->setUser(user);
        if (NavigationController *navigation = self->navigationController())
            navigation->pushViewController(list, true);
        self->m_currentLoadingUser.reset();
    };
    // The signed-in user's id is given too, not left to the service.
    ZRService::sharedService().vkLoadMusicForFriendWithUID(user->uid(), push, [push] { push({}); });
}
