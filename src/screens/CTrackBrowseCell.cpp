/*
 * Builds a track row and shows its download state, texts and pressed look. cell() loads the images
 * and hides the band and the marks, so a new row shows no state until it is configured. The three
 * configAs methods each set the band and both download marks together, so a reused row keeps
 * nothing of its former track's state. The playing mark is separate and is left to the owner of
 * the list.
 */
#include "CTrackBrowseCell.h"

#include "AppWindow.h"
#include "ElidedLabel.h"
#include "Images.h"
#include "ProgressView.h"
#include "Theme.h"
#include "TrackMarks.h"
#include "ui_CTrackBrowseCell.h"

#include <QPainter>

namespace {

// Downloading or waiting: an arrow pointing down, drawn at the screen's pixel ratio.
QPixmap downloadingMark(qreal ratio)
{
    // The size in real pixels: at a ratio of 2 the mark is 28 by 28 pixels, yet it is still drawn
    // in coordinates from 0 to 14.
    QPixmap pixmap(QSize(14, 14) * ratio);
    // Set before the painter opens, so that the coordinates below are scaled to the screen.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::accent(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(7, 2.5), QPointF(7, 11));
    // The two wings meet at (7, 11), the lower end of the shaft.
    painter.drawPolyline(QPolygonF({QPointF(3.5, 7.5), QPointF(7, 11), QPointF(10.5, 7.5)}));
    return pixmap;
}

} // namespace

CTrackBrowseCell::CTrackBrowseCell()
    : m_ui(std::make_unique<Ui::CTrackBrowseCell>())
{
}

// Kept out of the header, where the Ui type is incomplete and could not be deleted.
CTrackBrowseCell::~CTrackBrowseCell() = default;

CTrackBrowseCell *CTrackBrowseCell::cell()
{
    auto *cell = new CTrackBrowseCell;
    cell->m_ui->setupUi(cell->contentView());
    cell->resize(AppWindow::kWidth, kHeight);

    const qreal ratio = cell->devicePixelRatioF();
    ProgressView *band = cell->progressView();
    band->setTrackImage(imageNamed(QStringLiteral("pat_loading_progress_transparent.png")));
    band->setProgressImage(imageNamed(QStringLiteral("pat_loading_progress_gray.png")));
    band->setScale(1, 60);
    band->hide();

    // The mark keeps its room when hidden, so a title does not move when its track starts.
    QSizePolicy keepRoom = cell->playingLabel()->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    cell->playingLabel()->setSizePolicy(keepRoom);
    cell->playingLabel()->setPixmap(TrackMarks::playingMark(ratio));
    cell->playingLabel()->hide();
    cell->downloadedView()->setPixmap(TrackMarks::downloadedMark(ratio));
    cell->downloadedView()->hide();
    cell->downloadingView()->setPixmap(downloadingMark(ratio));
    cell->downloadingView()->hide();
    cell->separatorImageView()->setPixmap(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")));

    cell->titleLabel()->setFont(Theme::medium(15));
    cell->artistLabel()->setFont(Theme::medium(13));
    cell->durationLabel()->setFont(Theme::medium(13));
    cell->setSelectedBackgroundColor(Theme::idle());
    // Gives the texts their resting colours, which are set nowhere else in cell().
    cell->setTextsActive(false);
    return cell;
}

QLabel *CTrackBrowseCell::playingLabel() const { return m_ui->playingLabel; }
ProgressView *CTrackBrowseCell::progressView() const { return m_ui->progressView; }
ElidedLabel *CTrackBrowseCell::titleLabel() const { return m_ui->titleLabel; }
ElidedLabel *CTrackBrowseCell::artistLabel() const { return m_ui->artistLabel; }
QLabel *CTrackBrowseCell::durationLabel() const { return m_ui->durationLabel; }
QLabel *CTrackBrowseCell::downloadedView() const { return m_ui->downloadedView; }
QLabel *CTrackBrowseCell::downloadingView() const { return m_ui->downloadingView; }
QLabel *CTrackBrowseCell::separatorImageView() const { return m_ui->separatorImageView; }

// Fills the texts only; download state and playing mark are set apart. The music must not be null,
// as it is read without a check.
void CTrackBrowseCell::configWithMusic(const CMusicPtr &music)
{
    titleLabel()->setText(music->title());
    artistLabel()->setText(music->artist());
    durationLabel()->setText(CMusic::durationStringFromSeconds(music->duration()));
}

// Empties the band without animation, so a reused row does not start its next download from the
// old fill. A band already at zero is left alone.
void CTrackBrowseCell::clearBand()
{
    if (progressView()->progress() > 0)
        progressView()->setProgress(0, false);
}

void CTrackBrowseCell::configAsNotDownloaded()
{
    progressView()->hide();
    downloadedView()->hide();
    downloadingView()->hide();
    clearBand();
}

void CTrackBrowseCell::configAsDowloaded()
{
    progressView()->hide();
    downloadedView()->show();
    downloadingView()->hide();
    clearBand();
}

// Also serves a track that waits: with a progress of 0 the arrow shows above an empty band.
void CTrackBrowseCell::configAsDowloadingWithProgress(float progress, bool animated)
{
    progressView()->show();
    downloadedView()->hide();
    downloadingView()->show();
    progressView()->setProgress(progress, animated);
}

// Highlighting and selection drive the same text colours, so the last call of either wins.
void CTrackBrowseCell::setHighlighted(bool highlighted, bool animated)
{
    SwipeTableViewCell::setHighlighted(highlighted, animated);
    setTextsActive(highlighted);
}

void CTrackBrowseCell::setSelected(bool selected, bool animated)
{
    SwipeTableViewCell::setSelected(selected, animated);
    setTextsActive(selected);
}

void CTrackBrowseCell::setTextsActive(bool active)
{
    Theme::setTextColor(titleLabel(), active ? Theme::accent() : Theme::white());
    Theme::setTextColor(artistLabel(), active ? Theme::accent() : Theme::secondary());
    Theme::setTextColor(durationLabel(), active ? Theme::accent() : Theme::white());
}
