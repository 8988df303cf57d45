#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QPixmap>
#include <QPointer>

class AudioQueuePlayer;
class QMenu;

// The button that chooses where the sound goes: a click opens a menu of the player's output
// devices, the one in use checked, and choosing one moves the playback there (the default one:
// follow the system's default again). The menu follows devices that come and go, also while it
// is open. The button shows selected while a device other than the default is in use. Without a
// player, or while the player knows of no output, it is disabled.
class RouteButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum State { Normal = 0x0, Highlighted = 0x1, Selected = 0x2 };
    Q_DECLARE_FLAGS(States, State)

    explicit RouteButton(QWidget *parent = nullptr);

    // An image for a state (Highlighted | Selected: pressed while selected). A state without an
    // image of its own shows the selected one, then the normal one.
    void setImage(const QPixmap &image, States states);
    QPixmap image(States states) const;
    States state() const;

    // May change at any time; null: no player yet.
    void setPlayer(AudioQueuePlayer *player);
    AudioQueuePlayer *player() const;

    bool isSelected() const;
    QMenu *menu() const { return m_menu; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reload();
    void showMenu();

    QPointer<AudioQueuePlayer> m_player;
    QHash<int, QPixmap> m_images;
    QMenu *m_menu;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RouteButton::States)
