#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A modal alert inside the window: title, message and buttons. Button 0 is the cancel button
// when there is one, then the others in order. Escape acts as the cancel button. The alert
// deletes itself once a button has been chosen.
class AlertView : public QWidget
{
    Q_OBJECT
public:
    using Handler = std::function<void(int buttonIndex)>;

    AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
              const QStringList &otherButtonTitles, Handler handler = {});

    // Shows the alert over the key window's screens (a window of its own when there is none).
    void present();
    void dismissWithClickedButtonIndex(int buttonIndex);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QStringList buttonTitles() const { return m_buttonTitles; }
    QPushButton *button(int index) const;
    int cancelButtonIndex() const { return m_hasCancel ? 0 : -1; }

    // Every alert on screen, oldest first.
    static QList<AlertView *> visibleAlerts();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutInParent();

    QString m_title;
    QString m_message;
    QStringList m_buttonTitles;
    bool m_hasCancel;
    Handler m_handler;
    QWidget *m_box = nullptr;
    QList<QPushButton *> m_buttons;
    bool m_done = false;
};
