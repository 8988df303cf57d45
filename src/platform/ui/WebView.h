#pragma once

#include <QMargins>
#include <QUrl>
#include <QWidget>

#include <functional>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// A web page view whose four load events (should start, did start, did finish, did fail) are
// handlers. Each main-frame load
// gives exactly one start and then one finish or one failure; a navigation the should-start
// handler refuses gives neither (a load it cuts short, such as a refused redirect, finishes with
// the page it was on). Setting a handler replaces the one set before.
class WebView : public QWidget
{
    Q_OBJECT
public:
    enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, Redirect, Typed, Other };
    using ShouldStartHandler = std::function<bool(const QUrl &url, NavigationType type)>;
    using LoadHandler = std::function<void()>;
    using FailHandler = std::function<void(const QString &localizedDescription)>;

    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    void setShouldStartLoadHandler(ShouldStartHandler handler) { m_shouldStart = std::move(handler); }
    void setDidStartLoadHandler(LoadHandler handler) { m_didStart = std::move(handler); }
    void setDidFinishLoadHandler(LoadHandler handler) { m_didFinish = std::move(handler); }
    void setDidFailLoadHandler(FailHandler handler) { m_didFail = std::move(handler); }

    // Loads into a fresh page after unload().
    void loadRequest(const QUrl &url);
    // Lets the page go, and with it the engine's processes for it, until the next load.
    void unload();
    bool hasPage() const { return m_page != nullptr; }
    // The address of the page's current request.
    QUrl currentURL() const;
    // Runs the script in the page; the result arrives later, as text (empty when it is not text).
    void evaluateJavaScript(const QString &script, std::function<void(const QString &result)> done);

    // Room above (and around) the page's content, as a scroll view's content inset.
    void setContentInset(const QMargins &inset);
    QMargins contentInset() const;

    QWebEngineView *engineView() const { return m_view; }

    // The one persistent browser profile of the application; its cookies belong to the shared
    // cookie storage.
    static QWebEngineProfile *profile();

private:
    class Page;
    bool acceptNavigation(const QUrl &url, NavigationType type);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void makePage();

    QWebEngineView *m_view;
    Page *m_page = nullptr; // none while unloaded and once the application quits
    bool m_quitting = false;
    ShouldStartHandler m_shouldStart;
    LoadHandler m_didStart;
    LoadHandler m_didFinish;
    FailHandler m_didFail;
    bool m_inLoad = false;     // a start was reported, its end not yet
    QUrl m_refused;            // the last navigation refused, whose engine events are swallowed
};
