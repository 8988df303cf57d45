/*
 * Runs the player page: cover, progress, volume, mode buttons and three panels that share one
 * container over the cover. Taps and drags become calls on the shared ZRPlayer, while the page is
 * refreshed by notifications, by the output's volume signal and by the player's timed reports.
 * News about covers, biographies and recommendations is dropped unless it concerns the track
 * playing now. m_output remembers the output being followed, and progressScrolling keeps the timed
 * reports off the progress bar during a drag. buildView must come before viewDidLoad, which works
 * on its widgets.
 */
#include "CPlayerViewController.h"

#include "AudioQueuePlayer.h"
#include "Button.h"
#include "CAboutView.h"
#include "CMusic.h"
#include "CRecommendationsView.h"
#include "CRootViewController.h"
#include "CSimilarArtistsView.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "Notifications.h"
#include "RouteButton.h"
#include "ScrubbingSlider.h"
#include "Slider.h"
#include "TapGestureRecognizer.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "UIDeviceHardware.h"
#include "UIViewExtensions.h"
#include "VolumeView.h"
#include "ZRPlayer.h"
#include "ui_CPlayerViewController.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QUrl>

#include <algorithm>

namespace {

const QString kMusic = QStringLiteral("music");
// One pixel at the left and right, none at the top and bottom; shared by the track images of all
// three sliders.
const QMargins kTrackCaps(1, 0, 1, 0);
// Far beyond any biography summary; laying out a megabyte of text in one paragraph would stall
// the window for minutes.
constexpr qsizetype kBiographyMaxLength = 20000;

// Dark at the page's edge, clear towards its middle: the page seems to lie above the browse page.
QImage leftShadow(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), 0);
    // Black falls evenly from alpha 150 at the left to 0 at the right, so it is at about 75
    // halfway.
    gradient.setColorAt(0, QColor(0, 0, 0, 150));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// The white drawing in the accent: how a panel button marks the open panel.
QPixmap inAccent(const QPixmap &image)
{
    // The copy brings along the size and the device pixel ratio. Filling it detaches it from the
    // original, which stays as it was and is drawn from below.
    QPixmap tinted = image;
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, image);
    // SourceIn keeps the alpha already drawn and takes the colour from the fill, so the accent
    // lands only where the drawing is, soft edges included.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in device-independent units: a pixmap 80 pixels wide at a ratio of 2 is
    // filled as 40.
    painter.fillRect(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()), Theme::accent());
    return tinted;
}

// A list given in a payload; anything else is none.
QVariantList listValue(const QVariant &value)
{
    // The type must match exactly. A QStringList, which toList() would convert, counts as none
    // here.
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

CPlayerViewController::CPlayerViewController() = default;

CPlayerViewController::~CPlayerViewController() = default;

void CPlayerViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CPlayerViewController>();
    m_ui->setupUi(view);
    m_leftShadowImageView = m_ui->leftShadowImageView;
    m_coverImageView = m_ui->coverImageView;
    m_progressSlider = m_ui->progressSlider;
    m_loadingProgressSlider = m_ui->loadingProgressSlider;
    m_progressLabel = m_ui->progressLabel;
    m_durationLabel = m_ui->durationLabel;
    m_aboutButton = m_ui->aboutButton;
    m_similarArtistsButton = m_ui->similarArtistsButton;
    m_recommendationsButton = m_ui->recommendationsButton;
    m_contentContainerView = m_ui->contentContainerView;
    m_loopButton = m_ui->loopButton;
    m_shuffleButton = m_ui->shuffleButton;
    m_carModeButton = m_ui->carModeButton;
    m_playlistButton = m_ui->playlistButton;
    m_settingsButton = m_ui->settingsButton;
    m_volumeSliderView = m_ui->volumeSliderView;
    m_volumeContainerView = m_ui->volumeContainerView;

    // What the layout wires: the buttons' and sliders' actions.
    m_aboutButton->addTarget(this, &CPlayerViewController::aboutButtonTapped);
    m_similarArtistsButton->addTarget(this, &CPlayerViewController::similarArtistsButtonTapped);
    m_recommendationsButton->addTarget(this, &CPlayerViewController::recommendationsButtonTapped);
    m_loopButton->addTarget(this, &CPlayerViewController::loopButtonTapped);
    m_shuffleButton->addTarget(this, &CPlayerViewController::shuffleButtonTapped);
    m_carModeButton->addTarget(this, &CPlayerViewController::carModeButtonTapped);
    m_playlistButton->addTarget(this, &CPlayerViewController::playlistButtonTapped);
    m_settingsButton->addTarget(this, &CPlayerViewController::settingsButtonTapped);
    QObject::connect(m_volumeSliderView, &Slider::valueChanged, this, [this] { volumeSliderValueChanged(m_volumeSliderView); });
    QObject::connect(m_progressSlider, &Slider::valueChanged, this, [this] { progressSliderMoved(m_progressSlider); });
    // A drag can end on the slider or away from it. Both must reach progressSliderMoveFinished, or
    // progressScrolling would stay set and the timed reports would no longer move the bar.
    for (auto signal : {&Slider::touchUpInside, &Slider::touchUpOutside})
        QObject::connect(m_progressSlider, signal, this, [this] { progressSliderMoveFinished(m_progressSlider); });

    // Opaque, so that it covers the browse page as it slides over it.
    view->setAutoFillBackground(true);
    QPalette ground = view->palette();
    ground.setColor(QPalette::Window, Theme::ground());
    view->setPalette(ground);

    m_coverImageView->setContentMode(ImageView::ContentMode::AspectFill);
    m_coverImageView->setImage(imageNamed(QStringLiteral("placeholder_cover.png")).toImage());
    for (QLabel *label : {m_progressLabel, m_durationLabel}) {
        label->setFont(Theme::medium(12));
        Theme::setTextColor(label, Theme::white());
    }
    m_loopButton->setImage(imageNamed(QStringLiteral("icon_repeat_all.png")));
    m_shuffleButton->setImage(imageNamed(QStringLiteral("icon_shuffle.png")));
    m_carModeButton->setImage(imageNamed(QStringLiteral("icon_car_mode.png")));
    m_playlistButton->setImage(imageNamed(QStringLiteral("icon_playlist.png")));
    m_settingsButton->setImage(imageNamed(QStringLiteral("icon_settings.png")));
    const std::pair<Button *, QString> panelButtons[] = {{m_aboutButton, QStringLiteral("icon_about.png")},
                                                         {m_similarArtistsButton, QStringLiteral("icon_similar_artists.png")},
                                                         {m_recommendationsButton, QStringLiteral("icon_recommendations.png")}};
    for (const auto &[button, name] : panelButtons) {
        const QPixmap image = imageNamed(name);
        // A panel button is selected while its panel is open. Selected and highlighted together is
        // a state of its own, set as well so that pressing the button of an open panel keeps the
        // accent.
        button->setImage(image, ControlStateNormal);
        button->setImage(inAccent(image), ControlStateSelected);
        button->setImage(inAccent(image), ControlStateSelected | ControlStateHighlighted);
    }
    // The open panel shows over the cover; until a panel is opened there is none.
    UIAnimation::setOpacity(m_contentContainerView, 0);

    m_leftShadowImageView->setContentMode(ImageView::ContentMode::ScaleToFill);
    // One row is enough, as the gradient changes only across the width; ScaleToFill stretches it
    // over the full height.
    m_leftShadowImageView->setImage(leftShadow(QSize(m_leftShadowImageView->width(), 1)));
    // The shadow lies on top of the page, so clicks must pass through it to what is below.
    m_leftShadowImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leftShadowImageView->raise(); // over whatever the page shows
    UIAnimation::setOpacity(m_leftShadowImageView, 0);
}

void CPlayerViewController::viewDidLoad()
{
    ViewController::viewDidLoad();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_PLAYER_STATE_CHANGED, this, [this](const Notification &) {
        // A state change may come with another output, so that is looked at again before the
        // labels and buttons are refreshed.
        followOutput();
        updateUIState();
    });
    center.addObserver(NTF_MUSIC_COVER_DID_START_FINDING, this, [this](const Notification &n) { musicCoverDidStartFinding(n); });
    center.addObserver(NTF_MUSIC_COVER_DID_FIND, this, [this](const Notification &n) { musicCoverDidFind(n); });
    center.addObserver(NTF_MUSIC_COVER_DID_NOT_FIND, this, [this](const Notification &n) { musicCoverDidNotFind(n); });
    center.addObserver(NTF_MUSIC_INFO_DID_START_FINDING, this, [this](const Notification &n) { musicInfoDidStartFinding(n); });
    center.addObserver(NTF_MUSIC_INFO_DID_FIND, this, [this](const Notification &n) { musicInfoDidFind(n); });
    center.addObserver(NTF_MUSIC_SIMILAR_DID_START_FINDING, this, [this](const Notification &n) { musicSimilarDidStartFinding(n); });
    center.addObserver(NTF_MUSIC_SIMILAR_DID_FIND, this, [this](const Notification &n) { musicSimilarDidFind(n); });
    // The hardware volume of the phone is the output's volume here: MPRIS and the slider set it.
    followOutput();

    // All three sliders get this clear thumb, so only their tracks show.
    const QPixmap clear = imageNamed(QStringLiteral("pat_transparent.png"));
    m_progressSlider->setMinimumTrackImage(imageNamed(QStringLiteral("pat_long_245_160_47.png")), kTrackCaps);
    // Clear beyond the played part, so that the loading slider underneath shows through.
    m_progressSlider->setMaximumTrackImage(imageNamed(QStringLiteral("pat_long_transparent.png")), kTrackCaps);
    m_progressSlider->setThumbImage(clear);
    m_loadingProgressSlider->setMinimumTrackImage(imageNamed(QStringLiteral("pat_long_255_255_255_20.png")), kTrackCaps);
    m_loadingProgressSlider->setMaximumTrackImage(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")), kTrackCaps);
    m_loadingProgressSlider->setThumbImage(clear);
    m_volumeSliderView->setMinimumTrackImage(imageNamed(QStringLiteral("pat_long_245_160_47.png")), kTrackCaps);
    m_volumeSliderView->setMaximumTrackImage(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")), kTrackCaps);
    m_volumeSliderView->setThumbImage(clear);
    // The buffered part lies under the bar and is never the user's to move.
    m_loadingProgressSlider->setUserInteractionEnabled(false);

    // The recognizer has no button to pass on; playlistButtonTapped does not use its sender, so
    // null will do.
    auto *doubleTap = new TapGestureRecognizer(this, [this](TapGestureRecognizer *) { playlistButtonTapped(nullptr); });
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->attachTo(m_coverImageView);

    // Below version 7 both bars sit 3 lower. They are moved together because one lies over the
    // other.
    if (UIDeviceHardware::systemVersion().toFloat() < 7.0f) {
        for (QWidget *bar : {static_cast<QWidget *>(m_progressSlider), static_cast<QWidget *>(m_loadingProgressSlider)}) {
            UIViewExtensions frame(bar);
            frame.setY(frame.y() + 3);
        }
    }

    // The speed falls as the first number of each pair rises: full at 0, half at 50, a quarter at
    // 125 and a tenth at 175.
    m_progressSlider->setScrubbingSpeeds({{0, 1.0f}, {50, 0.5f}, {125, 0.25f}, {175, 0.1f}});

    // Only the route button shows: the volume has a slider of its own on the page.
    m_volumeView = new VolumeView(m_volumeContainerView);
    m_volumeView->setGeometry(m_volumeContainerView->rect());
    m_volumeView->setShowsVolumeSlider(false);
    RouteButton *route = m_volumeView->routeButton();
    route->setImage(imageNamed(QStringLiteral("icon_airplay.png")), RouteButton::Normal);
    // Highlighted, selected and the two together share one picture, so each combination is set by
    // itself.
    for (const RouteButton::States states : {RouteButton::States(RouteButton::Highlighted), RouteButton::States(RouteButton::Selected),
                                             RouteButton::Highlighted | RouteButton::Selected})
        route->setImage(imageNamed(QStringLiteral("icon_airplay-highlighted.png")), states);
    // followOutput ran above, when the volume view did not exist yet and was skipped there, so the
    // output is handed over here. Later changes reach it through followOutput.
    m_volumeView->setPlayer(m_output);
    m_volumeView->show();

    m_aboutView = CAboutView::view();
    m_similarArtistsView = CSimilarArtistsView::view();
    m_recommendationsView = CRecommendationsView::view();
    for (QWidget *panel : {static_cast<QWidget *>(m_aboutView), static_cast<QWidget *>(m_similarArtistsView),
                           static_cast<QWidget *>(m_recommendationsView)}) {
        // The panels fill the container and lie on top of one another, all of them shown for good.
        // Which one is seen is a matter of opacity: togglePanel picks the panel, and the
        // container's own opacity decides whether any is visible.
        panel->setParent(m_contentContainerView);
        panel->setGeometry(m_contentContainerView->rect());
        panel->show();
    }

    for (GlowButton *button : {m_loopButton, m_shuffleButton, m_carModeButton, m_playlistButton, m_settingsButton}) {
        button->setGlowsWhenHighlighted(true);
        button->setGlowColor(QColor::fromRgbF(1, 1, 1, 0.2f));
    }
}

void CPlayerViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The pointer shares ownership with this controller but points to its ZRPlayerDelegate part.
    // shared_from_this() needs the controller to be held by a shared_ptr already and throws
    // otherwise. Setting it at each appearance makes this page the delegate again, whatever was
    // set in between.
    ZRPlayer::sharedPlayer().setDelegate(std::shared_ptr<ZRPlayerDelegate>(shared_from_this(), this));
}

void CPlayerViewController::followOutput()
{
    AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player();
    // This runs on each state change, so an unchanged output must end here; otherwise
    // volumeChanged would be connected again each time and the handler would run several times for
    // one change.
    if (output == m_output)
        return;
    // Cuts every connection from the old output to this page, so that its volume can no longer
    // move the slider.
    if (m_output)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    // Null on the first call, which viewDidLoad makes before it creates the volume view.
    if (m_volumeView)
        m_volumeView->setPlayer(output);
    if (!output)
        return;
    connect(output, &AudioQueuePlayer::volumeChanged, this, [this] { volumeDidChangeNotification(); });
    // Where the sound is going to, as it is now.
    volumeDidChangeNotification();
}

// --- notifications --------------------------------------------------------------------------

namespace {

// The payload's track when it is the one playing now; compared by mID, exactly.
CMusicPtr currentTrackOf(const Notification &notification)
{
    // A payload without a track, or with something else under that key, gives a null pointer and
    // is turned away below.
    const CMusicPtr music = notification.userInfo.value(kMusic).value<CMusicPtr>();
    const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
    if (!music || !current || music->mID() != current->mID())
        return nullptr;
    // This is the payload's object, which need not be the one the player holds, even though the
    // two have the same mID.
    return music;
}

} // namespace

void CPlayerViewController::updateUIState()
{
    const ZRPlayer &player = ZRPlayer::sharedPlayer();
    const CMusicPtr music = player.currentPlayingMusic();
    // With nothing playing the duration reads as zero; the mode icons below are refreshed all the
    // same.
    m_durationLabel->setText(music ? CMusic::durationStringFromSeconds(music->duration()) : QStringLiteral("0:00"));
    switch (player.loopMode()) {
    case ZRPlayerLoopModeAll:
        m_loopButton->setImage(imageNamed(QStringLiteral("icon_repeat_all.png")));
        break;
    case ZRPlayerLoopModeOne:
        m_loopButton->setImage(imageNamed(QStringLiteral("icon_repeat_one.png")));
        break;
    case ZRPlayerLoopModeOff:
        m_loopButton->setImage(imageNamed(QStringLiteral("icon_repeat.png")));
        break;
    default:
        break; // the icon stays
    }
    m_shuffleButton->setImage(imageNamed(player.randomMode() ? QStringLiteral("icon_shuffle-enabled.png")
                                                              : QStringLiteral("icon_shuffle.png")));
    // Follows the queue and not the current track: the button works as long as there is a list to
    // show.
    m_playlistButton->setEnabled(!player.currentPlayingMusicsArray().isEmpty());
}

void CPlayerViewController::musicCoverDidStartFinding(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    // A load still running for the track before would otherwise land on this one.
    ImageLoader::shared().loadImage(m_coverImageView, QUrl(), imageNamed(QStringLiteral("placeholder_cover.png")).toImage());
}

void CPlayerViewController::musicCoverDidFind(const Notification &notification)
{
    const CMusicPtr music = currentTrackOf(notification);
    if (!music)
        return;
    // A missing address gives an empty URL, the same as musicCoverDidNotFind passes.
    const QUrl url(notification.userInfo.value(QStringLiteral("coverImageURLString")).toString());
    // Copied into the callback, since the load can finish after this method has returned and
    // another track has started.
    const QString mID = music->mID();
    ImageLoader::shared().loadImage(m_coverImageView, url, imageNamed(QStringLiteral("placeholder_cover.png")).toImage(),
                                    [mID](const QImage &image) {
                                        // Only the track whose cover this is, and only while it plays.
                                        const CMusicPtr current = ZRPlayer::sharedPlayer().currentPlayingMusic();
                                        // The player is asked again when the image arrives. If the
                                        // track has changed from A to B meanwhile, the cover of A
                                        // is not set on B.
                                        if (current && current->mID() == mID)
                                            current->setCoverImage(image);
                                    });
}

void CPlayerViewController::musicCoverDidNotFind(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    ImageLoader::shared().loadImage(m_coverImageView, QUrl(), imageNamed(QStringLiteral("placeholder_cover.png")).toImage());
}

void CPlayerViewController::musicInfoDidStartFinding(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    // The open panel still shows the previous track, so it is closed. Both buttons stay disabled
    // until musicInfoDidFind has something for them.
    hideAllViewsAnimated();
    m_aboutButton->setEnabled(false);
    m_similarArtistsButton->setEnabled(false);
}

void CPlayerViewController::musicInfoDidFind(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    const QVariant infoValue = notification.userInfo.value(QStringLiteral("infoDict"));
    // Anything but a map becomes an empty one; both lookups below then find nothing and the
    // buttons stay as they are.
    const QVariantMap infoDict = infoValue.typeId() == QMetaType::QVariantMap ? infoValue.toMap() : QVariantMap();
    const QVariant info = infoDict.value(QStringLiteral("info"));
    if (info.typeId() == QMetaType::QString && !info.toString().isEmpty()) {
        QPlainTextEdit *text = m_aboutView->aboutTextView();
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A text of up to 20000 characters passes whole; of one with 25000 the first 20000 are
        // kept.
        text->setPlainText(info.toString().left(kBiographyMaxLength));
        // Ends with all interaction off, so the biography can be read but not selected.
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        m_aboutButton->setEnabled(true);
    }
    const QVariantList similarArtists = listValue(infoDict.value(QStringLiteral("similarArtists")));
    // Judged apart from the biography: a track may have similar artists and no text, or the
    // reverse, and only the matching button is enabled.
    if (!similarArtists.isEmpty()) {
        m_similarArtistsView->configWithArray(similarArtists);
        m_similarArtistsButton->setEnabled(true);
    }
}

void CPlayerViewController::musicSimilarDidStartFinding(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    // Closes whichever panel is open, not only the recommendations.
    hideAllViewsAnimated();
    m_recommendationsButton->setEnabled(false);
}

void CPlayerViewController::musicSimilarDidFind(const Notification &notification)
{
    if (!currentTrackOf(notification))
        return;
    const QVariantList similarMusics = listValue(notification.userInfo.value(QStringLiteral("similarMusics")));
    // An empty list leaves the button disabled, as musicSimilarDidStartFinding set it.
    if (similarMusics.isEmpty())
        return;
    m_recommendationsView->configWithArray(similarMusics);
    m_recommendationsButton->setEnabled(true);
}

void CPlayerViewController::volumeDidChangeNotification()
{
    // Reads the volume from the player's present output and not from the signal. Without an output
    // the slider keeps its place.
    if (AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player())
        m_volumeSliderView->setValue(output->volume());
}

// --- the player's reports ---------------------------------------------------------------------

void CPlayerViewController::playerUpdateUIForTimer(QTimer *, float progress, float duration)
{
    // Guards the division below and stops the user from seeking in a track of unknown length. With
    // 45 of 180 seconds played the bar stands at 0.25.
    if (duration > 0) {
        m_progressSlider->setEnabled(true);
        // During a drag the label and the bar belong to the user; a report arriving then would
        // pull them back to the playing position.
        if (!progressScrolling) {
            // The cast drops the fraction: 45.9 seconds is shown as 45.
            m_progressLabel->setText(CMusic::durationStringFromSeconds(qint32(progress)));
            m_progressSlider->setValue(progress / duration);
        }
    } else {
        // The label and the bar keep their last values; only dragging is turned off.
        m_progressSlider->setEnabled(false);
    }
}

void CPlayerViewController::playerUpdateReceivedTime(float receivedTime, float duration)
{
    // Without a duration nothing of the track is known to have arrived.
    const float value = duration > 0 ? receivedTime / duration : 0.0f;
    // Made on the first report and used again for each later one, with this page as its parent.
    if (!m_receivedAnimation) {
        m_receivedAnimation = new QPropertyAnimation(m_loadingProgressSlider, "value", this);
        m_receivedAnimation->setDuration(kReceivedMs);
    }
    // A report may come while the last one is still being animated. The bar then goes on from
    // where it stands: on its way from 0.3 to 0.5 and now at 0.4, a new value of 0.6 makes it run
    // from 0.4 to 0.6.
    m_receivedAnimation->stop();
    m_receivedAnimation->setStartValue(m_loadingProgressSlider->value());
    m_receivedAnimation->setEndValue(value);
    m_receivedAnimation->start();
}

// --- actions ----------------------------------------------------------------------------------

void CPlayerViewController::togglePanel(Button *button, QWidget *panel)
{
    // The selected state tells that this panel is open, so a second tap on its button closes it.
    if (button->isSelected()) {
        hideAllViewsAnimated();
        return;
    }
    // One button at most is selected, and hideAllViewsAnimated clears all three; the check above
    // relies on both.
    for (Button *each : {m_aboutButton, m_similarArtistsButton, m_recommendationsButton})
        each->setSelected(each == button);
    // The panels are switched at once and only the container fades. From a closed state the chosen
    // panel fades in with it; with another panel open the content simply changes.
    for (QWidget *each : {static_cast<QWidget *>(m_aboutView), static_cast<QWidget *>(m_similarArtistsView),
                          static_cast<QWidget *>(m_recommendationsView)})
        UIAnimation::setOpacity(each, each == panel ? 1 : 0);
    UIAnimation::animateOpacity(m_contentContainerView, 1, UIAnimation::Timing(kOpenMs));
}

void CPlayerViewController::aboutButtonTapped(Button *sender)
{
    // A null sender stands for the panel's own button, so the method can be called without a tap.
    togglePanel(sender ? sender : m_aboutButton, m_aboutView);
}

void CPlayerViewController::similarArtistsButtonTapped(Button *sender)
{
    togglePanel(sender ? sender : m_similarArtistsButton, m_similarArtistsView);
}

void CPlayerViewController::recommendationsButtonTapped(Button *sender)
{
    togglePanel(sender ? sender : m_recommendationsButton, m_recommendationsView);
}

void CPlayerViewController::hideAllViewsAnimated()
{
    for (Button *button : {m_aboutButton, m_similarArtistsButton, m_recommendationsButton})
        button->setSelected(false);
    // The panels' own opacity is left alone, so that the open one fades away with the container
    // instead of vanishing at once.
    UIAnimation::animateOpacity(m_contentContainerView, 0, UIAnimation::Timing(kCloseMs));
}

void CPlayerViewController::loopButtonTapped(Button *)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // Goes round from off to all, to one and back to off. Only the mode is set here; the icon is
    // changed by updateUIState.
    switch (player.loopMode()) {
    case ZRPlayerLoopModeOff:
        player.setLoopMode(ZRPlayerLoopModeAll);
        break;
    case ZRPlayerLoopModeAll:
        player.setLoopMode(ZRPlayerLoopModeOne);
        break;
    case ZRPlayerLoopModeOne:
        player.setLoopMode(ZRPlayerLoopModeOff);
        break;
    // A mode outside the three is left as it is, just as updateUIState leaves its icon.
    default:
        break;
    }
}

void CPlayerViewController::shuffleButtonTapped(Button *)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // Only flips the mode; updateUIState picks the icon that goes with it.
    player.setRandomMode(!player.randomMode());
}

// Car mode, the play queue and the settings are the root's to present.
void CPlayerViewController::carModeButtonTapped(Button *)
{
    // Without a root controller there is nobody to present the page and the tap does nothing; the
    // same holds for the next two methods.
    if (const std::shared_ptr<CRootViewController> root = rootViewController())
        root->presentCarModeViewController();
}

void CPlayerViewController::playlistButtonTapped(Button *)
{
    // The double tap on the cover leads here even while the button is disabled, so the queue is
    // checked again.
    if (ZRPlayer::sharedPlayer().currentPlayingMusicsArray().isEmpty())
        return; // no queue to show
    if (const std::shared_ptr<CRootViewController> root = rootViewController())
        root->presentPlaylistViewController();
}

void CPlayerViewController::settingsButtonTapped(Button *)
{
    if (const std::shared_ptr<CRootViewController> root = rootViewController())
        root->presentSettingsViewController();
}

void CPlayerViewController::volumeSliderValueChanged(Slider *sender)
{
    // Goes to the output directly; its volumeChanged signal leads back to
    // volumeDidChangeNotification, which sets the slider from the output's value.
    if (AudioQueuePlayer *output = ZRPlayer::sharedPlayer().player())
        output->setVolume(sender->value());
}

void CPlayerViewController::progressSliderMoved(Slider *sender)
{
    // Set on each move, so that the timed reports leave the label and the bar alone until the
    // release.
    progressScrolling = true;
    Theme::setTextColor(m_progressLabel, Theme::accent());
    const CMusicPtr music = ZRPlayer::sharedPlayer().currentPlayingMusic();
    const double duration = music ? double(music->duration()) : 0.0;
    // At 0.25 of a track of 240 seconds the target is 60. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, should the duration be
    // negative.
    const double target = std::clamp(double(sender->value()) * duration, 0.0, std::max(duration, 0.0));
    // Only a preview in the label; playback stays where it is until progressSliderMoveFinished
    // seeks.
    m_progressLabel->setText(CMusic::durationStringFromSeconds(qint32(target)));
}

void CPlayerViewController::progressSliderMoveFinished(Slider *sender)
{
    // Cleared before the seek, so that the next timed report may move the bar again.
    progressScrolling = false;
    Theme::setTextColor(m_progressLabel, Theme::white());
    // The one seek of a drag: released at 0.5 of a 200 second track it goes to 100. With no track
    // playing there is nothing to seek in.
    if (const CMusicPtr music = ZRPlayer::sharedPlayer().currentPlayingMusic())
        ZRPlayer::sharedPlayer().seekToTime(double(sender->value()) * double(music->duration()));
}
