/*
 * Runs one table of tracks as its data source, its delegate and the delegate of its swiped cells.
 * Player and downloader notifications reload the table, and each row then reads its state afresh
 * from the shared player and downloader. Progress updates take a shorter way: they go straight to
 * the cells of the rows remembered for the running download. Those remembered rows depend on the
 * current list, so they are found again whenever the list or the downloader state changes. Setting
 * a new list does not redraw the table; a reload must follow.
 */
#include "CTracksListViewController.h"

#include "CTrackBrowseCell.h"
#include "ElidedLabel.h"
#include "Images.h"
#include "MainThread.h"
#include "NavigationController.h"
#include "Notifications.h"
#include "ProgressView.h"
#include "Theme.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"
#include "ZRUser.h"
#include "ui_CTracksListViewController.h"

#include <QPainter>
#include <QPushButton>
#include <QSet>

namespace {

// The back arrow of a list shown on the friends stack.
QIcon backIcon(qreal ratio)
{
    // At a ratio of 2 this is 44 by 44 real pixels for an icon of 22 by 22, so the arrow stays
    // sharp.
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(7, 11), QPointF(14, 18)}));
    return QIcon(pixmap);
}

} // namespace

CTracksListViewController::CTracksListViewController() = default;

CTracksListViewController::~CTracksListViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void CTracksListViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CTracksListViewController>();
    m_ui->setupUi(view);
    // The layout owns these widgets; the members are shortcuts, null until this method has run.
    m_table = m_ui->table;
    m_headerView = m_ui->headerView;

    // What the layout wires: the table's data source and delegate, the back button's action.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->setRowHeight(CTrackBrowseCell::kHeight);
    // Passing this as the context ends the connection when the controller is destroyed.
    QObject::connect(m_ui->backButton, &QPushButton::clicked, this, [this] { backButtonTapped(); });

    m_ui->backButton->setIcon(backIcon(view->devicePixelRatioF()));
    m_ui->backButton->setIconSize(QSize(22, 22));
    m_headerView->setAutoFillBackground(true);
    QPalette header = m_headerView->palette();
    header.setColor(QPalette::Window, Theme::surface());
    header.setColor(QPalette::WindowText, Theme::white());
    m_headerView->setPalette(header);
    m_ui->titleLabel->setFont(Theme::demiBold(16));
    // Hidden until updateHeader knows whether a navigation stack holds the list.
    m_headerView->hide();
}

// The handlers use m_table without a check, so they are registered here, once the view exists, and
// not in the constructor.
void CTracksListViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_PLAYER_STATE_CHANGED, this, [this](const Notification &) { playerStateChangedNotification(); });
    center.addObserver(NTF_MY_MUSICS_UPDATED, this, [this](const Notification &) { myMusicsUpdated(); });
    center.addObserver(NTF_DOWNLOADER_UPDATED, this, [this](const Notification &) { downloaderStateUpdated(); });
    center.addObserver(NTF_DOWNLOADER_PROGRESS_UPDATED, this,
                       [this](const Notification &notification) { downloaderProgressUpdated(notification); });
    m_downloadingIndexPathsArray.clear();
    // A download may have begun before this view was loaded; this finds its rows without waiting
    // for the next notification.
    downloaderStateUpdated();
}

void CTracksListViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    updateHeader();
}

// Only a list on the friends stack has somewhere to go back to; it names whose audio it is.
void CTracksListViewController::updateHeader()
{
    // setUser may come before the view is built; viewWillAppear then fills the header later.
    if (!m_headerView)
        return;
    m_headerView->setVisible(navigationController() != nullptr);
    // Trimming removes the space left when one name is empty: "Ann" and "" give "Ann". Without a
    // user the title is empty.
    m_ui->titleLabel->setText(m_user ? QStringList{m_user->firstName(), m_user->secondName()}.join(u' ').trimmed()
                                     : QString());
}

void CTracksListViewController::setMusicsArray(const QList<CMusicPtr> &musicsArray)
{
    m_musicsArray = musicsArray;
    // The old rows' positions mean nothing in the new list.
    rememberDownloadingRows();
}

void CTracksListViewController::setUser(std::shared_ptr<ZRUser> user)
{
    m_user = std::move(user);
    updateHeader();
}

// Calls view() first because m_table is null until the view has been built, which lets a caller
// use this on a list never yet shown.
void CTracksListViewController::reloadData()
{
    view();
    m_table->reloadData();
    // The top of the content lies at minus the inset: with a top inset of 50 the offset is -50,
    // and 0 would leave the first row under the inset area.
    m_table->setContentOffset(QPoint(0, -m_table->contentInset().top()), false);
}

void CTracksListViewController::backButtonTapped()
{
    if (NavigationController *navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// The reload moves the playing mark, as each cell compares its track with the player's current
// one.
void CTracksListViewController::playerStateChangedNotification()
{
    m_table->reloadData();
}

void CTracksListViewController::myMusicsUpdated()
{
    // Only the list of the user's own audio is loaded again; search results, favourites and
    // friends' lists have no user or another one.
    if (!m_user || !m_user->isMeValue())
        return;
    // The reply may come after this controller is gone. The guarded pointer turns null then, where
    // a captured this would dangle.
    const QPointer<CTracksListViewController> self(this);
    ZRService::sharedService().vkLoadMusicForFriendWithUID(
        std::nullopt,
        [self](const QList<CMusicPtr> &musics) {
            if (!self)
                return;
            // The array goes first, since the reload asks for its rows at once.
            self->setMusicsArray(musics);
            self->m_table->reloadData();
        },
        nullptr);
}

// Rebuilds the list of rows from nothing, leaving it empty when no download runs.
void CTracksListViewController::rememberDownloadingRows()
{
    m_downloadingIndexPathsArray.clear();
    const CMusicPtr downloading = ZRDownloader::sharedDownloader().currentDownloadingMusic();
    if (!downloading)
        return;
    for (int row = 0; row < m_musicsArray.size(); ++row) {
        // Compared by id, not by pointer, so another record of the same track counts too. A track
        // standing at rows 2 and 5 gives both rows.
        if (m_musicsArray[row]->mID() == downloading->mID())
            m_downloadingIndexPathsArray.append(IndexPath::indexPathForRow(row, 0));
    }
}

void CTracksListViewController::downloaderStateUpdated()
{
    // Rows are found before the reload so that progress arriving afterwards reaches the right
    // cells.
    rememberDownloadingRows();
    m_table->reloadData();
}

void CTracksListViewController::downloaderProgressUpdated(const Notification &notification)
{
    // The payload is copied into the lambda, as the notification is only a reference and may be
    // gone when the lambda runs.
    const QVariantMap info = notification.userInfo;
    runOnMain(this, [this, info] { updateDownloadProgressWithInfo(info); });
}

void CTracksListViewController::updateDownloadProgressWithInfo(const QVariantMap &info)
{
    // Only the rows of the track the payload names: the remembered rows may be of another track
    // when the list changed since they were found.
    const CMusicPtr music = info.value(QStringLiteral("music")).value<CMusicPtr>();
    const float progress = info.value(QStringLiteral("progress")).toFloat();
    for (const IndexPath &indexPath : std::as_const(m_downloadingIndexPathsArray)) {
        // A remembered row can also lie past the end of a shorter list: row 7 of a list of 5 is
        // skipped before the array is read.
        if (!music || indexPath.row >= m_musicsArray.size() || m_musicsArray[indexPath.row]->mID() != music->mID())
            continue;
        // A row that has no cell at the moment is passed over; it takes its progress from the
        // downloader when cellForRowAtIndexPath prepares it.
        if (auto *cell = qobject_cast<CTrackBrowseCell *>(m_table->cellForRowAtIndexPath(indexPath)))
            cell->configAsDowloadingWithProgress(progress, false);
    }
}

int CTracksListViewController::numberOfSectionsInTableView(TableView *tableView)
{
    // An empty list hides the whole table and a filled one shows it again. This happens when the
    // table asks for its sections, not when the array is set.
    tableView->setHidden(m_musicsArray.isEmpty());
    return 1;
}

int CTracksListViewController::numberOfRowsInSection(TableView *, int)
{
    return int(m_musicsArray.size());
}

int CTracksListViewController::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return CTrackBrowseCell::kHeight;
}

// A reused cell still carries its former row's look, so every branch sets the swipe icon, the
// swipe mode and the download state.
TableViewCell *CTracksListViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<CTrackBrowseCell *>(tableView->dequeueReusableCellWithIdentifier(CTrackBrowseCell::kReuseIdentifier));
    if (!cell)
        cell = CTrackBrowseCell::cell();
    cell->setDelegate(this);

    const CMusicPtr &music = m_musicsArray.at(indexPath.row);
    ZRDownloader &downloader = ZRDownloader::sharedDownloader();
    const ZRMusicDownloadingState state = downloader.getMusicDownloadingStateForMusic(music);
    // Taking a track out of the favourites removes its row from that list, so the row slides away
    // there; in other lists the track stays and the row springs back.
    const SwipeTableViewCell::Mode takeOutMode = m_isFavoritesTable ? SwipeTableViewCell::ModeSlideOut
                                                                    : SwipeTableViewCell::ModeSpringBack;
    // The icon tells what a swipe would do: a star to add a track the downloader does not have, an
    // empty star to take out one that is there, loading or waiting.
    if (state == ZRMusicDownloadingStateNone) {
        cell->setFirstState(imageNamed(QStringLiteral("icon_star.png")), Theme::accent());
        cell->setMode(SwipeTableViewCell::ModeSpringBack);
        cell->configAsNotDownloaded();
    } else {
        cell->setFirstState(imageNamed(QStringLiteral("icon_star_empty.png")), Theme::remove());
        cell->setMode(takeOutMode);
        if (state == ZRMusicDownloadingStateDownloading)
            cell->configAsDowloadingWithProgress(downloader.currentDownloadingProgress(), false);
        else if (state == ZRMusicDownloadingStateDownloaded)
            cell->configAsDowloaded();
        else
            cell->configAsDowloadingWithProgress(0, false);
    }
    cell->setIdleColor(Theme::idle());

    const CMusicPtr playing = ZRPlayer::sharedPlayer().currentPlayingMusic();
    // Set both ways for each row, and compared by id, so the mark also shows when the player holds
    // another record of the same track.
    cell->playingLabel()->setVisible(playing && playing->mID() == music->mID());
    cell->configWithMusic(music);
    return cell;
}

// Starts the list at the tapped row, unless that track already plays from a queue made of this
// list; then playback goes on undisturbed.
void CTracksListViewController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    const CMusicPtr current = player.currentPlayingMusic();
    const CMusicPtr &tapped = m_musicsArray.at(indexPath.row);
    bool playsFromHere = false;
    if (current && tapped->mID() == current->mID()) {
        // The queue came from this list when every one of its records is one of ours.
        QSet<const CMusic *> ours;
        ours.reserve(m_musicsArray.size());
        for (const CMusicPtr &music : std::as_const(m_musicsArray))
            ours.insert(music.get());
        const QList<CMusicPtr> queue = player.currentPlayingMusicsArray();
        // Compared by record, not by id. With a list of A, B, C, a queue of C, A passes in any
        // order, while a queue holding D, or another record of A, does not. An empty queue passes
        // as well.
        playsFromHere = std::all_of(queue.cbegin(), queue.cend(),
                                    [&ours](const CMusicPtr &music) { return ours.contains(music.get()); });
    }
    // The whole list becomes the queue, so the tracks after the tapped one can follow it.
    if (!playsFromHere)
        player.playMusicsArray(m_musicsArray, indexPath.row);
    // Done in both cases, so the row does not stay in its selected colours.
    tableView->deselectRowAtIndexPath(indexPath, true);
}

// Adds or removes the track, by its present state, after a swipe that reached the first state;
// other swipes change nothing.
void CTracksListViewController::didEndSwiping(SwipeTableViewCell *swiped, SwipeTableViewCell::State state,
                                              SwipeTableViewCell::Mode)
{
    if (state != SwipeTableViewCell::State1)
        return;
    // The cell is all the swipe reports, so its row is looked up now. The cell may have left the
    // table or the list may have become shorter, and then there is no track to act on.
    const std::optional<IndexPath> indexPath = m_table->indexPathForCell(swiped);
    if (!indexPath || indexPath->row >= m_musicsArray.size())
        return;
    // Holds its own pointer to the track, so a list replaced during the downloader calls cannot
    // take it away.
    const CMusicPtr music = m_musicsArray.at(indexPath->row);
    ZRDownloader &downloader = ZRDownloader::sharedDownloader();
    const ZRMusicDownloadingState downloadingState = downloader.getMusicDownloadingStateForMusic(music);
    // Empties the band at once, so neither a new download nor a removed one shows the old fill.
    if (auto *cell = qobject_cast<CTrackBrowseCell *>(swiped))
        cell->progressView()->setProgress(0, false);
    // The same test chose the icon in cellForRowAtIndexPath, so the two must stay in step. The one
    // call in the other branch covers waiting, running and finished downloads.
    if (downloadingState == ZRMusicDownloadingStateNone)
        downloader.downloadMusic(music);
    else
        downloader.cancelDownloadingOrRemoveMusic(music);
}
