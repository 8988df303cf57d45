#pragma once

#include "CMusic.h"
#include "TableViewCell.h"

#include <memory>

class ElidedLabel;
class QLabel;
namespace Ui {
class CTrackPlaylistCell;
}

// One track of the play queue: its place in the queue, title, artist and duration, the playing
// mark, and the mark of a track kept on the device.
class CTrackPlaylistCell : public TableViewCell
{
    Q_OBJECT
public:
    ~CTrackPlaylistCell() override;

    // A new cell from the layout "CTrackPlaylistCell"; its reuse identifier is kReuseIdentifier.
    static CTrackPlaylistCell *cell();
    static inline const QString kReuseIdentifier = QStringLiteral("CTrackPlaylistCellID");
    static constexpr int kHeight = 56;

    QLabel *rowNumberLabel() const;
    QLabel *playingLabel() const;
    ElidedLabel *titleLabel() const;
    ElidedLabel *artistLabel() const;
    QLabel *durationLabel() const;
    QLabel *downloadedView() const;

    void configWithMusic(const CMusicPtr &music);
    void configAsDownloaded(bool downloaded);

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;

private:
    CTrackPlaylistCell();
    QLabel *separatorImageView() const;
    void setTextsActive(bool active);

    std::unique_ptr<Ui::CTrackPlaylistCell> m_ui;
};
