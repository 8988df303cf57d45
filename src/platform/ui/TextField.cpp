/*
 * Turns focus changes into begin and end of editing, and tells the notification centre when the
 * keyboard comes up or goes down. Each field tracks its own editing, while one flag shared by all
 * fields holds the keyboard state, so a move between fields posts nothing. The right view is laid
 * out again on each resize.
 */
#include "TextField.h"

#include "NotificationCenter.h"
#include "SharedInstance.h"

#include <QApplication>
#include <QFocusEvent>

namespace {

bool s_keyboardShown = false;

void postKeyboard(const QString &name)
{
    // Without a notification centre (a widget on its own) there is nobody to tell.
    if (NotificationCenter *center = SharedInstance<NotificationCenter>::get())
        center->post(name);
}

bool keepsTheFocusAway(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

TextField::TextField(QWidget *parent)
    : QLineEdit(parent)
{
}

TextField::~TextField()
{
    // A field destroyed while edited gets no focus-out of its own.
    if (m_editing)
        endEditing();
}

bool TextField::isKeyboardShown()
{
    return s_keyboardShown;
}

void TextField::setPlaceholderColor(const QColor &color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, color);
    setPalette(palette);
}

void TextField::setRightView(QWidget *view)
{
    // Setting the same view again must not delete it; only a replaced one goes.
    if (m_rightView && m_rightView != view)
        m_rightView->deleteLater();
    m_rightView = view;
    if (view) {
        // setParent hides a widget, so it has to be shown again.
        view->setParent(this);
        view->show();
    }
    placeRightView();
}

void TextField::placeRightView()
{
    // In a field 300 wide, a view 40 wide sits at x = 260 and the text gets a right margin of 40.
    // Without a view the margin returns to 0.
    const int width = m_rightView ? m_rightView->width() : 0;
    setTextMargins(0, 0, width, 0);
    if (m_rightView)
        m_rightView->setGeometry(this->width() - width, 0, width, height());
}

void TextField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeRightView();
}

void TextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Still editing when focus returns after a popup or window switch, so the signal is not sent
    // twice.
    if (!m_editing)
        beginEditing();
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_editing && !keepsTheFocusAway(event->reason()))
        endEditing();
}

void TextField::beginEditing()
{
    m_editing = true;
    Q_EMIT didBeginEditing();
    if (!s_keyboardShown) {
        s_keyboardShown = true;
        postKeyboard(UIKeyboardWillShowNotification);
    }
}

void TextField::endEditing()
{
    m_editing = false;
    Q_EMIT didEndEditing();
    // The focus has already moved on: to another field the keyboard stays up for.
    auto *next = qobject_cast<TextField *>(QApplication::focusWidget());
    // A field can still be the focus widget while it is being destroyed; it must not count as the
    // next field.
    if (s_keyboardShown && (!next || next == this)) {
        s_keyboardShown = false;
        postKeyboard(UIKeyboardWillHideNotification);
    }
}
