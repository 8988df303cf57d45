#include "AppDelegate.h"

#include "AppConfig.h"
#include "AppRoot.h"
#include "AppWindow.h"
#include "CRootViewController.h"
#include "ImageLoader.h"
#include "LegacyImport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>

// Off unless asked for (QT_LOGGING_RULES="zarnik.app.startup.info=true"): what a start-up
// measurement waits for.
Q_LOGGING_CATEGORY(lcStartup, "zarnik.app.startup", QtWarningMsg)

namespace {

const QString kCurrentVersionKey = QStringLiteral("currentVersion");

// Reports once when the window is first mapped and once when the root screen has first been
// drawn, then goes. The root's own view may get no paint at all when its children cover it, so
// the first paint of the view or of any widget inside it counts.
class StartupMilestones : public QObject
{
public:
    StartupMilestones(QWindow *window, QWidget *rootView)
        : QObject(rootView)
        , m_window(window)
        , m_rootView(rootView)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && !m_mapped) {
            m_mapped = true;
            qCInfo(lcStartup, "window mapped");
        } else if (event->type() == QEvent::Paint && !m_drawn && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_rootView || m_rootView->isAncestorOf(widget)) {
                m_drawn = true;
                // After this paint pass has been handled: the frame is drawn.
                QMetaObject::invokeMethod(this, [] { qCInfo(lcStartup, "root screen drawn"); }, Qt::QueuedConnection);
            }
        }
        if (m_mapped && m_drawn)
            QCoreApplication::instance()->removeEventFilter(this);
        return false;
    }

private:
    QPointer<QWindow> m_window;
    QWidget *m_rootView; // the parent of this
    bool m_mapped = false;
    bool m_drawn = false;
};

} // namespace

AppDelegate::AppDelegate(AppRoot &root)
    : m_root(root)
{
}

AppDelegate::~AppDelegate()
{
    // The window and its screens go before the image loader they may still use.
    if (m_window)
        m_window->setRootViewController(nullptr);
    m_window.reset();
    m_rootViewController.reset();
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap &)
{
    // The library store and the service facade (with the Last.fm client, the rating prompt and the
    // remote configuration flag) were set up by the composition root before this runs.
    m_root.networkActivity().setEnabled(true);
    m_root.crashReporter().startWithIdentifier(AppConfig::crashReportingID());
    m_root.usageAnalytics().startSession(AppConfig::analyticsKey());

    // Before the sweep, so that the files of imported favourites are kept.
    importMusicsIfNeeded();
    m_root.downloader().deleteAllUnnecessaryMucics();

    m_root.userDefaults().setString(kCurrentVersionKey, AppConfig::shortVersionString());
    m_root.userDefaults().synchronize();

    m_imageLoader.emplace(m_root.httpClient());
    m_window = std::make_shared<AppWindow>(); // black, with the status bar in light content
    m_window->show();
    m_window->activateWindow();
    m_rootViewController = std::make_shared<CRootViewController>();
    m_window->setRootViewController(m_rootViewController);
    // Both come from the event loop, after this returns.
    if (lcStartup().isInfoEnabled())
        new StartupMilestones(m_window->windowHandle(), m_rootViewController->view());
    return true;
}

void AppDelegate::importMusicsIfNeeded()
{
    ::importMusicsIfNeeded(m_root.downloader(), m_root.store());
}

void AppDelegate::applicationWillTerminate()
{
    m_root.store().cleanUp();
}
