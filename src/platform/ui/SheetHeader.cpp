/*
 * Lays out a title bar with a button at either end and styles it from the theme. Positions come
 * from the buttons' size hints, so relayout() runs on each resize and has to be called after a
 * button's text changes. The height is fixed, which leaves the width as the one thing that varies.
 */
#include "SheetHeader.h"

#include "Theme.h"

#include <QLabel>
#include <QPushButton>

QFont sheetFont(const QFont &face, int pixels)
{
    QFont font = face;
    font.setPixelSize(pixels);
    return font;
}

SheetHeader::SheetHeader(const QString &title, const QString &cancelTitle, const QString &actionTitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_cancel(new QPushButton(cancelTitle, this))
    , m_action(new QPushButton(actionTitle, this))
{
    setObjectName(QStringLiteral("sheetHeader"));
    setFixedHeight(kHeight);
    // A plain QWidget subclass does not draw its style sheet's background and border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#sheetHeader { border-bottom: 1px solid rgba(255, 255, 255, 26); }"
                                 "QPushButton { color: %1; background: transparent; border: none; padding: 0 4px; }"
                                 "QPushButton:pressed { color: white; }"
                                 "QPushButton:disabled { color: rgba(245, 160, 47, 90); }"
                                 "QLabel { color: white; background: transparent; }")
                      .arg(Theme::accent().name()));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_action->setObjectName(QStringLiteral("actionButton"));
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    m_cancel->setFont(sheetFont(Theme::medium(16), 16));
    m_action->setFont(sheetFont(Theme::demiBold(16), 16));
    m_title->setFont(sheetFont(Theme::demiBold(15), 15));
    m_title->setAlignment(Qt::AlignCenter);
    // Markup in a title is shown as it is written instead of being interpreted.
    m_title->setTextFormat(Qt::PlainText);
    for (QPushButton *button : {m_cancel, m_action}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(kHeight);
        button->setCursor(Qt::PointingHandCursor);
    }
}

void SheetHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SheetHeader::relayout()
{
    // The title stays centred on the bar however wide the two buttons are.
    constexpr int kMargin = 8;
    constexpr int kGap = 8;
    const int cancelWidth = m_cancel->sizeHint().width();
    const int actionWidth = m_action->sizeHint().width();
    m_cancel->setGeometry(kMargin, 0, cancelWidth, kHeight);
    m_action->setGeometry(width() - kMargin - actionWidth, 0, actionWidth, kHeight);
    // Both sides reserve the wider button's space. At width 320 with buttons of 60 and 40, side is
    // 8 + 60 + 8 = 76 and the title gets 168, centred at 160. On a very narrow bar its width stops
    // at 0.
    const int side = kMargin + qMax(cancelWidth, actionWidth) + kGap;
    m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), kHeight);
}
