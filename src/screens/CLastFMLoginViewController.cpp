/*
 * Takes a user name and a password, asks the Last.fm client for a session and stores what comes
 * back. buildView makes and styles the widgets, and viewDidLoad adds the keyboard observers and
 * the tap that lowers the keyboard. Both the button and the return key of the password field end
 * in doneButtonTapped, which hides the form behind a spinner and starts the request. The reply
 * then either stores the session and closes the form, or goes to signInFailed, which brings the
 * form back for another try.
 */
#include "CLastFMLoginViewController.h"

#include "ActivityIndicator.h"
#include "Keychain.h"
#include "LastFMClient.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "TapGestureRecognizer.h"
#include "TextField.h"
#include "Theme.h"
#include "UIAlertViewExtensions.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ui_CLastFMLoginViewController.h"

#include <QPointer>
#include <QPushButton>

#include <optional>

namespace {

const QColor kLastFMRed(196, 30, 35);

// A reply's field as text, or none when it is absent, null or empty: an empty session key
// would be stored and sent as if it were one.
std::optional<QString> presentText(const QVariantMap &reply, const QString &key)
{
    const QVariant value = reply.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // A number passes as its text, while a list or a map has no text form, comes out empty and so
    // counts as absent.
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

CLastFMLoginViewController::CLastFMLoginViewController() = default;

CLastFMLoginViewController::~CLastFMLoginViewController() = default;

QPushButton *CLastFMLoginViewController::cancelButton() const
{
    // Null until buildView has made the layout.
    return m_ui ? m_ui->cancelButton : nullptr;
}

void CLastFMLoginViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CLastFMLoginViewController>();
    m_ui->setupUi(view);
    m_containerView = m_ui->containerView;
    m_contentContainerView = m_ui->contentContainerView;
    m_usernameTextField = m_ui->usernameTextField;
    m_passwordTextField = m_ui->passwordTextField;
    m_doneButton = m_ui->doneButton;
    m_activityIndicator = m_ui->activityIndicator;

    // What the layout wires: the actions and the fields' delegate.
    for (TextField *field : {m_usernameTextField, m_passwordTextField}) {
        connect(field, &QLineEdit::textEdited, this, [this, field] { textFieldEditingChanged(field); });
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
    }
    connect(m_doneButton, &QPushButton::clicked, this, [this] { doneButtonTapped(m_doneButton); });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { cancelButtonTapped(m_ui->cancelButton); });

    // The look: the dark ground, the service's red badge, quiet fields and the orange button.
    view->setAutoFillBackground(true);
    QPalette ground = view->palette();
    ground.setColor(QPalette::Window, Theme::ground());
    view->setPalette(ground);
    m_ui->logoLabel->setFont(Theme::demiBold(30));
    m_ui->logoLabel->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; border-radius: 10px; }")
                                       .arg(kLastFMRed.name()));
    m_ui->captionLabel->setFont(Theme::medium(13));
    m_ui->captionLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::secondary().lighter(150).name()));
    for (TextField *field : {m_usernameTextField, m_passwordTextField}) {
        field->setFont(Theme::medium(16));
        field->setPlaceholderColor(Theme::secondary());
        // The border is white at alpha 30, and HexArgb keeps that alpha in the name; the plain
        // name() would drop it and give an opaque white line. The focused field swaps only the
        // border's colour.
        field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background-color: %1; border: 1px solid %2;"
                                            " border-radius: 8px; padding: 0 12px; }"
                                            "QLineEdit:focus { border-color: %3; }")
                                 .arg(Theme::surface().lighter(160).name(), QColor(255, 255, 255, 30).name(QColor::HexArgb),
                                      Theme::accent().name()));
    }
    m_doneButton->setFont(Theme::demiBold(16));
    m_doneButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: black; background-color: rgb(245, 160, 47); border: none; border-radius: 22px; }"
        "QPushButton:pressed { background-color: rgb(214, 138, 38); }"
        "QPushButton:disabled { color: rgba(0, 0, 0, 140); background-color: rgba(245, 160, 47, 90); }"));
    m_ui->cancelButton->setFont(Theme::medium(16));
    m_ui->cancelButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(245, 160, 47); background: transparent;"
                                                     " border: none; text-align: left; padding-left: 11px; }"
                                                     "QPushButton:pressed { color: rgb(214, 138, 38); }"));
    m_activityIndicator->setColor(Theme::white());
    // The spinner starts out clear, the opposite of the form; showForm fades the two against each
    // other.
    UIAnimation::setOpacity(m_activityIndicator, 0);
}

void CLastFMLoginViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(UIKeyboardWillShowNotification, this, [this](const Notification &) { keyboardWillShow(); });
    center.addObserver(UIKeyboardWillHideNotification, this, [this](const Notification &) { keyboardWillHide(); });

    // A tap outside the fields lowers the keyboard; a tap on a field is that field's.
    auto *tap = new TapGestureRecognizer(this, [this](TapGestureRecognizer *recognizer) {
        // childAt gives the deepest widget under the tap, so the loop climbs through the parents:
        // a hit on something inside a field still counts as the field's. A tap on the bare view
        // gives null, skips the loop and lowers the keyboard.
        const QWidget *hit = view()->childAt(recognizer->locationInView().toPoint());
        for (; hit; hit = hit->parentWidget()) {
            if (qobject_cast<const TextField *>(hit))
                return;
        }
        resignBothFields();
    });
    tap->attachTo(view());
}

void CLastFMLoginViewController::resignBothFields()
{
    // Both are cleared without asking which one has the focus; for the other the call changes
    // nothing.
    m_usernameTextField->clearFocus();
    m_passwordTextField->clearFocus();
}

void CLastFMLoginViewController::keyboardWillShow()
{
    // Only the top edge moves, the size and the left edge stay. With kRaisedY at -100 the form
    // slides 100 up from its resting place at 0, and keyboardWillHide brings it back to 0.
    QRect frame = m_containerView->geometry();
    frame.moveTop(kRaisedY);
    UIAnimation::animateFrame(m_containerView, frame, UIAnimation::Timing(kAnimationMs));
}

void CLastFMLoginViewController::keyboardWillHide()
{
    QRect frame = m_containerView->geometry();
    frame.moveTop(0);
    UIAnimation::animateFrame(m_containerView, frame, UIAnimation::Timing(kAnimationMs));
}

void CLastFMLoginViewController::textFieldEditingChanged(TextField *)
{
    // The button needs text in both fields. Nothing is trimmed, so a single space counts as text.
    m_doneButton->setEnabled(!m_usernameTextField->text().isEmpty() && !m_passwordTextField->text().isEmpty());
}

bool CLastFMLoginViewController::textFieldShouldReturn(TextField *textField)
{
    // The field tagged 1 hands the focus on to the password. Any other field submits the form, one
    // without a tag included, since a missing property reads as 0.
    if (textField->property("tag").toInt() == 1) {
        m_passwordTextField->setFocus(Qt::OtherFocusReason);
    } else {
        m_passwordTextField->clearFocus();
        doneButtonTapped(nullptr);
    }
    return true;
}

void CLastFMLoginViewController::cancelButtonTapped(QPushButton *)
{
    // Also the way out after a successful sign-in, called with a null sender then.
    dismiss(true);
}

// The form fades out for the request and back in after a failure. While it is out it takes
// neither clicks nor keys, from the moment the fade starts.
void CLastFMLoginViewController::showForm(bool shown)
{
    m_contentContainerView->setEnabled(shown);
    UIAnimation::animateOpacity(m_contentContainerView, shown ? 1 : 0, UIAnimation::Timing(kAnimationMs));
    // The spinner runs opposite to the form over the same time, so one fades in as the other fades
    // out.
    UIAnimation::animateOpacity(m_activityIndicator, shown ? 0 : 1, UIAnimation::Timing(kAnimationMs));
}

void CLastFMLoginViewController::doneButtonTapped(QPushButton *)
{
    resignBothFields();
    const QString username = m_usernameTextField->text();
    const QString password = m_passwordTextField->text();
    // The return key leads here whether or not the button is enabled, so the fields are checked
    // again before anything is sent.
    if (username.isEmpty() || password.isEmpty())
        return;

    showForm(false);
    m_activityIndicator->startAnimating();

    // Counted up once for each request; both callbacks count down as their first step, before any
    // early return, so that the activity count comes out even.
    NetworkActivity::shared().incrementActivityCount();
    // The success is kept even when the form has gone meanwhile; only the form's own part is
    // skipped then.
    const QPointer<CLastFMLoginViewController> self(this);
    // The callbacks capture the QPointer and not this: it reads as null once the form is
    // destroyed, so a late reply can still be handled without touching the dead form.
    LastFMClient::sharedClient().getSessionForUser(
        username, password,
        [self](const QVariantMap &reply) {
            NetworkActivity::shared().decrementActivityCount();
            const std::optional<QString> key = presentText(reply, QStringLiteral("key"));
            const std::optional<QString> name = presentText(reply, QStringLiteral("name"));
            // Both parts are needed. A reply with a key but no name stores nothing and is reported
            // as a failure.
            if (!key || !name) {
                if (self)
                    self->signInFailed(QStringLiteral("Произошла неизвестная ошибка"));
                return;
            }
            LastFMClient &client = LastFMClient::sharedClient();
            client.setSession(key);
            client.setUsername(name);
            Keychain::standard().setValue(UD_LAST_FM_SESSION, *key);
            UserDefaults &defaults = UserDefaults::standard();
            defaults.setString(UD_LAST_FM_USER_NAME, *name);
            // The client and both stores are filled before the form closes, so whoever looks after
            // the dismissal finds the new session.
            defaults.synchronize();
            if (self)
                self->cancelButtonTapped(nullptr);
        },
        [self](const LastFMError &error) {
            NetworkActivity::shared().decrementActivityCount();
            if (self)
                self->signInFailed(error.description);
        });
}

void CLastFMLoginViewController::signInFailed(const QString &text)
{
    // The user name stays for the next try. showForm comes last and enables the fields again,
    // which doneButtonTapped had disabled.
    m_passwordTextField->setText(QString());
    presentErrorWithText(text);
    showForm(true);
}
