#pragma once

#include "IndexPath.h"
#include "MailComposer.h"
#include "TableView.h"
#include "ViewController.h"

#include <memory>

class CRootViewController;
class QPushButton;
class Switch;
namespace Ui {
class CSettingsViewController;
}

// The settings, presented over the root on a stack of their own: the storage the downloaded
// tracks take, the switches for Last.fm's information and scrobbling, rating, telling friends
// and the contact page, then the information page, the tutorial and signing out of VK. Every
// row is built afresh from the settings, the flag, the downloader and the Last.fm client each
// time the list loads.
class CSettingsViewController : public ViewController,
                                public TableViewDataSource,
                                public TableViewDelegate,
                                public MailComposeDelegate
{
    Q_OBJECT
public:
    CSettingsViewController();
    ~CSettingsViewController() override;

    // The root that presented the settings; it shows the tutorial once they have gone.
    std::shared_ptr<CRootViewController> rootRevealController() const { return m_rootRevealController; }
    void setRootRevealController(std::shared_ptr<CRootViewController> controller) { m_rootRevealController = std::move(controller); }
    TableView *table() const { return m_table; }
    void setTable(TableView *table) { m_table = table; }
    QPushButton *doneButton() const;

    void doneButtonTapped(QPushButton *sender);
    void isNotToLoadInfoValueChanged(Switch *sender);
    void lastFMScrobblingValueChanged(Switch *sender);

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    QWidget *viewForHeaderInSection(TableView *tableView, int section) override;
    int heightForHeaderInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    void mailComposeController(MailComposer *controller, int result, const QString &error) override;

    static constexpr int kHeaderHeight = 30;
    // Not a measurement of the disk: the figure the storage row shows as the capacity.
    static constexpr int kCapacityMB = 8000;
    static inline const QColor kLastFMRed = QColor(196, 30, 35);

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void tellFriends();

    std::unique_ptr<Ui::CSettingsViewController> m_ui;
    std::shared_ptr<CRootViewController> m_rootRevealController;
    TableView *m_table = nullptr;
};
