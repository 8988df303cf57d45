#pragma once

#include <QPointer>
#include <QWidget>

class AudioQueuePlayer;
class RouteButton;
class Slider;

// The output volume and the route button side by side. The slider shows the player's volume and
// follows it whatever changed it (the desktop's volume reaches the player over MPRIS), and the
// user's drag sets it. The route button sits at the right end, or alone at the left edge while
// the slider is hidden. Without a player the slider is disabled.
class VolumeView : public QWidget
{
    Q_OBJECT
public:
    explicit VolumeView(QWidget *parent = nullptr);

    // May change at any time; null: no player yet.
    void setPlayer(AudioQueuePlayer *player);
    AudioQueuePlayer *player() const;

    Slider *volumeSlider() const { return m_slider; }
    RouteButton *routeButton() const { return m_routeButton; }

    bool showsVolumeSlider() const { return m_showsVolumeSlider; }
    void setShowsVolumeSlider(bool shows);
    bool showsRouteButton() const { return m_showsRouteButton; }
    void setShowsRouteButton(bool shows);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutControls();

    QPointer<AudioQueuePlayer> m_player;
    Slider *m_slider;
    RouteButton *m_routeButton;
    bool m_showsVolumeSlider = true;
    bool m_showsRouteButton = true;
};
