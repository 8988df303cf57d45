/*
 * Keeps a slider and a route button in step with one player and places both by hand, without a Qt
 * layout. The slider's changes go to the player held in m_player, and the player's volumeChanged
 * signal comes back to the slider. Changes of size, of visibility and layout requests lead to
 * layoutControls, which reads the two visibility flags.
 */
#include "VolumeView.h"

#include "AudioQueuePlayer.h"
#include "RouteButton.h"
#include "Slider.h"

#include <QEvent>

#include <algorithm>

namespace {
constexpr int kSpacing = 8;
}

VolumeView::VolumeView(QWidget *parent)
    : QWidget(parent)
    , m_slider(new Slider(this))
    , m_routeButton(new RouteButton(this))
{
    setObjectName(QStringLiteral("volumeView"));
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setEnabled(false);
    connect(m_slider, &Slider::valueChanged, this, [this](float volume) {
        if (m_player)
            m_player->setVolume(volume);
    });
    layoutControls();
}

AudioQueuePlayer *VolumeView::player() const
{
    return m_player;
}

void VolumeView::setPlayer(AudioQueuePlayer *player)
{
    if (player == m_player)
        return;
    // Both links from the old player, volumeChanged and destroyed, have the slider as receiver, so
    // this one call drops them. Otherwise the old player would go on moving the slider, or disable
    // it when destroyed.
    if (m_player)
        disconnect(m_player, nullptr, m_slider, nullptr);
    m_player = player;
    m_routeButton->setPlayer(player);
    m_slider->setEnabled(player != nullptr);
    if (!player)
        return;
    m_slider->setValue(player->volume());
    connect(player, &AudioQueuePlayer::volumeChanged, m_slider, &Slider::setValue);
    connect(player, &QObject::destroyed, m_slider, [slider = m_slider] { slider->setEnabled(false); });
}

void VolumeView::setShowsVolumeSlider(bool shows)
{
    m_showsVolumeSlider = shows;
    m_slider->setVisible(shows);
    layoutControls();
}

void VolumeView::setShowsRouteButton(bool shows)
{
    m_showsRouteButton = shows;
    m_routeButton->setVisible(shows);
    layoutControls();
}

QSize VolumeView::sizeHint() const
{
    const QSize slider = m_slider->sizeHint();
    const QSize button = m_routeButton->sizeHint();
    int width = 0;
    int height = 0;
    if (m_showsVolumeSlider) {
        width += slider.width();
        height = slider.height();
    }
    // The gap counts only between two visible controls: a 100x20 slider and a 30x24 button give
    // 138x24, the button alone 30x24.
    if (m_showsRouteButton) {
        width += button.width() + (m_showsVolumeSlider ? kSpacing : 0);
        height = std::max(height, button.height());
    }
    return QSize(width, height);
}

bool VolumeView::event(QEvent *event)
{
    // The route button's images may come after the view was laid out.
    if (event->type() == QEvent::LayoutRequest)
        layoutControls();
    return QWidget::event(event);
}

void VolumeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void VolumeView::layoutControls()
{
    // At width 200 a button 30 wide sits at x 170 and the slider gets 200 - 30 - 8 = 162. The
    // bounds and the max keep sizes from going negative in a very narrow view.
    const QSize button = m_routeButton->sizeHint().boundedTo(size());
    int sliderWidth = width();
    if (m_showsRouteButton) {
        const int x = m_showsVolumeSlider ? width() - button.width() : 0;
        m_routeButton->setGeometry(x, (height() - button.height()) / 2, button.width(), button.height());
        sliderWidth = std::max(0, width() - button.width() - kSpacing);
    }
    m_slider->setGeometry(0, 0, sliderWidth, height());
}
