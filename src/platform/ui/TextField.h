#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

// Posted on the default notification centre, without a payload, when the keyboard comes up
// (a text field takes the focus while none had it) and when it goes down (the focus leaves the
// text fields). Moving from one field to another keeps it up.
inline const QString UIKeyboardWillShowNotification = QStringLiteral("UIKeyboardWillShowNotification");
inline const QString UIKeyboardWillHideNotification = QStringLiteral("UIKeyboardWillHideNotification");

// A line edit that says when editing begins and ends and keeps a view at its right end. Editing
// begins when the field takes the focus and ends when it gives it up; the window merely losing
// activation (or a popup opening) ends nothing. Return is returnPressed, a change by the user is
// textEdited, secure entry is the password echo mode, and the placeholder is QLineEdit's own.
class TextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);
    ~TextField() override;

    bool isEditing() const { return m_editing; }

    void setPlaceholderColor(const QColor &color);

    // A view at the right end of the field, as high as the field and always shown; the text
    // stops before it. The field takes it over.
    void setRightView(QWidget *view);
    QWidget *rightView() const { return m_rightView; }

    // Whether the keyboard is up: a text field is being edited.
    static bool isKeyboardShown();

Q_SIGNALS:
    void didBeginEditing();
    void didEndEditing();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void beginEditing();
    void endEditing();
    void placeRightView();

    bool m_editing = false;
    QPointer<QWidget> m_rightView;
};
