/*
 * Shows the player's queue as a one-section table, under a header with the playing track's cover,
 * title, artist and duration. No copy of the queue is kept: the row count, the cells and the
 * selection each ask the shared player anew, so a change reaches the screen through reloadData,
 * run on player state and downloader notifications. Texts, fades and insets come from
 * playerStateChangedNotification; the cover goes its own way, through viewWillAppear and the three
 * cover notifications. buildView has to come first, because the rest uses the widgets it stores.
 */
#include "CPlaylistViewController.h"

#include "CTrackPlaylistCell.h"
#include "ElidedLabel.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "Notifications.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ui_CPlaylistViewController.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// The done button: a chevron pointing down, the way the queue slides away.
QIcon doneIcon(qreal ratio)
{
    // Sized in device pixels but drawn in logical ones: at a ratio of 2 the pixmap is 44 by 44,
    // while the chevron's points stay on the 22 by 22 grid. The ratio has to be set before the
    // painter opens for that scaling to apply.
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(11, 15), QPointF(18, 8)}));
    return QIcon(pixmap);
}

// A plain child widget paints no background of its own, so auto fill is switched on along with the
// colour. Only the Window role of the palette changes.
void fill(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QImage placeholderCover()
{
    return imageNamed(CPlaylistViewController::kPlaceholderName).toImage();
}

} // namespace

CPlaylistViewController::CPlaylistViewController() = default;

// m_table is checked because the controller may go without its view ever having been built.
CPlaylistViewController::~CPlaylistViewController()
{
    // The table may still reach its data source while the view goes.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void CPlaylistViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CPlaylistViewController>();
    m_ui->setupUi(view);
    m_navBarSeparatorImageView = m_ui->navBarSeparatorImageView;
    m_currentPlayingInfoContainerView = m_ui->currentPlayingInfoContainerView;
    m_coverImageView = m_ui->coverImageView;
    m_titleLabel = m_ui->titleLabel;
    m_artistLabel = m_ui->artistLabel;
    m_durationLabel = m_ui->durationLabel;
    m_table = m_ui->table;

    // What the layout wires: the table's data source and delegate, the done button's action.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->setRowHeight(CTrackPlaylistCell::kHeight);
    QPushButton *done = m_ui->doneButton;
    // With this as the context object, the connection ends when the controller is destroyed.
    connect(done, &QPushButton::clicked, this, [this, done] { doneButtonTapped(done); });

    fill(view, Theme::ground());
    fill(m_ui->navBarView, Theme::surface());
    fill(m_currentPlayingInfoContainerView, Theme::surface());
    // One icon for every queue: each new one would leave its pixmaps in the style's pixmap cache.
    static const QIcon icon = doneIcon(view->devicePixelRatioF());
    done->setIcon(icon);
    done->setIconSize(QSize(22, 22));
    m_navBarSeparatorImageView->setContentMode(ImageView::ContentMode::ScaleToFill);
    m_navBarSeparatorImageView->setImage(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")).toImage());
    m_coverImageView->setCornerRadius(3);
    m_titleLabel->setFont(Theme::demiBold(16));
    m_artistLabel->setFont(Theme::medium(14));
    m_durationLabel->setFont(Theme::medium(13));
    Theme::setTextColor(m_titleLabel, Theme::white());
    Theme::setTextColor(m_artistLabel, Theme::secondary());
    Theme::setTextColor(m_durationLabel, Theme::secondary());
    // From the top of the list under the bar; the header is there as with a current track, which
    // the queue nearly always has, and appearing fades both to the player's state.
    UIAnimation::setOpacity(m_navBarSeparatorImageView, 0);
    // Inset and offset belong together: with a top inset of n, an offset of -n puts the first row
    // right below the bar, while 0 would start it underneath.
    m_table->setContentInset(QMargins(0, kTopInsetWithoutTrack, 0, 0));
    m_table->setContentOffset(QPoint(0, -kTopInsetWithoutTrack));
}

void CPlaylistViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The handlers use the labels, the cover and the table without null checks, so these must be
    // set before a notification arrives.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_PLAYER_STATE_CHANGED, this, [this](const Notification &) { playerStateChangedNotification(); });
    center.addObserver(NTF_MUSIC_COVER_DID_START_FINDING, this,
                       [this](const Notification &notification) { musicCoverDidStartFinding(notification); });
    center.addObserver(NTF_MUSIC_COVER_DID_FIND, this,
                       [this](const Notification &notification) { musicCoverDidFind(notification); });
    center.addObserver(NTF_MUSIC_COVER_DID_NOT_FIND, this,
                       [this](const Notification &notification) { musicCoverDidNotFind(notification); });
    center.addObserver(NTF_DOWNLOADER_UPDATED, this,
                       [this](const Notification &notification) { downloaderUpdated(notification); });
}

void CPlaylistViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Comes before the scrolling below, which needs the reloaded rows and the final insets to land
    // in the right place.
    playerStateChangedNotification();

    ZRPlayer &player = ZRPlayer::sharedPlayer();
    const CMusicPtr current = player.currentPlayingMusic();
    // With nothing playing the header is fading out, so the cover and the scroll position are left
    // alone.
    if (!current)
        return;
    // A cover already held by the track is shown at once; otherwise its address is loaded, with
    // the placeholder passed along.
    if (!current->coverImage().isNull())
        m_coverImageView->setImage(current->coverImage());
    else
        ImageLoader::shared().loadImage(m_coverImageView, QUrl(current->coverURLString()), placeholderCover());

    const QList<CMusicPtr> queue = player.currentPlayingMusicsArray();
    // Matched by id, and the first match wins: for ids 5, 8, 8 with 8 playing, the table scrolls
    // to row 1. A current track that is not in the queue scrolls nothing.
    const auto found = std::find_if(queue.cbegin(), queue.cend(),
                                    [&current](const CMusicPtr &music) { return music->mID() == current->mID(); });
    if (found != queue.cend())
        m_table->scrollToRowAtIndexPath(IndexPath::indexPathForRow(int(found - queue.cbegin()), 0), false);
}

// Also serves the case of no current track: the texts become empty and the duration is formatted
// from 0 seconds.
void CPlaylistViewController::playerStateChangedNotification()
{
    const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
    m_titleLabel->setText(current ? current->title() : QString());
    m_artistLabel->setText(current ? current->artist() : QString());
    m_durationLabel->setText(CMusic::durationStringFromSeconds(current ? current->duration() : 0));

    const UIAnimation::Timing fade(kFadeMs);
    // The separator and the header take turns: one fades in as the other fades out, and the top
    // inset follows whichever is shown.
    UIAnimation::animateOpacity(m_navBarSeparatorImageView, current ? 0 : 1, fade);
    UIAnimation::animateOpacity(m_currentPlayingInfoContainerView, current ? 1 : 0, fade);
    const QMargins insets(0, current ? kTopInsetWithTrack : kTopInsetWithoutTrack, 0, 0);
    m_table->setContentInset(insets);
    m_table->setScrollIndicatorInsets(insets);
    // The playing mark in the cells depends on the current track, so the rows are rebuilt even
    // when the queue is unchanged.
    m_table->reloadData();
}

// A notification without a "music" entry yields a null pointer and counts as no match, as does
// having no current track. Ids are compared, so another record of the same track still matches.
bool CPlaylistViewController::isAboutCurrentMusic(const Notification &notification)
{
    const CMusicPtr music = notification.userInfo.value(QStringLiteral("music")).value<CMusicPtr>();
    const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
    return music && current && music->mID() == current->mID();
}

void CPlaylistViewController::showPlaceholderCover()
{
    // An empty load: one still running for the track before would otherwise land over it.
    ImageLoader::shared().loadImage(m_coverImageView, QUrl(), placeholderCover());
}

void CPlaylistViewController::musicCoverDidStartFinding(const Notification &notification)
{
    if (isAboutCurrentMusic(notification))
        showPlaceholderCover();
}

// A missing address gives an empty URL, which amounts to the same load as showPlaceholderCover.
void CPlaylistViewController::musicCoverDidFind(const Notification &notification)
{
    if (!isAboutCurrentMusic(notification))
        return;
    const QString address = notification.userInfo.value(QStringLiteral("coverImageURLString")).toString();
    ImageLoader::shared().loadImage(m_coverImageView, QUrl(address), placeholderCover());
}

void CPlaylistViewController::musicCoverDidNotFind(const Notification &notification)
{
    if (isAboutCurrentMusic(notification))
        showPlaceholderCover();
}

// The notification is not examined: all rows reload, and each cell asks the downloader for its own
// state.
void CPlaylistViewController::downloaderUpdated(const Notification &)
{
    m_table->reloadData();
}

void CPlaylistViewController::doneButtonTapped(QPushButton *)
{
    dismiss(true);
}

int CPlaylistViewController::numberOfSectionsInTableView(TableView *)
{
    return 1;
}

int CPlaylistViewController::numberOfRowsInSection(TableView *, int)
{
    return int(ZRPlayer::sharedPlayer().currentPlayingMusicsArray().size());
}

int CPlaylistViewController::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return CTrackPlaylistCell::kHeight;
}

// A reused cell still carries its former row's content, so the playing mark and the downloaded
// state are set in both directions, not just switched on.
TableViewCell *CPlaylistViewController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<CTrackPlaylistCell *>(
        tableView->dequeueReusableCellWithIdentifier(CTrackPlaylistCell::kReuseIdentifier));
    if (!cell)
        cell = CTrackPlaylistCell::cell();

    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // The row must lie within the queue as it is now, since at() does no recovery for an index out
    // of range.
    const CMusicPtr music = player.currentPlayingMusicsArray().at(indexPath.row);
    const CMusicPtr current = player.currentPlayingMusic();
    cell->playingLabel()->setVisible(current && music->mID() == current->mID());
    // Rows count from 0 but are numbered from 1, so row 0 reads "1.".
    cell->rowNumberLabel()->setText(QString::asprintf("%d.", indexPath.row + 1));
    cell->configWithMusic(music);
    cell->configAsDownloaded(ZRDownloader::sharedDownloader().getMusicDownloadingStateForMusic(music)
                             == ZRMusicDownloadingStateDownloaded);
    return cell;
}

// The whole queue goes back to the player with the tapped index, so row 2 starts the third track
// and the others stay around it.
void CPlaylistViewController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    const QList<CMusicPtr> queue = player.currentPlayingMusicsArray();
    // The very record that plays, not just the same track: playback then goes on undisturbed.
    if (queue.at(indexPath.row) != player.currentPlayingMusic())
        player.playMusicsArray(queue, indexPath.row);
    // Done whether or not playback changed, so the tapped row does not stay highlighted.
    tableView->deselectRowAtIndexPath(indexPath, true);
}
