#pragma once

#include "IndexPath.h"
#include "MailComposer.h"
#include "TableView.h"
#include "ViewController.h"

#include <memory>

class QPushButton;
namespace Ui {
class CConnectToUsViewController;
}

// Three ways to reach the makers, pushed from the settings: the community page on VK and the
// web site open in the browser, and a support mail whose footer names the device and the system.
class CConnectToUsViewController : public ViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate,
                                   public MailComposeDelegate
{
    Q_OBJECT
public:
    CConnectToUsViewController();
    ~CConnectToUsViewController() override;

    TableView *table() const { return m_table; }
    QPushButton *backButton() const;

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    void mailComposeController(MailComposer *controller, int result, const QString &error) override;

    void backButtonTapped(QPushButton *sender);

protected:
    void buildView(QWidget *view) override;

private:
    std::unique_ptr<Ui::CConnectToUsViewController> m_ui;
    TableView *m_table = nullptr;
};
