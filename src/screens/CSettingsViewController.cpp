/*
 * Fills a table of five fixed sections from live state and turns taps into pushed pages, sheets,
 * mail or a dismissal. The view is built once with this object as data source and delegate, and
 * each appearance reloads the table, which asks again for counts, heights and cells. Switch
 * handlers write to the same settings and Last.fm client that the cells read, so no copy of a
 * value is kept here. Section and row numbers are the only link between the count, cell and
 * selection methods, so a row has to be changed in all of them together.
 */
#include "CSettingsViewController.h"

#include "ActionSheet.h"
#include "AppConfig.h"
#include "CConnectToUsViewController.h"
#include "CInformationViewController.h"
#include "CLastFMLoginViewController.h"
#include "CRootViewController.h"
#include "CSwitchTableViewCell.h"
#include "CTextTableViewCell.h"
#include "ElidedLabel.h"
#include "ImageView.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "PageHeader.h"
#include "RatingPrompt.h"
#include "Switch.h"
#include "Theme.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"
#include "ZRSettings.h"
#include "ui_CSettingsViewController.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// The values are the on-screen order, and SectionCount, being last, equals the number of sections.
// A section without rows keeps its number, so the later ones never shift.
enum Section { StorageSection, InfoSection, ScrobblingSection, AppSection, MoreSection, SectionCount };

// Only the look of a row; what a tap does is decided by row number in didSelectRowAtIndexPath.
struct TextRow {
    QString title;
    bool unselectable;
    bool arrow;
};

// The text rows of the last two sections.
const TextRow kAppRows[] = {{QStringLiteral("Оценить приложение"), true, false},
                            {QStringLiteral("Рассказать друзьям"), false, false},
                            {QStringLiteral("Связаться с нами"), false, true}};
// The position in the array is the row number the selection code tests: entry 2 is the sign-out
// row. Reordering or adding entries also affects the count of 3 and the clamp to 2 further down.
const TextRow kMoreRows[] = {{QStringLiteral("Информация"), false, true},
                             {QStringLiteral("Просмотреть руководство"), false, false},
                             {QStringLiteral("Выйти"), false, false}};

// Asked for both the row count and the header height of the storage section, so that the two
// agree.
bool isRemoteConfigured()
{
    return ZRService::sharedService().isRemoteConfigured();
}

// The client forgets the session and the name, and so does the disk: no scrobble goes out after.
void signOutOfLastFM()
{
    // The session is kept in the keychain and only the name in the defaults, so each store has to
    // be cleared separately.
    LastFMClient::sharedClient().logout();
    Keychain::standard().removeValue(UD_LAST_FM_SESSION);
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObjectForKey(UD_LAST_FM_USER_NAME);
    defaults.synchronize();
}

} // namespace

CSettingsViewController::CSettingsViewController() = default;

// Defined here, where the Ui class is complete: the unique_ptr to it cannot be destroyed where it
// is only forward declared. The table is null if the view was never built.
CSettingsViewController::~CSettingsViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

QPushButton *CSettingsViewController::doneButton() const
{
    // Null until buildView has run.
    return m_ui ? m_ui->doneButton : nullptr;
}

void CSettingsViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CSettingsViewController>();
    m_ui->setupUi(view);
    m_table = m_ui->table;
    // What the layout wires: the table's data source and delegate, the done button.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // One height serves every row, the switch rows included.
    m_table->setRowHeight(CTextTableViewCell::kHeight);
    // The last group does not end on the window's edge.
    m_table->setContentInset(QMargins(0, 0, 0, kHeaderHeight));
    // With this as the context object, Qt drops the connection when the controller is destroyed,
    // so the captured pointer is not used after that.
    connect(m_ui->doneButton, &QPushButton::clicked, this, [this] { doneButtonTapped(m_ui->doneButton); });
    dressPageView(view);
    dressPageHeader(m_ui->headerView, m_ui->titleLabel);
    dressHeaderButton(m_ui->doneButton, false);
}

void CSettingsViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Scroll insets are never adjusted automatically here, so there is nothing to turn off.
}

void CSettingsViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The switches show the settings as they are now, also once the Last.fm sign-in has closed.
    m_table->reloadData();
}

void CSettingsViewController::doneButtonTapped(QPushButton *)
{
    dismiss(true);
}

int CSettingsViewController::numberOfSectionsInTableView(TableView *)
{
    return SectionCount;
}

int CSettingsViewController::numberOfRowsInSection(TableView *, int section)
{
    switch (section) {
    case StorageSection:
        // The row is hidden by a count of zero, not by removing the section, which would renumber
        // the rest.
        return isRemoteConfigured() ? 1 : 0;
    case InfoSection:
    case ScrobblingSection:
        return 1;
    case AppSection:
    case MoreSection:
        // Has to match the length of kAppRows and kMoreRows.
        return 3;
    default:
        return 0;
    }
}

// The header is an empty widget that serves as the gap between groups; it is created without a
// parent and handed to the table.
QWidget *CSettingsViewController::viewForHeaderInSection(TableView *tableView, int)
{
    auto *header = new QWidget;
    header->resize(tableView->viewport()->width(), kHeaderHeight);
    return header;
}

int CSettingsViewController::heightForHeaderInSection(TableView *, int section)
{
    // No gap where the storage row would stand.
    if (section == StorageSection && !isRemoteConfigured())
        return 0;
    // Without a configured remote the five heights are 0, 30, 30, 30, 30; with one, all are 30.
    return kHeaderHeight;
}

TableViewCell *CSettingsViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    if (indexPath.section == InfoSection || indexPath.section == ScrobblingSection) {
        // The cast gives null both for an empty reuse queue and for a cell of another type, and
        // either way a new cell is made.
        auto *cell = qobject_cast<CSwitchTableViewCell *>(
            tableView->dequeueReusableCellWithIdentifier(CSwitchTableViewCell::kReuseIdentifier));
        if (!cell)
            cell = CSwitchTableViewCell::cell();
        cell->topSeparatorImageView()->setVisible(indexPath.row == 0);
        Switch *control = cell->cellSwitch();
        // A reused cell may carry the other row's action.
        disconnect(control, &Switch::valueChanged, this, nullptr);
        if (indexPath.section == InfoSection) {
            cell->textLabel()->setText(QStringLiteral("Загружать информацию"));
            control->setOnColor(Theme::accent());
            // The stored flag is the negative of what the switch shows: a flag of true gives a
            // switch that is off.
            control->setOn(!ZRSettings::sharedSettings().isNotToLoadInfo());
            control->addTarget(this, &CSettingsViewController::isNotToLoadInfoValueChanged);
        } else {
            cell->textLabel()->setText(QStringLiteral("Скробблинг в Last.fm"));
            control->setOnColor(kLastFMRed);
            control->addTarget(this, &CSettingsViewController::lastFMScrobblingValueChanged);
            // The switch follows the session, not the last tap, so a sign-in that ended without a
            // session shows as off after the next reload.
            control->setOn(LastFMClient::sharedClient().session().has_value());
        }
        return cell;
    }

    auto *cell = qobject_cast<CTextTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(CTextTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = CTextTableViewCell::cell();
    cell->topSeparatorImageView()->setVisible(indexPath.row == 0);
    // A reused cell comes back to a plain row first: only the storage and rate rows differ.
    cell->setSelectionStyle(TableViewCell::SelectionStyleDefault);
    cell->setTitleColor(Theme::white());
    cell->detailedTextLabel()->hide();
    if (indexPath.section == StorageSection) {
        // Capped so that the used figure never exceeds the capacity: 9120.5 shows as 8000MB /
        // 8000MB. The cast to int below drops the fraction, so 512.9 shows as 512MB.
        const float used = std::min(ZRDownloader::sharedDownloader().getTotalSizeOfMusicsInMB(), float(kCapacityMB));
        cell->textLabel()->setText(QStringLiteral("Занято"));
        cell->detailedTextLabel()->setText(QStringLiteral("%1MB / %2MB").arg(int(used)).arg(kCapacityMB));
        cell->detailedTextLabel()->show();
        cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
        cell->setUnselectable(true);
        cell->disclosureIndicatorImageView()->hide();
        return cell;
    }
    const bool appSection = indexPath.section == AppSection;
    // The clamp keeps the index inside the three entries: a row of 5 would read entry 2.
    const TextRow &row = appSection ? kAppRows[std::clamp(indexPath.row, 0, 2)] : kMoreRows[std::clamp(indexPath.row, 0, 2)];
    cell->textLabel()->setText(row.title);
    // Set for every text row, not only where true, because a reused storage cell arrives
    // unselectable and with its arrow hidden.
    cell->setUnselectable(row.unselectable);
    cell->disclosureIndicatorImageView()->setVisible(row.arrow);
    if (appSection && indexPath.row == 0)
        cell->setTitleColor(Theme::accent());
    return cell;
}

// Storage and switch rows match no branch and are merely deselected.
void CSettingsViewController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    if (indexPath.section == AppSection && indexPath.row == 0) {
        RatingPrompt::sharedPrompt().openRatingPage();
    } else if (indexPath.section == AppSection && indexPath.row == 1) {
        tellFriends();
    } else if (indexPath.section == AppSection && indexPath.row == 2) {
        if (NavigationController *navigation = navigationController())
            navigation->pushViewController(std::make_shared<CConnectToUsViewController>(), true);
    } else if (indexPath.section == MoreSection && indexPath.row == 0) {
        if (NavigationController *navigation = navigationController())
            navigation->pushViewController(std::make_shared<CInformationViewController>(), true);
    } else if (indexPath.section == MoreSection && indexPath.row == 1) {
        // The callback holds its own reference to the root and does not touch this controller,
        // which may be gone once the dismissal ends.
        const std::shared_ptr<CRootViewController> root = m_rootRevealController;
        dismiss(true, [root] {
            if (root)
                root->presentTutorialViewController();
        });
    } else if (indexPath.section == MoreSection && indexPath.row == 2) {
        // The sheet's action runs later, when the controller may no longer exist; QPointer turns
        // null in that case.
        const QPointer<CSettingsViewController> self(this);
        auto *sheet = new ActionSheet;
        sheet->setDestructiveButton(QStringLiteral("Выйти из ВКонтакте"), [self] {
            if (!self)
                return;
            // Once the settings have left the screen, in this order.
            self->dismiss(true, [] {
                // Observers of the notification run after the logout and the pause have been
                // called. The callback captures nothing, so it does not depend on the controller
                // still being alive.
                ZRService::sharedService().vkLogout();
                ZRPlayer::sharedPlayer().pause();
                NotificationCenter::defaultCenter().post(NTF_USER_LOGGED_OUT);
            });
        });
        sheet->setCancelButton(QStringLiteral("Отмена"));
        sheet->showInView(view());
    }
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void CSettingsViewController::tellFriends()
{
    // Where mail cannot be sent, the tap has no effect.
    if (!MailComposer::canSendMail())
        return;
    auto composer = std::make_shared<MailComposer>();
    // shared_from_this requires that a shared_ptr already owns this controller; the cast brings
    // the result back to this class.
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<CSettingsViewController>(shared_from_this()));
    composer->setSubject(QStringLiteral("Zarnik – удобный музыкальный проигрыватель для iPhone"));
    composer->setMessageBody(QStringLiteral("Скачай Zarnik - удобное приложение для проигрывания музыки из ВКонтакте "
                                            "<br><a href=\"%1\">Доступно в AppStore</a>")
                                 .arg(AppConfig::storeLink()),
                             true);
    present(composer, true);
}

void CSettingsViewController::mailComposeController(MailComposer *controller, int, const QString &)
{
    // Closes the composer whatever the outcome, since the result and the error are not looked at.
    controller->dismiss(true);
}

void CSettingsViewController::isNotToLoadInfoValueChanged(Switch *sender)
{
    // Inverted as in the cell: switching on stores false.
    ZRSettings::sharedSettings().setIsNotToLoadInfo(!sender->isOn());
}

// Turning the switch on opens the sign-in, while turning it off only asks first: the session stays
// until the sheet's destructive button is pressed, and cancelling moves the switch back to on.
void CSettingsViewController::lastFMScrobblingValueChanged(Switch *sender)
{
    if (sender->isOn()) {
        // The sign-in stores the session itself; the list shows it once the form has closed.
        present(std::make_shared<CLastFMLoginViewController>(), true);
        return;
    }
    // The switch belongs to a table cell that may be destroyed while the sheet is open, so it is
    // held weakly.
    const QPointer<Switch> control(sender);
    auto *sheet = new ActionSheet;
    sheet->setDestructiveButton(QStringLiteral("Отключить скробблинг"), [] { signOutOfLastFM(); });
    sheet->setCancelButton(QStringLiteral("Отмена"), [control] {
        if (control)
            control->setOn(true, true);
    });
    sheet->showInView(view());
}
