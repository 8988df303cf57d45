#pragma once

#include "ImageLoader.h"
#include "SharedInstance.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class AppRoot;
class AppWindow;
class CRootViewController;

// The application's delegate: once the composition root exists it brings the rest of the system
// up in a fixed order (reports, the legacy import, the sweep of orphaned track files, the window
// with the root screen) and closes the library when the application ends.
class AppDelegate
{
public:
    explicit AppDelegate(AppRoot &root);
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // The launch options are ignored. Called once.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions = {});
    void importMusicsIfNeeded();
    void applicationWillTerminate();

    std::shared_ptr<AppWindow> window() const { return m_window; }
    void setWindow(std::shared_ptr<AppWindow> window) { m_window = std::move(window); }
    std::shared_ptr<CRootViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<CRootViewController> controller)
    {
        m_rootViewController = std::move(controller);
    }

private:
    AppRoot &m_root;
    // The screens' image loader lives as long as the window that shows its images.
    std::optional<Installed<ImageLoader>> m_imageLoader;
    std::shared_ptr<AppWindow> m_window;
    std::shared_ptr<CRootViewController> m_rootViewController;
};
