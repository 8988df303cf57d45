#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Sharing to Twitter and Facebook through their public share pages (build-time addresses): the
// service is available when the desktop can open a web address, and showing the sheet opens the
// share page in the browser with the text and the link the page takes.
class SocialComposer
{
public:
    enum ServiceType { ServiceTypeTwitter, ServiceTypeFacebook };
    enum Result { ResultCancelled = 0, ResultDone = 1 };
    using CompletionHandler = std::function<void(Result)>;

    static bool isAvailableForServiceType(ServiceType type);

    explicit SocialComposer(ServiceType type);

    ServiceType serviceType() const { return m_type; }
    void setInitialText(const QString &text) { m_text = text; }
    QString initialText() const { return m_text; }
    // The link the post carries; a second one replaces the first.
    void addURL(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }

    // The page opened: Twitter's intent takes the text and the link (text, url); Facebook's
    // sharer takes only the link (u). Every value is percent-encoded.
    QUrl shareURL() const;

    // Opens the share page; the result is done once the browser has it, cancelled when nothing
    // could open it.
    void present();

private:
    ServiceType m_type;
    QString m_text;
    QUrl m_url;
    CompletionHandler m_completion;
};
