/*
 * Shows a short fixed list of ways to get in touch and acts on the chosen row. The page is its
 * table's data source and delegate: cellForRowAtIndexPath labels the rows, and
 * didSelectRowAtIndexPath opens a web address or presents a mail composer with the page as its
 * delegate. The composer reports back to mailComposeController, which closes it.
 */
#include "CConnectToUsViewController.h"

#include "AppConfig.h"
#include "CTextTableViewCell.h"
#include "ElidedLabel.h"
#include "ImageView.h"
#include "NavigationController.h"
#include "OpenURL.h"
#include "PageHeader.h"
#include "UIDeviceHardware.h"
#include "ui_CConnectToUsViewController.h"

#include <QPushButton>

namespace {

// The order is tied to the cases in didSelectRowAtIndexPath, and the length to the 3 in
// numberOfRowsInSection and in the bounds check of cellForRowAtIndexPath. A new row means changing
// all of them.
const QString kRowTitles[] = {QStringLiteral("Zarnik в ВКонтакте"), QStringLiteral("Наш сайт"),
                              QStringLiteral("Отправить сообщение")};

} // namespace

CConnectToUsViewController::CConnectToUsViewController() = default;

CConnectToUsViewController::~CConnectToUsViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

// Null until buildView has made the layout.
QPushButton *CConnectToUsViewController::backButton() const
{
    return m_ui ? m_ui->backButton : nullptr;
}

void CConnectToUsViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CConnectToUsViewController>();
    m_ui->setupUi(view);
    m_table = m_ui->table;
    // What the layout wires: the table's data source and delegate, the back button.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->setRowHeight(CTextTableViewCell::kHeight);
    // Room above the rows, as above every group of the settings.
    m_table->setContentInset(QMargins(0, 30, 0, 0));
    connect(m_ui->backButton, &QPushButton::clicked, this, [this] { backButtonTapped(m_ui->backButton); });
    dressPageView(view);
    dressPageHeader(m_ui->headerView, m_ui->titleLabel);
    dressHeaderButton(m_ui->backButton, true);
}

int CConnectToUsViewController::numberOfSectionsInTableView(TableView *)
{
    return 1;
}

int CConnectToUsViewController::numberOfRowsInSection(TableView *, int)
{
    return 3;
}

TableViewCell *CConnectToUsViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type; either way a new one is made.
    auto *cell = qobject_cast<CTextTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(CTextTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = CTextTableViewCell::cell();
    // Set for every row, not just the first: a reused cell that once stood at row 0 would
    // otherwise bring its top line along.
    cell->topSeparatorImageView()->setVisible(indexPath.row == 0);
    cell->detailedTextLabel()->hide();
    cell->disclosureIndicatorImageView()->hide();
    // A row outside 0 to 2 gets an empty text instead of a read past the array.
    cell->textLabel()->setText(indexPath.row >= 0 && indexPath.row < 3 ? kRowTitles[indexPath.row] : QString());
    return cell;
}

void CConnectToUsViewController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    switch (indexPath.row) {
    case 0:
        openURL(QUrl(AppConfig::communityURL()));
        break;
    case 1:
        openURL(QUrl(AppConfig::siteURL()));
        break;
    case 2:
        // When mail can't be sent the tap does nothing but deselect the row.
        if (MailComposer::canSendMail()) {
            auto composer = std::make_shared<MailComposer>();
            composer->setMailComposeDelegate(std::dynamic_pointer_cast<CConnectToUsViewController>(shared_from_this()));
            composer->setSubject(QStringLiteral("Zarnik для iPhone (%1) - поддержка").arg(AppConfig::shortVersionString()));
            composer->setToRecipients({AppConfig::supportEmail()});
            // The two-argument arg fills both places in one pass, so a percent sign in the first
            // text isn't taken for a placeholder.
            const QString footer = QStringLiteral("%1 версия ПО: %2")
                                       .arg(UIDeviceHardware().platformString(), UIDeviceHardware::systemVersion());
            // The body is HTML: three line breaks leave room for the user's words above a small
            // grey footer.
            composer->setMessageBody(
                QStringLiteral("<br><br><br><p style='font-size:9px; color:#707070; border-top: 1px solid gray;'>%1</p>").arg(footer),
                true);
            present(composer, true);
        }
        break;
    default:
        break;
    }
    // Reached from every case, so no row stays highlighted after its action.
    tableView->deselectRowAtIndexPath(indexPath, true);
}

// The result and the text are ignored: the composer closes however the mail ended.
void CConnectToUsViewController::mailComposeController(MailComposer *controller, int, const QString &)
{
    controller->dismiss(true);
}

void CConnectToUsViewController::backButtonTapped(QPushButton *)
{
    // Outside a navigation stack there is nothing to go back to, and the tap is ignored.
    if (NavigationController *navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
