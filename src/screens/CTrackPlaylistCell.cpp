/*
 * Builds a row of the play queue and fills it with a track. cell() styles it once and hides both
 * marks; configWithMusic then sets the texts and configAsDownloaded the downloaded mark. The row
 * number and the playing mark are left to the caller, through their accessors. Highlighting and
 * selection recolour all four texts.
 */
#include "CTrackPlaylistCell.h"

#include "AppWindow.h"
#include "ElidedLabel.h"
#include "Images.h"
#include "Theme.h"
#include "TrackMarks.h"
#include "ui_CTrackPlaylistCell.h"

CTrackPlaylistCell::CTrackPlaylistCell()
    : m_ui(std::make_unique<Ui::CTrackPlaylistCell>())
{
}

// Stands here because deleting the Ui object needs its full type, which the header lacks.
CTrackPlaylistCell::~CTrackPlaylistCell() = default;

CTrackPlaylistCell *CTrackPlaylistCell::cell()
{
    auto *cell = new CTrackPlaylistCell;
    cell->m_ui->setupUi(cell->contentView());
    cell->resize(AppWindow::kWidth, kHeight);

    // Drawn once and shared by every cell.
    const qreal ratio = cell->devicePixelRatioF();
    // A function-local static is made on the first call only, so the pixel ratio of the first cell
    // decides how both marks are drawn for all later ones.
    static const QPixmap playing = TrackMarks::playingMark(ratio);
    static const QPixmap downloaded = TrackMarks::downloadedMark(ratio);
    // The mark keeps its room when hidden, so that the titles of the queue stand in one column.
    QSizePolicy keepRoom = cell->playingLabel()->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    cell->playingLabel()->setSizePolicy(keepRoom);
    cell->playingLabel()->setPixmap(playing);
    cell->playingLabel()->hide();
    cell->downloadedView()->setPixmap(downloaded);
    cell->downloadedView()->hide();
    cell->separatorImageView()->setPixmap(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")));

    cell->rowNumberLabel()->setFont(Theme::medium(13));
    cell->titleLabel()->setFont(Theme::medium(15));
    cell->artistLabel()->setFont(Theme::medium(13));
    cell->durationLabel()->setFont(Theme::medium(13));
    cell->setSelectedBackgroundColor(Theme::idle());
    // Puts the four texts in their resting colours before the cell is first shown.
    cell->setTextsActive(false);
    return cell;
}

QLabel *CTrackPlaylistCell::rowNumberLabel() const { return m_ui->rowNumberLabel; }
QLabel *CTrackPlaylistCell::playingLabel() const { return m_ui->playingLabel; }
ElidedLabel *CTrackPlaylistCell::titleLabel() const { return m_ui->titleLabel; }
ElidedLabel *CTrackPlaylistCell::artistLabel() const { return m_ui->artistLabel; }
QLabel *CTrackPlaylistCell::durationLabel() const { return m_ui->durationLabel; }
QLabel *CTrackPlaylistCell::downloadedView() const { return m_ui->downloadedView; }
QLabel *CTrackPlaylistCell::separatorImageView() const { return m_ui->separatorImageView; }

// Reads the music without a null check, so the caller must pass a real track. The row number is
// not touched, since a track does not know its place in the queue.
void CTrackPlaylistCell::configWithMusic(const CMusicPtr &music)
{
    titleLabel()->setText(music->title());
    artistLabel()->setText(music->artist());
    durationLabel()->setText(CMusic::durationStringFromSeconds(music->duration()));
}

// Sets the mark both ways, so a reused row loses the mark of its former track when given false.
void CTrackPlaylistCell::configAsDownloaded(bool downloaded)
{
    downloadedView()->setVisible(downloaded);
}

// The base class handles its own part first; the text colours then follow the new state.
void CTrackPlaylistCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    setTextsActive(highlighted);
}

void CTrackPlaylistCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    setTextsActive(selected);
}

// The same colours serve pressing and selection: accent when active, otherwise white for title and
// duration and secondary for artist and row number.
void CTrackPlaylistCell::setTextsActive(bool active)
{
    Theme::setTextColor(titleLabel(), active ? Theme::accent() : Theme::white());
    Theme::setTextColor(artistLabel(), active ? Theme::accent() : Theme::secondary());
    Theme::setTextColor(durationLabel(), active ? Theme::accent() : Theme::white());
    Theme::setTextColor(rowNumberLabel(), active ? Theme::accent() : Theme::secondary());
}
