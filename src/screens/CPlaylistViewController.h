#pragma once

#include "NotificationCenter.h"
#include "TableView.h"
#include "ViewController.h"

#include <memory>

class ElidedLabel;
class ImageView;
class QLabel;
class QPushButton;
namespace Ui {
class CPlaylistViewController;
}

// The play queue: the player's queue in its order under a header with the current track and its
// cover. A tap on a row plays the queue from there; the queue itself is never changed here. A new
// one is made for every presentation and let go once dismissed.
class CPlaylistViewController : public ViewController, public TableViewDataSource, public TableViewDelegate
{
    Q_OBJECT
public:
    CPlaylistViewController();
    ~CPlaylistViewController() override;

    // Shown only while there is no current track.
    ImageView *navBarSeparatorImageView() const { return m_navBarSeparatorImageView; }
    // Shown only while there is one.
    QWidget *currentPlayingInfoContainerView() const { return m_currentPlayingInfoContainerView; }
    ImageView *coverImageView() const { return m_coverImageView; }
    ElidedLabel *titleLabel() const { return m_titleLabel; }
    ElidedLabel *artistLabel() const { return m_artistLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    TableView *table() const { return m_table; }

    // The header and the rows for the player as it is now.
    void playerStateChangedNotification();
    void musicCoverDidStartFinding(const Notification &notification);
    void musicCoverDidFind(const Notification &notification);
    void musicCoverDidNotFind(const Notification &notification);
    void downloaderUpdated(const Notification &notification);
    void doneButtonTapped(QPushButton *sender);

    int numberOfSectionsInTableView(TableView *tableView) override;
    int numberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    int heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

    static inline const QString kPlaceholderName = QStringLiteral("placeholder_cover-80.png");
    static constexpr int kFadeMs = 300;
    // The top bar with the status bar, and that with the header under it.
    static constexpr int kTopInsetWithoutTrack = 64;
    static constexpr int kTopInsetWithTrack = 164;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    // Whether a cover notification is about the current track, by its mID.
    static bool isAboutCurrentMusic(const Notification &notification);
    void showPlaceholderCover();

    std::unique_ptr<Ui::CPlaylistViewController> m_ui;
    ImageView *m_navBarSeparatorImageView = nullptr;
    QWidget *m_currentPlayingInfoContainerView = nullptr;
    ImageView *m_coverImageView = nullptr;
    ElidedLabel *m_titleLabel = nullptr;
    ElidedLabel *m_artistLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    TableView *m_table = nullptr;
};
