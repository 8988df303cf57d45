#include "WebView.h"

#include "CookieStorage.h"
#include "UILogging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <utility>

namespace {

// The web engine's cookies as one store of the shared cookie storage. The engine reports its
// cookies asynchronously, so the store keeps a mirror of them.
class WebEngineCookies : public QObject, public CookieStorage::Store
{
public:
    explicit WebEngineCookies(QWebEngineCookieStore *store)
        : m_store(store)
    {
        connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
            m_cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
            m_cookies.append(cookie);
        });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
            m_cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
        });
        store->loadAllCookies();
    }

    QList<QNetworkCookie> storedCookies() const override { return m_cookies; }

    void removeCookie(const QNetworkCookie &cookie) override
    {
        m_cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
        m_store->deleteCookie(cookie);
    }

private:
    QWebEngineCookieStore *m_store;
    QList<QNetworkCookie> m_cookies;
};

WebView::NavigationType typeOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return WebView::NavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted: return WebView::NavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return WebView::NavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload: return WebView::NavigationType::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return WebView::NavigationType::Redirect;
    case QWebEnginePage::NavigationTypeTyped: return WebView::NavigationType::Typed;
    default: return WebView::NavigationType::Other;
    }
}

} // namespace

class WebView::Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile *profile, WebView *owner)
        : QWebEnginePage(profile, owner)
        , m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return true;
        return m_owner->acceptNavigation(url, typeOf(type));
    }

private:
    WebView *m_owner;
};

namespace {

// The web engine's profile lives as long as the process, as the engine wants; its cookie store
// joins the cookie storage of whichever composition root makes a web view.
WebEngineCookies *g_webCookies = nullptr;

} // namespace

QWebEngineProfile *WebView::profile()
{
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QStringLiteral("Zarnik")); // persistent
        g_webCookies = new WebEngineCookies(p->cookieStore());
        g_webCookies->setParent(p);
        return p;
    }();
    return profile;
}

WebView::WebView(QWidget *parent)
    : QWidget(parent)
    , m_view(new QWebEngineView(this))
{
    m_view->setObjectName(QStringLiteral("engineView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    makePage();
    CookieStorage::shared().addStore(g_webCookies); // made with the profile
    // The engine tears its profiles down as the application ends; a page must not outlive that,
    // and a web view kept by a shared object would.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        unload();
    });
}

WebView::~WebView()
{
    unload();
}

void WebView::makePage()
{
    m_page = new Page(profile(), this);
    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebView::loadingChanged);
}

void WebView::unload()
{
    if (!m_page)
        return;
    // The page must go before the view that shows it.
    m_view->setPage(nullptr);
    delete std::exchange(m_page, nullptr);
}

void WebView::loadRequest(const QUrl &url)
{
    if (!m_page && !m_quitting)
        makePage();
    if (m_page)
        m_page->load(url);
}

QUrl WebView::currentURL() const
{
    return m_page ? m_page->url() : QUrl();
}

void WebView::evaluateJavaScript(const QString &script, std::function<void(const QString &)> done)
{
    if (!m_page)
        return;
    QPointer<WebView> self(this);
    m_page->runJavaScript(script, [self, done = std::move(done)](const QVariant &result) {
        if (self && done)
            done(result.typeId() == QMetaType::QString ? result.toString() : QString());
    });
}

void WebView::setContentInset(const QMargins &inset)
{
    layout()->setContentsMargins(inset);
}

QMargins WebView::contentInset() const
{
    return layout()->contentsMargins();
}

bool WebView::acceptNavigation(const QUrl &url, NavigationType type)
{
    const bool accepted = !m_shouldStart || m_shouldStart(url, type);
    if (!accepted)
        m_refused = url;
    return accepted;
}

void WebView::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (!m_refused.isEmpty() && info.url() == m_refused && !m_inLoad)
            return; // a refused navigation is no load
        if (m_inLoad)
            return; // redirects and the like belong to the load already started
        m_inLoad = true;
        if (m_didStart)
            m_didStart();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_refused.clear();
        if (!m_inLoad)
            return;
        m_inLoad = false;
        if (m_didFinish)
            m_didFinish();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_refused.clear();
        if (!m_inLoad)
            return;
        m_inLoad = false;
        qCDebug(lcUI) << "page load failed:" << info.errorCode();
        if (m_didFail)
            m_didFail(info.errorString());
        return;
    }
}
