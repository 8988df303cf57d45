/*
 * Applies the theme to widgets that a page's layout has already created: its header bar, its
 * ground and its header buttons. The functions keep no state and read the theme's colours and
 * fonts at the time of the call, so a later change of theme needs another call.
 */
#include "PageHeader.h"

#include "Theme.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

QIcon backChevron(qreal ratio)
{
    QPixmap pixmap(QSize(12, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(2.5, 10), QPointF(9, 17)}));
    return QIcon(pixmap);
}

} // namespace

void dressPageHeader(QWidget *header, QLabel *title)
{
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names the header itself, so the rule does not spread to its children; the
    // object name must therefore be set beforehand. HexArgb keeps the separator's alpha, which
    // plain name() would drop.
    header->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border-bottom: 1px solid %3; }")
                              .arg(header->objectName(), Theme::surface().name(), Theme::separator().name(QColor::HexArgb)));
    title->setFont(Theme::demiBold(17));
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Theme::white());
    title->setPalette(palette);
}

void dressPageView(QWidget *view)
{
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Theme::ground());
    view->setPalette(palette);
}

void dressHeaderButton(QPushButton *button, bool isBack)
{
    button->setFont(Theme::medium(16));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 10px; }"
                                         "QPushButton:pressed { color: %2; }")
                              .arg(Theme::accent().name(), Theme::accent().darker(130).name()));
    if (isBack) {
        // The pixel ratio is read once, here, and the icon is not redrawn if the button later
        // moves to another screen.
        button->setIcon(backChevron(button->devicePixelRatioF()));
        button->setIconSize(QSize(12, 20));
        // Added after the general rule, so at equal weight it wins: the left padding becomes 8px
        // and the right one stays 10px.
        button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { text-align: left; padding-left: 8px; }"));
    }
}
