#pragma once

#include "NotificationCenter.h"
#include "ViewController.h"
#include "ZRPlayerDelegate.h"

#include <QPointer>

#include <memory>

class AudioQueuePlayer;
class Button;
class CAboutView;
class CRecommendationsView;
class CRootViewController;
class CSimilarArtistsView;
class GlowButton;
class ImageView;
class QLabel;
class QPropertyAnimation;
class ScrubbingSlider;
class Slider;
class VolumeView;
namespace Ui {
class CPlayerViewController;
}

// The second page of the root screen's pager: it slides in over the browse page from the right,
// with a shadow along its left edge that the root shows once the pager has left the browse page.
// The large view of the playing track: its cover, the elapsed time and a progress bar scrubbed
// more finely the further below it the pointer goes, the buffered part under it, the volume and
// the output, repeat and shuffle, and three panels about the track (biography, similar artists,
// similar tracks), one at a time. It is the player's delegate whenever it comes on screen, and the
// one part that stores a track's loaded cover.
class CPlayerViewController : public ViewController, public ZRPlayerDelegate
{
    Q_OBJECT
public:
    CPlayerViewController();
    ~CPlayerViewController() override;

    // The root that shows this page; not owned, since the root owns the page.
    std::shared_ptr<CRootViewController> rootViewController() const { return m_rootViewController.lock(); }
    void setRootViewController(const std::shared_ptr<CRootViewController> &root) { m_rootViewController = root; }

    ImageView *leftShadowImageView() const { return m_leftShadowImageView; }
    void setLeftShadowImageView(ImageView *view) { m_leftShadowImageView = view; }
    ImageView *coverImageView() const { return m_coverImageView; }
    void setCoverImageView(ImageView *view) { m_coverImageView = view; }
    ScrubbingSlider *progressSlider() const { return m_progressSlider; }
    void setProgressSlider(ScrubbingSlider *slider) { m_progressSlider = slider; }
    Slider *loadingProgressSlider() const { return m_loadingProgressSlider; }
    void setLoadingProgressSlider(Slider *slider) { m_loadingProgressSlider = slider; }
    QLabel *progressLabel() const { return m_progressLabel; }
    void setProgressLabel(QLabel *label) { m_progressLabel = label; }
    QLabel *durationLabel() const { return m_durationLabel; }
    void setDurationLabel(QLabel *label) { m_durationLabel = label; }
    Button *aboutButton() const { return m_aboutButton; }
    void setAboutButton(Button *button) { m_aboutButton = button; }
    Button *similarArtistsButton() const { return m_similarArtistsButton; }
    void setSimilarArtistsButton(Button *button) { m_similarArtistsButton = button; }
    Button *recommendationsButton() const { return m_recommendationsButton; }
    void setRecommendationsButton(Button *button) { m_recommendationsButton = button; }
    QWidget *contentContainerView() const { return m_contentContainerView; }
    void setContentContainerView(QWidget *view) { m_contentContainerView = view; }
    CAboutView *aboutView() const { return m_aboutView; }
    void setAboutView(CAboutView *view) { m_aboutView = view; }
    CSimilarArtistsView *similarArtistsView() const { return m_similarArtistsView; }
    void setSimilarArtistsView(CSimilarArtistsView *view) { m_similarArtistsView = view; }
    CRecommendationsView *recommendationsView() const { return m_recommendationsView; }
    void setRecommendationsView(CRecommendationsView *view) { m_recommendationsView = view; }
    GlowButton *loopButton() const { return m_loopButton; }
    void setLoopButton(GlowButton *button) { m_loopButton = button; }
    GlowButton *shuffleButton() const { return m_shuffleButton; }
    void setShuffleButton(GlowButton *button) { m_shuffleButton = button; }
    GlowButton *carModeButton() const { return m_carModeButton; }
    void setCarModeButton(GlowButton *button) { m_carModeButton = button; }
    GlowButton *playlistButton() const { return m_playlistButton; }
    void setPlaylistButton(GlowButton *button) { m_playlistButton = button; }
    GlowButton *settingsButton() const { return m_settingsButton; }
    void setSettingsButton(GlowButton *button) { m_settingsButton = button; }
    Slider *volumeSliderView() const { return m_volumeSliderView; }
    void setVolumeSliderView(Slider *slider) { m_volumeSliderView = slider; }
    QWidget *volumeContainerView() const { return m_volumeContainerView; }
    void setVolumeContainerView(QWidget *view) { m_volumeContainerView = view; }
    VolumeView *volumeView() const { return m_volumeView; }
    void setVolumeView(VolumeView *view) { m_volumeView = view; }

    // Duration, repeat and shuffle icons and the queue button, from the player.
    void updateUIState();
    // The Last.fm lookups; each acts only when its "music" is the current track.
    void musicCoverDidStartFinding(const Notification &notification);
    void musicCoverDidFind(const Notification &notification);
    void musicCoverDidNotFind(const Notification &notification);
    void musicInfoDidStartFinding(const Notification &notification);
    void musicInfoDidFind(const Notification &notification);
    void musicSimilarDidStartFinding(const Notification &notification);
    void musicSimilarDidFind(const Notification &notification);
    // The output's volume changed, whoever changed it.
    void volumeDidChangeNotification();

    void playerUpdateUIForTimer(QTimer *timer, float progress, float duration) override;
    void playerUpdateReceivedTime(float receivedTime, float duration) override;

    void aboutButtonTapped(Button *sender);
    void similarArtistsButtonTapped(Button *sender);
    void recommendationsButtonTapped(Button *sender);
    void hideAllViewsAnimated();
    void loopButtonTapped(Button *sender);
    void shuffleButtonTapped(Button *sender);
    void carModeButtonTapped(Button *sender);
    void playlistButtonTapped(Button *sender);
    void settingsButtonTapped(Button *sender);
    void volumeSliderValueChanged(Slider *sender);
    void progressSliderMoved(Slider *sender);
    void progressSliderMoveFinished(Slider *sender);

    // Fading a panel in and out, and the buffering bar's glide.
    static constexpr int kOpenMs = 300;
    static constexpr int kCloseMs = 200;
    static constexpr int kReceivedMs = 100;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void togglePanel(Button *button, QWidget *panel);
    // The output exists from the first playback on; its volume and devices are followed then.
    void followOutput();

    std::unique_ptr<Ui::CPlayerViewController> m_ui;
    std::weak_ptr<CRootViewController> m_rootViewController;
    ImageView *m_leftShadowImageView = nullptr;
    ImageView *m_coverImageView = nullptr;
    ScrubbingSlider *m_progressSlider = nullptr;
    Slider *m_loadingProgressSlider = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    Button *m_aboutButton = nullptr;
    Button *m_similarArtistsButton = nullptr;
    Button *m_recommendationsButton = nullptr;
    QWidget *m_contentContainerView = nullptr;
    CAboutView *m_aboutView = nullptr;
    CSimilarArtistsView *m_similarArtistsView = nullptr;
    CRecommendationsView *m_recommendationsView = nullptr;
    GlowButton *m_loopButton = nullptr;
    GlowButton *m_shuffleButton = nullptr;
    GlowButton *m_carModeButton = nullptr;
    GlowButton *m_playlistButton = nullptr;
    GlowButton *m_settingsButton = nullptr;
    Slider *m_volumeSliderView = nullptr;
    QWidget *m_volumeContainerView = nullptr;
    VolumeView *m_volumeView = nullptr;
    bool progressScrolling = false;

    QPropertyAnimation *m_receivedAnimation = nullptr;
    QPointer<AudioQueuePlayer> m_output; // followed
};
