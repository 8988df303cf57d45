/*
 * Signs the user in to VK by leading a web view through the OAuth page and reading the token out
 * of the address it ends on. A client that is already signed in is answered at once; otherwise the
 * page kept by the client is presented, its web view gets handlers for this attempt, and only then
 * is the authorize address loaded. A finished load is judged by its text and address: a redirect
 * with a usable token and user id is stored and reported as success, an address that mentions an
 * error ends in failure, and other pages stay open for the user.
 */
#include "KQVKLogin.h"

#include "AlertView.h"
#include "AppConfig.h"
#include "CWebViewController.h"
#include "Callback.h"
#include "Keychain.h"
#include "LogRedaction.h"
#include "NetworkActivity.h"
#include "ServicesLogging.h"
#include "StringExtensions.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WebView.h"

#include <QUrlQuery>

namespace {

QUrl authorizeURL()
{
    // The same endpoint is the base of the redirect address and the one isRedirectPage compares
    // with. If the two differed, the page carrying the token would not be recognised.
    const QString endpoint = AppConfig::vkOAuthEndpoint();
    // Fixed text, sent as it stands.
    const QString address = endpoint + QStringLiteral("/authorize?client_id=") + AppConfig::vkAppID()
                            + QStringLiteral("&scope=offline,wall,audio,friends&redirect_uri=") + endpoint
                            + QStringLiteral("/blank.html&display=touch&response_type=token");
    return QUrl(address, QUrl::TolerantMode);
}

// Only VK's own redirect page hands out a sign-in: a page elsewhere whose address merely holds
// "access_token" is not one.
bool isRedirectPage(const QUrl &url)
{
    const QUrl endpoint(AppConfig::vkOAuthEndpoint());
    // Ports are compared with the default filled in, so for an https endpoint an address without a
    // port equals one that says 443.
    return url.scheme() == endpoint.scheme() && url.host().compare(endpoint.host(), Qt::CaseInsensitive) == 0
           && url.port(endpoint.scheme() == u"https" ? 443 : 80) == endpoint.port(endpoint.scheme() == u"https" ? 443 : 80)
           && url.path() == u"/blank.html";
}

bool isNumeric(const QString &text)
{
    // std::all_of is true for an empty text, hence the separate test. Only ASCII digits pass;
    // QChar::isDigit would also let in the digits of other scripts.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An address for the log: without its query and fragment, where a token or the user's id travel.
QString loggable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

std::shared_ptr<CWebViewController> webViewController(const KQVK &vk)
{
    // The client holds the page as a plain QObject and this cast is unchecked, so whatever is
    // given to setSignInPage must be a CWebViewController. A null page stays null.
    return std::static_pointer_cast<CWebViewController>(vk.signInPage());
}

void loginInViewController(KQVK &vk, ViewController *viewController, KQVK::Success success, KQVK::Failure failure)
{
    if (vk.isAuth()) {
        callIfSet(success);
        return;
    }
    if (!vk.signInPage())
        vk.setSignInPage(std::make_shared<CWebViewController>());
    const std::shared_ptr<CWebViewController> page = webViewController(vk);
    viewController->present(page, true);
    page->view();
    WebView *webView = page->webView();

    // The page outlives a single sign-in, so the handlers are set on each attempt to carry the
    // callbacks of this call.
    webView->setShouldStartLoadHandler([failure](const QUrl &url, WebView::NavigationType) {
        if (url.toString().contains(u"user_denied")) {
            callIfSet(failure);
            return false;
        }
        return true;
    });
    webView->setDidStartLoadHandler([] { NetworkActivity::shared().incrementActivityCount(); });
    webView->setDidFinishLoadHandler([page, webView, success, failure] {
        NetworkActivity::shared().decrementActivityCount();
        // The address is read before the script runs and is captured by value, so the checks below
        // concern the page that finished loading, whenever its text arrives.
        const QUrl url = webView->currentURL();
        const QString address = url.toString();
        webView->evaluateJavaScript(QStringLiteral("document.documentElement.innerText"),
                                    [page, url, address, success, failure](const QString &text) {
            if (text.compare(u"security breach", Qt::CaseInsensitive) == 0) {
                auto *alert = new AlertView(QStringLiteral("Невозможно авторизироваться"),
                                            QStringLiteral("Возможно Вы пытаетесь зайти из необычного места. "
                                                           "Попробуйте авторизироваться на сайте ")
                                                + AppConfig::vkDomain() + QStringLiteral(" и повторите попытку"),
                                            QStringLiteral("Ok"), {});
                alert->present();
                return;
            }
            if (address.contains(u"access_token") && isRedirectPage(url)) {
                const std::optional<QString> token = stringBetweenString(u"access_token=", u"&", address);
                // Takes everything after the last "&user_id=": an address ending in "&user_id=42"
                // gives "42". Without that marker split() returns the whole address, and with
                // further parameters behind the id they stay attached; isNumeric refuses both.
                const QString userID = address.split(QStringLiteral("&user_id=")).last();
                if (token && !token->isEmpty() && isNumeric(userID)) {
                    qCInfo(lcVK).noquote() << QStringLiteral("User id: %1").arg(userID);
                    // Token and id are written before the page is dismissed, so the success
                    // callback runs with the sign-in already stored.
                    Keychain::standard().setValue(UD_TOKEN_VK, *token);
                    UserDefaults::standard().setString(UD_USER_ID_VK, userID);
                    UserDefaults::standard().synchronize();
                    page->dismiss(true, [success] {
                        callIfSet(success);
                    });
                    return;
                }
            }
            if (address.contains(u"error")) {
                qCInfo(lcVK).noquote() << QStringLiteral("Error: %1").arg(redactedForLog(loggable(url)));
                page->dismiss(true, [failure] {
                    callIfSet(failure);
                });
            }
        });
    });
    webView->setDidFailLoadHandler([page, failure](const QString &description) {
        NetworkActivity::shared().decrementActivityCount();
        qCInfo(lcVK).noquote() << QStringLiteral("Error: %1").arg(redactedForLog(description));
        page->dismiss(true, [failure] {
            callIfSet(failure);
        });
    });

    webView->loadRequest(authorizeURL());
}
