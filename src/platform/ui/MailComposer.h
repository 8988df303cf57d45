#pragma once

#include "ViewController.h"

#include <QStringList>
#include <QUrl>

#include <memory>

class MailComposer;

// Told once how a mail compose sheet ended; it dismisses the sheet.
class MailComposeDelegate
{
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeController(MailComposer *controller, int result, const QString &error) = 0;
};

// A mail compose sheet handed to the desktop's mail client: it shows the recipients, the subject
// and the body, and "Отправить" opens them as a mailto: address (RFC 6068), where the mail is
// finished and sent. Handing it off reports "sent", closing the sheet "cancelled", a desktop that
// could not take it "failed". Without a delegate the sheet dismisses itself.
class MailComposer : public ViewController
{
    Q_OBJECT
public:
    enum Result { ResultCancelled = 0, ResultSaved = 1, ResultSent = 2, ResultFailed = 3 };

    // A mailto: handler exists on this desktop (see canOpenURL).
    static bool canSendMail();

    void setMailComposeDelegate(std::weak_ptr<MailComposeDelegate> delegate) { m_delegate = std::move(delegate); }
    void setSubject(const QString &subject);
    void setToRecipients(const QStringList &recipients);
    // An HTML body becomes plain text, its links kept as "text (address)".
    void setMessageBody(const QString &body, bool isHTML);

    QString subject() const { return m_subject; }
    QStringList toRecipients() const { return m_recipients; }
    QString plainTextBody() const;

    // mailto:to,to?subject=...&body=..., every value percent-encoded as UTF-8, the body's line
    // breaks as CRLF and the subject's as spaces.
    QUrl mailtoURL() const;

    // What the sheet's two buttons do; only the first answer counts.
    void send();
    void cancel();

protected:
    void buildView(QWidget *view) override;
    void viewDidAppear(bool animated) override;

private:
    void finish(int result, const QString &error);
    void refresh();

    std::weak_ptr<MailComposeDelegate> m_delegate;
    QString m_subject;
    QStringList m_recipients;
    QString m_body;
    bool m_bodyIsHTML = false;
    bool m_finished = false;
};

// The text a reader sees of an HTML fragment: whitespace collapsed, <br> and block ends as line
// breaks, entities decoded, a link as "text (address)" (the address alone when it is its text),
// scripts, styles and comments left out.
QString plainTextFromHTML(const QString &html);
