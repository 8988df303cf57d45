/*
 * Offers the player's audio outputs in a popup menu and passes the choice back to the player.
 * Signals from the player lead to reload(), which brings the menu entries, their check marks and
 * the enabled state in line with it. Nothing about the chosen device is stored here: isSelected()
 * asks the player each time, and painting picks the image from that answer and the pressed state.
 */
#include "RouteButton.h"

#include "AudioQueuePlayer.h"
#include "Theme.h"

#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {

// Writes the colour for a style sheet with its alpha, which QColor::name() would leave out by
// default. White at alpha 64 becomes "rgba(255, 255, 255, 64)".
QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
}

QString deviceTitle(const AudioOutputDevice &device)
{
    return device.description.isEmpty() ? device.id : device.description;
}

} // namespace

RouteButton::RouteButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("routeButton"));
    setFocusPolicy(Qt::NoFocus);
    // Stays disabled until reload() finds an output to choose.
    setEnabled(false);
    m_menu->setObjectName(QStringLiteral("routeMenu"));
    m_menu->setFont(Theme::medium(14));
    // The device in use shows in the accent colour, so the entries need no check mark; the frame
    // sets the menu off the dark page below it.
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                                         "QMenu::item { padding: 10px 20px; }"
                                         "QMenu::item:selected { background: %4; }"
                                         "QMenu::item:checked { color: %5; }"
                                         "QMenu::indicator { width: 0; }")
                                  .arg(rgba(Theme::surface()), rgba(Theme::white()), rgba(QColor(255, 255, 255, 64)),
                                       rgba(Theme::separator()), rgba(Theme::accent())));
    connect(this, &QAbstractButton::clicked, this, &RouteButton::showMenu);
}

void RouteButton::setImage(const QPixmap &image, States states)
{
    // The flag combination serves as the key. A null image counts as none, since image() skips it.
    m_images.insert(int(states), image);
    updateGeometry();
    update();
}

QPixmap RouteButton::image(States states) const
{
    // Pressed while selected tries its own image, then the selected one, then the normal one;
    // pressed alone falls straight back to normal.
    for (const States candidate : {states, states & ~States(Highlighted), States(Normal)}) {
        const QPixmap found = m_images.value(int(candidate));
        if (!found.isNull())
            return found;
    }
    return {};
}

RouteButton::States RouteButton::state() const
{
    States states = Normal;
    if (isDown())
        states |= Highlighted;
    if (isSelected())
        states |= Selected;
    return states;
}

AudioQueuePlayer *RouteButton::player() const
{
    return m_player;
}

void RouteButton::setPlayer(AudioQueuePlayer *player)
{
    if (player == m_player)
        return;
    // The old player must be cut off, or its signals would go on refreshing a button that shows
    // another player.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player) {
        connect(m_player, &AudioQueuePlayer::outputDevicesChanged, this, &RouteButton::reload);
        connect(m_player, &AudioQueuePlayer::outputDeviceChanged, this, &RouteButton::reload);
        // Queued so that reload() runs after the player is gone. m_player is null by then, which
        // empties the menu and disables the button.
        connect(m_player, &QObject::destroyed, this, &RouteButton::reload, Qt::QueuedConnection);
    }
    reload();
}

bool RouteButton::isSelected() const
{
    if (!m_player)
        return false;
    const AudioOutputDevice device = m_player->outputDevice();
    return !device.isNull() && !device.isDefault;
}

void RouteButton::reload()
{
    const QList<AudioOutputDevice> devices = m_player ? m_player->outputDevices() : QList<AudioOutputDevice>();
    const QString current = m_player ? m_player->outputDevice().id : QString();

    // The entries stay while the list does, so that an action being triggered is not deleted
    // under it when the choice changes the device in use.
    QList<QAction *> actions = m_menu->actions();
    bool same = actions.size() == devices.size();
    // The size check before the loop keeps the index in range. The order counts too: the same
    // devices in another order rebuild the menu.
    for (qsizetype i = 0; same && i < devices.size(); ++i)
        same = actions[i]->data().value<AudioOutputDevice>() == devices[i];
    if (!same) {
        m_menu->clear();
        for (const AudioOutputDevice &device : devices) {
            QAction *action = m_menu->addAction(deviceTitle(device));
            action->setCheckable(true);
            action->setData(QVariant::fromValue(device));
            // The device is captured by value because the list ends with this call. The player is
            // looked up at the time of the click, as it may have changed or gone since. For the
            // default entry an empty device is passed instead of the device itself.
            connect(action, &QAction::triggered, this, [this, device] {
                if (m_player)
                    m_player->setOutputDevice(device.isDefault ? AudioOutputDevice() : device);
            });
        }
        actions = m_menu->actions();
    }
    // Runs for kept entries as well, since a switch of device can leave the list unchanged.
    for (QAction *action : std::as_const(actions))
        action->setChecked(action->data().value<AudioOutputDevice>().id == current);

    setEnabled(!devices.isEmpty());
    // Closes a menu that is open when the last output disappears.
    if (devices.isEmpty())
        m_menu->hide();
    update();
}

void RouteButton::showMenu()
{
    if (m_menu->actions().isEmpty())
        return;
    // Opens at the button's lower left corner. popup() returns at once, so device changes keep
    // reaching reload() while the menu is up.
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize RouteButton::sizeHint() const
{
    const QPixmap normal = image(Normal);
    if (normal.isNull())
        return QSize(Theme::kRowHeight, Theme::kRowHeight);
    // Logical size: an image of 88 by 88 pixels at ratio 2 asks for 44 by 44.
    return normal.deviceIndependentSize().toSize();
}

void RouteButton::paintEvent(QPaintEvent *)
{
    const QPixmap shown = image(state());
    if (shown.isNull())
        return;
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QSizeF size = shown.deviceIndependentSize();
    // Rounding keeps the image off half positions: 25 wide in a button of 44 gives 9.5, drawn at
    // 10.
    painter.drawPixmap(QPointF(std::round((width() - size.width()) / 2), std::round((height() - size.height()) / 2)),
                       shown);
}
