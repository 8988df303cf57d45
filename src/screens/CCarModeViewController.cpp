/*
 * Drives the shared player from large controls and paints the player's state back onto them.
 * buildView takes the widgets from the layout and wires their signals, viewDidLoad adds the two
 * scrolling labels and the state observer, and viewWillAppear claims the player's reports and
 * brings the page up to date. From then on taps and drags go to ZRPlayer, while its news comes
 * back through updateUIState, playerUpdateUIForTimer and playerUpdateReceivedTime.
 * m_progressScrolling keeps a drag and the timer from fighting over the progress bar. Volume takes
 * its own route through the AudioQueuePlayer, which may not exist yet.
 */
#include "CCarModeViewController.h"

#include "AudioQueuePlayer.h"
#include "CMusic.h"
#include "CPlaylistViewController.h"
#include "GlowButton.h"
#include "ImageView.h"
#include "Images.h"
#include "MarqueeLabel.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ScrubbingSlider.h"
#include "TapGestureRecognizer.h"
#include "Theme.h"
#include "TransportState.h"
#include "UIViewExtensions.h"
#include "ZRPlayer.h"
#include "ui_CCarModeViewController.h"

#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Colour of the elapsed time during a drag of the progress bar. The play button's glow repeats the
// same three numbers with its own alpha, so a new hue has to be set in both places.
const QColor kOrange(245, 160, 47);
// One fixed point at either end of a bar image; the middle stretches.
const QMargins kBarCaps(1, 0, 1, 0);

// The container's rectangle is read once, at the call, so the label starts with whatever size the
// container has then. The text stays empty until updateUIState fills it in.
MarqueeLabel *makeMarqueeLabel(QWidget *container, qreal fontSize)
{
    auto *label = new MarqueeLabel(container->rect(), 30, 4, container);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAnimationCurve(QEasingCurve::Linear);
    label->setMarqueeType(MarqueeLabel::MarqueeType::Continuous);
    label->setFont(Theme::medium(fontSize));
    label->setTextColor(Theme::white());
    label->setText(QString());
    label->setTextAlignment(Qt::AlignCenter);
    // Qt keeps a child added to an already visible parent hidden until it is shown itself, so this
    // call makes the label appear whichever of the two comes first.
    label->show();
    return label;
}

void dressSlider(Slider *slider, const char *minimumTrack, const char *maximumTrack)
{
    slider->setMinimumTrackImage(imageNamed(QLatin1String(minimumTrack)), kBarCaps);
    slider->setMaximumTrackImage(imageNamed(QLatin1String(maximumTrack)), kBarCaps);
    slider->setThumbImage(imageNamed(QStringLiteral("pat_transparent.png")));
}

// The cast drops the fraction: 61.9 seconds are shown as 61.
void setTimeLabel(QLabel *label, double seconds)
{
    label->setText(CMusic::durationStringFromSeconds(qint32(seconds)));
}

} // namespace

// Constructor and destructor are defined here, where the full Ui type is known; the header only
// forward-declares it, and a unique_ptr can't destroy an incomplete type.
CCarModeViewController::CCarModeViewController() = default;

CCarModeViewController::~CCarModeViewController()
{
    // The observer added in viewDidLoad captures this, so it must be gone before the page is, or
    // the next state change would call into a destroyed object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Has to run before any other method touches a widget. The members set here are borrowed pointers
// to what setupUi creates under the view, and they are null until then.
void CCarModeViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CCarModeViewController>();
    m_ui->setupUi(view);
    m_playlistButton = m_ui->playlistButton;
    m_navBarSeparatorImageView = m_ui->navBarSeparatorImageView;
    m_currentPlayingInfoContainerView = m_ui->currentPlayingInfoContainerView;
    m_titleLabelContainerView = m_ui->titleLabelContainerView;
    m_artistLabelContainerView = m_ui->artistLabelContainerView;
    m_progressSliderContainerView = m_ui->progressSliderContainerView;
    m_progressLabel = m_ui->progressLabel;
    m_durationLabel = m_ui->durationLabel;
    m_progressSlider = m_ui->progressSlider;
    m_loadingProgressSlider = m_ui->loadingProgressSlider;
    m_buttonsContainerView = m_ui->buttonsContainerView;
    m_rewButton = m_ui->rewButton;
    m_playButton = m_ui->playButton;
    m_fwdButton = m_ui->fwdButton;
    m_volumeContainerView = m_ui->volumeContainerView;
    m_volumeSlider = m_ui->volumeSlider;
    m_doneButton = m_ui->doneButton;

    // What the layout wires.
    m_doneButton->addTarget(this, &CCarModeViewController::doneButtonTapped);
    m_playlistButton->addTarget(this, &CCarModeViewController::playlistButtonTapped);
    m_rewButton->addTarget(this, &CCarModeViewController::rewButtonTapped);
    m_playButton->addTarget(this, &CCarModeViewController::playButtonTapped);
    m_fwdButton->addTarget(this, &CCarModeViewController::fwdButtonTapped);
    connect(m_volumeSlider, &Slider::valueChanged, this, [this] { volumeSliderValueChanged(m_volumeSlider); });
    connect(m_progressSlider, &Slider::valueChanged, this, [this] { progressSliderMoved(m_progressSlider); });
    // Both ways of lifting the finger end the drag. Were one left out, m_progressScrolling would
    // stay true after it and the timer would no longer move the bar.
    connect(m_progressSlider, &Slider::touchUpInside, this, [this] { progressSliderMoveFinished(m_progressSlider); });
    connect(m_progressSlider, &Slider::touchUpOutside, this, [this] { progressSliderMoveFinished(m_progressSlider); });
    m_loadingProgressSlider->setUserInteractionEnabled(false); // the progress bar above it takes the drags

    // The look: the dark ground, white times, the layout's own buttons.
    view->setAutoFillBackground(true);
    // The new colour shows because auto-fill is on; a plain child widget doesn't paint its Window
    // colour by itself.
    QPalette ground = view->palette();
    ground.setColor(QPalette::Window, Theme::ground());
    view->setPalette(ground);
    m_navBarSeparatorImageView->setContentMode(ImageView::ContentMode::ScaleToFill);
    m_navBarSeparatorImageView->setImage(imageNamed(QStringLiteral("pat_bottom_38_38_38.png")).toImage());
    for (QLabel *label : {m_progressLabel, m_durationLabel}) {
        label->setFont(Theme::medium(14));
        Theme::setTextColor(label, Theme::white());
    }
    m_doneButton->setImage(imageNamed(QStringLiteral("icon_close.png")));
    m_playlistButton->setImage(imageNamed(QStringLiteral("icon_playlist.png")));
    m_rewButton->setImage(imageNamed(QStringLiteral("icon_rew.png"), QSize(48, 48)));
    m_fwdButton->setImage(imageNamed(QStringLiteral("icon_fwd.png"), QSize(48, 48)));
    m_playButton->setImage(imageNamed(QStringLiteral("icon_play_large.png")));
    for (GlowButton *button : {m_rewButton, m_playButton, m_fwdButton})
        button->setGlowsWhenHighlighted(true);
    m_playButton->setGlowColor(QColor(245, 160, 47, 40));
    for (GlowButton *button : {m_rewButton, m_fwdButton})
        button->setGlowColor(QColor(255, 255, 255, 30));
}

void CCarModeViewController::viewDidLoad()
{
    ViewController::viewDidLoad();

    NotificationCenter::defaultCenter().addObserver(NTF_PLAYER_STATE_CHANGED, this,
                                                    [this](const Notification &) { updateUIState(); });
    followVolume();

    // The gesture sits on the containers around the bars, and hands its recognizer to
    // playlistButtonTapped as the sender.
    for (QWidget *area : {m_progressSliderContainerView, m_volumeContainerView}) {
        auto *doubleTap = new TapGestureRecognizer(this, [this](TapGestureRecognizer *recognizer) {
            playlistButtonTapped(recognizer);
        });
        doubleTap->setNumberOfTapsRequired(2);
        doubleTap->attachTo(area);
    }

    // updateUIState and viewDidAppear rely on both labels, so they are made here, before the
    // page's first appearance.
    m_titleLabel = makeMarqueeLabel(m_titleLabelContainerView, 18);
    m_artistLabel = makeMarqueeLabel(m_artistLabelContainerView, 14);

    // The progress bar's unplayed part is transparent, which lets the loading bar beneath it show
    // how much has arrived. An opaque image here would hide that.
    dressSlider(m_progressSlider, "pat_loading_progress_orange.png", "pat_loading_progress_transparent.png");
    dressSlider(m_loadingProgressSlider, "pat_loading_progress_light_gray.png", "pat_loading_progress_gray.png");
    dressSlider(m_volumeSlider, "pat_loading_progress_orange.png", "pat_loading_progress_gray.png");

    // Each pair ends in a speed factor, falling from full speed to a tenth as the first number
    // grows.
    m_progressSlider->setScrubbingSpeeds({{0, 1.0f}, {50, 0.5f}, {125, 0.25f}, {175, 0.1f}});
}

void CCarModeViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    RemoteControlEvents &events = RemoteControlEvents::shared();
    events.becomeFirstResponder(this);
    events.beginReceivingRemoteControlEvents();

    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // shared_from_this needs the page to be owned by a shared_ptr already, so it can't be shown
    // from a stack object. The delegate is set on each appearance because another page may have
    // taken the reports in between.
    player.setDelegate(std::static_pointer_cast<CCarModeViewController>(shared_from_this()));

    // The transport row between two areas of one height.
    UIViewExtensions progressArea(m_progressSliderContainerView);
    UIViewExtensions volumeArea(m_volumeContainerView);
    const UIViewExtensions buttons(m_buttonsContainerView);
    // With the row at y 200 and 100 high, the progress area becomes 200 high and the volume area
    // starts at 300, also 200 high.
    progressArea.setHeight(buttons.y());
    volumeArea.setY(buttons.y() + buttons.height());
    volumeArea.setHeight(progressArea.height());

    // Notifications and signals tell of changes only, so whatever happened before this appearance
    // is read from the player here: state and titles, then volume, then the received part of the
    // track.
    updateUIState();
    volumeDidChangeNotification();
    if (const CMusicPtr music = player.currentPlayingMusic())
        playerUpdateReceivedTime(player.currentReceivedTime(), float(music->duration()));
}

void CCarModeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    m_titleLabel->restartLabel();
    m_artistLabel->restartLabel();
}

// Gives back the remote-control events in the reverse order of viewWillAppear. The player's
// delegate is left as it is.
void CCarModeViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    RemoteControlEvents &events = RemoteControlEvents::shared();
    events.endReceivingRemoteControlEvents();
    events.resignFirstResponder(this);
}

void CCarModeViewController::followVolume()
{
    // updateUIState comes here on each state change; without this check every call would add
    // another connection and one volume change would run the handler many times.
    if (m_volumeConnection)
        return;
    if (AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player())
        m_volumeConnection = connect(output, &AudioQueuePlayer::volumeChanged, this, [this] { volumeDidChangeNotification(); });
}

// Rebuilds everything that depends on the current track or the player's state, so it can be called
// at any time after viewDidLoad. With no track the titles are empty and the duration reads 0:00.
void CCarModeViewController::updateUIState()
{
    const ZRPlayer &player = ZRPlayer::sharedPlayer();
    const CMusicPtr music = player.currentPlayingMusic();
    m_durationLabel->setText(music ? CMusic::durationStringFromSeconds(music->duration()) : QStringLiteral("0:00"));
    // A state without a look of its own leaves the buttons as the previous state set them.
    if (const std::optional<TransportButtonsState> look = transportButtonsStateForPlayerState(player.state())) {
        for (GlowButton *button : {m_rewButton, m_playButton, m_fwdButton})
            button->setEnabled(look->enabled);
        m_playButton->setImage(imageNamed(look->showsPause ? QStringLiteral("icon_pause_large.png")
                                                           : QStringLiteral("icon_play_large.png")),
                               ControlStateNormal);
    }
    m_titleLabel->setText(music ? music->title() : QString());
    m_artistLabel->setText(music ? music->artist() : QString());
    m_playlistButton->setEnabled(!player.currentPlayingMusicsArray().isEmpty());
    followVolume(); // the output exists from the first track on
}

void CCarModeViewController::volumeDidChangeNotification()
{
    // Until the first track the output does not exist, and there is no volume to set.
    AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player();
    // Without an output the slider is disabled and keeps its last position.
    m_volumeSlider->setEnabled(output != nullptr);
    if (output)
        m_volumeSlider->setValue(output->volume());
}

void CCarModeViewController::playerUpdateUIForTimer(QTimer *, float progress, float duration)
{
    // Written as a negation so that a NaN duration is caught along with zero and negative ones,
    // before the division below.
    if (!(duration > 0)) {
        m_progressSlider->setEnabled(false);
        return;
    }
    m_progressSlider->setEnabled(true);
    // During a drag the label and bar belong to progressSliderMoved; a tick written here would
    // pull them back to the playing position.
    if (m_progressScrolling)
        return;
    setTimeLabel(m_progressLabel, std::trunc(progress));
    // The bar runs from 0 to 1: 60 seconds into a track of 240 gives 0.25.
    m_progressSlider->setValue(progress / duration);
}

void CCarModeViewController::playerUpdateReceivedTime(float receivedTime, float duration)
{
    // Nothing known of a track without a length: the bar stays empty rather than take 0 / 0.
    const float fraction = duration > 0 ? receivedTime / duration : 0.0f;
    // No start value is set, so the bar moves on from wherever it stands. The slider is the
    // parent, so an unfinished animation goes with it; a finished one deletes itself.
    auto *animation = new QPropertyAnimation(m_loadingProgressSlider, "value", m_loadingProgressSlider);
    animation->setDuration(kLoadingAnimationMs);
    // Keeps the bar in range if more is reported than the track's length: 250 of 240 ends at 1.
    animation->setEndValue(std::clamp(fraction, 0.0f, 1.0f));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Previews the target time without seeking; the player is told only when the finger lifts.
void CCarModeViewController::progressSliderMoved(Slider *)
{
    m_progressScrolling = true;
    Theme::setTextColor(m_progressLabel, kOrange);
    const CMusicPtr music = ZRPlayer::sharedPlayer().currentPlayingMusic();
    const double duration = music ? double(music->duration()) : 0.0;
    // At 0.25 of a track of 243 seconds this gives 60.75, and the label shows 60. Without a track
    // the duration is 0 and so is the result.
    const double seconds = std::clamp(double(m_progressSlider->value()) * duration, 0.0, duration);
    setTimeLabel(m_progressLabel, std::trunc(seconds));
}

void CCarModeViewController::progressSliderMoveFinished(Slider *)
{
    // Hands the bar and label back to the timer, even when there is no track to seek in.
    m_progressScrolling = false;
    Theme::setTextColor(m_progressLabel, Theme::white());
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // Seeks to the untruncated time, so the position may lie up to a second past the one shown.
    if (const CMusicPtr music = player.currentPlayingMusic())
        player.seekToTime(double(m_progressSlider->value()) * double(music->duration()));
}

void CCarModeViewController::volumeSliderValueChanged(Slider *)
{
    if (AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player())
        output->setVolume(m_volumeSlider->value());
}

// The sender is a plain QObject because both the button and the double-tap recognizer come here.
// The queue is checked again since disabling the button doesn't stop the double tap.
void CCarModeViewController::playlistButtonTapped(QObject *)
{
    if (ZRPlayer::sharedPlayer().currentPlayingMusicsArray().isEmpty())
        return;
    present(std::make_shared<CPlaylistViewController>(), true);
}

void CCarModeViewController::doneButtonTapped(Button *)
{
    dismiss(true);
}

void CCarModeViewController::rewButtonTapped(Button *)
{
    ZRPlayer::sharedPlayer().playPreviousMusic();
}

// Playing is the one state that pauses; every other state asks the player to play. The icon is not
// changed here but by updateUIState, once the state change is announced.
void CCarModeViewController::playButtonTapped(Button *)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    if (player.state() == ZRPlayerStatePlaying)
        player.pause();
    else
        player.play();
}

void CCarModeViewController::fwdButtonTapped(Button *)
{
    ZRPlayer::sharedPlayer().playNextMusic();
}

// Remote commands run the same handlers as the buttons, so both behave alike. The null sender is
// fine because those handlers ignore it.
void CCarModeViewController::remoteControlReceivedWithEvent(const RemoteControlEvent &event)
{
    switch (transportActionForRemoteControlEvent(event)) {
    case TransportAction::PlayPause:
        playButtonTapped(nullptr);
        break;
    case TransportAction::Next:
        fwdButtonTapped(nullptr);
        break;
    case TransportAction::Previous:
        rewButtonTapped(nullptr);
        break;
    case TransportAction::None:
        break;
    }
}
