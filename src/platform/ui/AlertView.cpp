/*
 * Lays a dimming sheet with a centred card over the key window and reports the chosen button's
 * index to a handler. The constructor builds the card, and present() then attaches the alert to
 * the window, lists it and gives it the focus. Button clicks and Escape both end in
 * dismissWithClickedButtonIndex, which m_done lets through once. Closing deletes the alert, so it
 * must be created with new.
 */
#include "AlertView.h"

#include "AppWindow.h"
#include "Theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// The pointers turn null when an alert is deleted, so an alert need not take itself off the list;
// present() clears out the null entries.
QList<QPointer<AlertView>> &shownAlerts()
{
    static QList<QPointer<AlertView>> list;
    return list;
}
} // namespace

AlertView::AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
                     const QStringList &otherButtonTitles, Handler handler)
    : m_title(title)
    , m_message(message)
    , m_hasCancel(!cancelButtonTitle.isEmpty())
    , m_handler(std::move(handler))
{
    // The cancel title goes in first, so that its index is 0, as cancelButtonIndex() reports.
    if (m_hasCancel)
        m_buttonTitles.append(cancelButtonTitle);
    m_buttonTitles.append(otherButtonTitles);

    setObjectName(QStringLiteral("AlertView"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass does not paint its style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("AlertView { background: rgba(0, 0, 0, 150); }"));
    setFocusPolicy(Qt::StrongFocus);

    // The dark raised card of the application's sheets, its buttons in the accent colour.
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("alertBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(QStringLiteral("#alertBox { background: %1; border-radius: 12px; }"
                                        "QLabel { color: white; background: transparent; }"
                                        "#alertMessage { color: rgb(200, 200, 200); }"
                                        "QPushButton { color: %2; border: none; padding: 8px; background: transparent; }"
                                        "QPushButton:pressed { background: rgba(255, 255, 255, 30); }")
                             .arg(Theme::raised().name(), Theme::accent().name()));
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(16, 18, 16, 6);
    layout->setSpacing(6);
    auto *titleLabel = new QLabel(m_title, m_box);
    titleLabel->setObjectName(QStringLiteral("alertTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(Theme::demiBold(16));
    titleLabel->setVisible(!m_title.isEmpty());
    layout->addWidget(titleLabel);
    auto *messageLabel = new QLabel(m_message, m_box);
    messageLabel->setObjectName(QStringLiteral("alertMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFont(Theme::medium(14));
    messageLabel->setVisible(!m_message.isEmpty());
    layout->addWidget(messageLabel);

    // Two buttons side by side, more stacked.
    QBoxLayout *buttons = m_buttonTitles.size() == 2 ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                                     : static_cast<QBoxLayout *>(new QVBoxLayout);
    layout->addLayout(buttons);
    for (int i = 0; i < m_buttonTitles.size(); ++i) {
        auto *button = new QPushButton(m_buttonTitles[i], m_box);
        button->setObjectName(QStringLiteral("alertButton%1").arg(i));
        button->setFont(Theme::medium(15));
        // Without a cancel button, index 0 is an ordinary button and keeps the medium font.
        if (i == 0 && m_hasCancel)
            button->setFont(Theme::demiBold(15));
        connect(button, &QPushButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i); });
        buttons->addWidget(button);
        m_buttons.append(button);
    }
}

// An index out of range gives null.
QPushButton *AlertView::button(int index) const
{
    return m_buttons.value(index);
}

QList<AlertView *> AlertView::visibleAlerts()
{
    QList<AlertView *> alerts;
    // A dismissed alert can still exist while its handler runs, so m_done is checked as well as
    // the pointer.
    for (const QPointer<AlertView> &alert : shownAlerts())
        if (alert && !alert->m_done)
            alerts.append(alert.data());
    return alerts;
}

void AlertView::present()
{
    AppWindow *window = AppWindow::keyWindow();
    if (window) {
        // Changing the parent hides a widget, so this comes before show(); layoutInParent() also
        // needs the parent for its size.
        setParent(window);
        window->installEventFilter(this);
    }
    shownAlerts().removeAll(nullptr);
    shownAlerts().append(this);
    layoutInParent();
    QWidget::show();
    raise();
    // Escape reaches keyPressEvent only while the alert or a child passing the key on has the
    // focus.
    setFocus();
}

void AlertView::layoutInParent()
{
    const QSize area = parentWidget() ? parentWidget()->size() : QSize(AppWindow::kWidth, AppWindow::kHeight);
    setGeometry(QRect(QPoint(0, 0), area));
    const int width = 270;
    m_box->setFixedWidth(width);
    // The width is fixed first, because the height of the wrapped labels depends on it, and the
    // centring below needs that height. In an area 320 wide the card's left edge is at (320 - 270)
    // / 2 = 25.
    m_box->adjustSize();
    m_box->move((area.width() - width) / 2, (area.height() - m_box->height()) / 2);
}

bool AlertView::eventFilter(QObject *watched, QEvent *event)
{
    // The window already has its new size when this event arrives. The event is passed on, so the
    // window still handles it itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutInParent();
    return QWidget::eventFilter(watched, event);
}

void AlertView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_hasCancel) {
        dismissWithClickedButtonIndex(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex)
{
    if (m_done)
        return;
    // Set before the handler runs, so a second dismissal from inside the handler returns at once.
    // Hiding first also keeps this sheet from covering what the handler shows.
    m_done = true;
    hide();
    const Handler handler = std::move(m_handler);
    if (handler)
        handler(buttonIndex);
    close(); // deletes the alert
}
