/*
 * Joins three roles in one object: a page with its life-cycle hooks, the delegate that hears the
 * player's time and loading reports, and the responder for remote-control events. Tap handlers
 * send commands to the player, and the update methods carry its state back to the widgets. The
 * base class hooks set the order: widgets come from buildView, the two marquee labels from
 * viewDidLoad, and the player's reports from viewWillAppear on. The getters therefore return null
 * until the step that fills them has run.
 */
#pragma once

#include "RemoteControlEvents.h"
#include "ViewController.h"
#include "ZRPlayerDelegate.h"

#include <QMetaObject>

#include <memory>

class Button;
class GlowButton;
class ImageView;
class MarqueeLabel;
class QLabel;
class ScrubbingSlider;
class Slider;
namespace Ui {
class CCarModeViewController;
}

// The player for use at the wheel: big transport buttons, the track in two scrolling lines, a
// progress bar scrubbed at reduced speed, the volume, and the queue a double tap away. While it
// shows it takes the remote-control events and the player's reports; it keeps the reports after
// it has been dismissed, until the player page takes them back.
class CCarModeViewController : public ViewController, public ZRPlayerDelegate, public RemoteControlResponder
{
    Q_OBJECT
public:
    CCarModeViewController();
    // Defined in the source file, where the Ui type is complete; it also takes the page off the
    // notification centre.
    ~CCarModeViewController() override;

    Button *playlistButton() const { return m_playlistButton; }
    ImageView *navBarSeparatorImageView() const { return m_navBarSeparatorImageView; }
    QWidget *currentPlayingInfoContainerView() const { return m_currentPlayingInfoContainerView; }
    QWidget *titleLabelContainerView() const { return m_titleLabelContainerView; }
    QWidget *artistLabelContainerView() const { return m_artistLabelContainerView; }
    MarqueeLabel *titleLabel() const { return m_titleLabel; }
    MarqueeLabel *artistLabel() const { return m_artistLabel; }
    QWidget *progressSliderContainerView() const { return m_progressSliderContainerView; }
    QLabel *progressLabel() const { return m_progressLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    ScrubbingSlider *progressSlider() const { return m_progressSlider; }
    Slider *loadingProgressSlider() const { return m_loadingProgressSlider; }
    QWidget *buttonsContainerView() const { return m_buttonsContainerView; }
    GlowButton *rewButton() const { return m_rewButton; }
    GlowButton *playButton() const { return m_playButton; }
    GlowButton *fwdButton() const { return m_fwdButton; }
    QWidget *volumeContainerView() const { return m_volumeContainerView; }
    Slider *volumeSlider() const { return m_volumeSlider; }
    Button *doneButton() const { return m_doneButton; }
    // True from the first move of the progress slider until the finger lifts.
    bool progressScrolling() const { return m_progressScrolling; }

    // Rereads the track, buttons and queue from the player. Needs the marquee labels, so not
    // before viewDidLoad.
    void updateUIState();
    // Copies the output's volume to the slider, and disables the slider while there is no output.
    void volumeDidChangeNotification();

    void doneButtonTapped(Button *sender);
    void playlistButtonTapped(QObject *sender);
    void volumeSliderValueChanged(Slider *sender);
    // Changes the time label alone; the seek waits for progressSliderMoveFinished.
    void progressSliderMoved(Slider *sender);
    void progressSliderMoveFinished(Slider *sender);
    void rewButtonTapped(Button *sender);
    void playButtonTapped(Button *sender);
    void fwdButtonTapped(Button *sender);

    // Both times are in seconds. A duration that isn't above zero disables the progress bar.
    void playerUpdateUIForTimer(QTimer *timer, float progress, float duration) override;
    void playerUpdateReceivedTime(float receivedTime, float duration) override;

    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const RemoteControlEvent &event) override;

    // Length in milliseconds of the loading bar's glide to a newly reported value.
    static constexpr int kLoadingAnimationMs = 100;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    // The output appears with the first track played; its volume is followed from then on.
    void followVolume();

    // Owned here, but it only holds pointers: the widgets themselves are children of the view, and
    // the raw pointers below must not be deleted.
    std::unique_ptr<Ui::CCarModeViewController> m_ui;
    Button *m_playlistButton = nullptr;
    ImageView *m_navBarSeparatorImageView = nullptr;
    QWidget *m_currentPlayingInfoContainerView = nullptr;
    QWidget *m_titleLabelContainerView = nullptr;
    QWidget *m_artistLabelContainerView = nullptr;
    // Made in code by viewDidLoad, not by the layout as the other widgets are.
    MarqueeLabel *m_titleLabel = nullptr;
    MarqueeLabel *m_artistLabel = nullptr;
    QWidget *m_progressSliderContainerView = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    ScrubbingSlider *m_progressSlider = nullptr;
    Slider *m_loadingProgressSlider = nullptr;
    QWidget *m_buttonsContainerView = nullptr;
    GlowButton *m_rewButton = nullptr;
    GlowButton *m_playButton = nullptr;
    GlowButton *m_fwdButton = nullptr;
    QWidget *m_volumeContainerView = nullptr;
    Slider *m_volumeSlider = nullptr;
    Button *m_doneButton = nullptr;
    // While set, timer reports leave the progress bar and its label alone.
    bool m_progressScrolling = false;
    // Tests false until followVolume has connected, which is how a second connection is avoided.
    QMetaObject::Connection m_volumeConnection;
};
