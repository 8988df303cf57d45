#pragma once

#include "CMusic.h"
#include "SwipeTableViewCell.h"

#include <memory>

class ElidedLabel;
class ProgressView;
class QLabel;
namespace Ui {
class CTrackBrowseCell;
}

// One track of a list: title, artist and duration, a playing mark, a downloaded or downloading
// mark, and a band across the whole row that fills as the track downloads. Swiping it right adds
// the track to the favourites or takes it out again (the list decides).
class CTrackBrowseCell : public SwipeTableViewCell
{
    Q_OBJECT
public:
    ~CTrackBrowseCell() override;

    // A new cell from the layout "CTrackBrowseCell"; its reuse identifier is kReuseIdentifier.
    static CTrackBrowseCell *cell();
    static inline const QString kReuseIdentifier = QStringLiteral("CTrackBrowseCellID");
    static constexpr int kHeight = 56;

    QLabel *playingLabel() const;
    ProgressView *progressView() const;
    ElidedLabel *titleLabel() const;
    ElidedLabel *artistLabel() const;
    QLabel *durationLabel() const;
    QLabel *downloadedView() const;
    QLabel *downloadingView() const;
    QLabel *separatorImageView() const;

    void configWithMusic(const CMusicPtr &music);
    void configAsDowloaded();
    void configAsDowloadingWithProgress(float progress, bool animated);
    void configAsNotDownloaded();

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;

private:
    CTrackBrowseCell();
    void setTextsActive(bool active);
    void clearBand();

    std::unique_ptr<Ui::CTrackBrowseCell> m_ui;
};
