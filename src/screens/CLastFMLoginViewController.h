#pragma once

#include "ViewController.h"

#include <memory>

class ActivityIndicator;
class QPushButton;
class TextField;
namespace Ui {
class CLastFMLoginViewController;
}

// The Last.fm sign-in form, presented over the settings: a user name and a password for a mobile
// session. On success the session key goes to the credential store and the user name (as the
// service spells it) to user defaults, both to the Last.fm client, and the form closes; on
// failure it says why and empties the password. A request still running when the form is
// cancelled completes, and its session is kept.
class CLastFMLoginViewController : public ViewController
{
    Q_OBJECT
public:
    CLastFMLoginViewController();
    ~CLastFMLoginViewController() override;

    QWidget *containerView() const { return m_containerView; }
    QWidget *contentContainerView() const { return m_contentContainerView; }
    TextField *usernameTextField() const { return m_usernameTextField; }
    TextField *passwordTextField() const { return m_passwordTextField; }
    QPushButton *doneButton() const { return m_doneButton; }
    ActivityIndicator *activityIndicator() const { return m_activityIndicator; }
    QPushButton *cancelButton() const;

    void keyboardWillShow();
    void keyboardWillHide();

    void textFieldEditingChanged(TextField *sender);
    bool textFieldShouldReturn(TextField *textField);
    void doneButtonTapped(QPushButton *sender);
    void cancelButtonTapped(QPushButton *sender);

    static constexpr int kAnimationMs = 300;
    // Where the form's top edge goes while the keyboard is up.
    static constexpr int kRaisedY = -100;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;

private:
    void resignBothFields();
    void showForm(bool shown);
    void signInFailed(const QString &text);

    std::unique_ptr<Ui::CLastFMLoginViewController> m_ui;
    QWidget *m_containerView = nullptr;
    QWidget *m_contentContainerView = nullptr;
    TextField *m_usernameTextField = nullptr;
    TextField *m_passwordTextField = nullptr;
    QPushButton *m_doneButton = nullptr;
    ActivityIndicator *m_activityIndicator = nullptr;
};
