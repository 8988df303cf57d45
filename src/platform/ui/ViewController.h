#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class NavigationController;
class QPropertyAnimation;

// A screen: owns a view built from its layout (resources/layouts/<ClassName>.ui, compiled by uic)
// and receives the lifecycle calls (did load, will and did appear, will and did disappear). Controllers are held by shared pointers; a presented
// controller is owned by its presenter until it has been dismissed. The view is parented into
// the window only while shown.
class ViewController : public QObject, public std::enable_shared_from_this<ViewController>
{
    Q_OBJECT
public:
    // Owned by shared pointers, never by a QObject parent.
    ViewController();
    ~ViewController() override;

    // Loads the view on first use (buildView, then viewDidLoad).
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    // Modal presentation inside the window: the presented screen slides up over this one.
    // A present asked for while this screen already presents, or is in a transition, waits until
    // the screen it presents has been dismissed. The completion runs after the animation.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses the screen this one presents, or, when it presents none, this screen itself.
    // A screen in a navigation stack presents and dismisses through the stack, so that the
    // stack and all it holds come and go together.
    void dismiss(bool animated, std::function<void()> completion = {});

    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }
    bool isInTransition() const { return m_inTransition; }

    // The stack this screen is in, null when it is in none (or has been popped).
    NavigationController *navigationController() const { return m_navigationController; }

    // Controllers whose views are embedded in this one's receive its appearance calls too.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeChildViewController(const ViewController *child);
    QList<std::shared_ptr<ViewController>> childViewControllers() const { return m_children; }

    // The appearance calls, forwarded to the children. Containers and the window call these.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);

    static constexpr int kTransitionMs = 300;

protected:
    // Builds the view's contents, normally with the uic class of the layout named like the
    // controller. The default leaves the view empty.
    virtual void buildView(QWidget *view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}

    // An outlet of the layout, by object name.
    template<typename T>
    T *outlet(const char *name) const
    {
        return m_view ? m_view->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

private:
    friend class NavigationController;
    struct PendingPresent {
        std::shared_ptr<ViewController> controller;
        bool animated;
        std::function<void()> completion;
    };
    QWidget *container() const; // where modal screens are stacked
    void dismissPresented(bool animated, std::function<void()> completion);
    void runPendingPresent();
    void animate(QWidget *widget, const QRect &from, const QRect &to, bool animated, std::function<void()> done);

    QPointer<QWidget> m_view;
    std::shared_ptr<ViewController> m_presented;
    ViewController *m_presenting = nullptr;
    NavigationController *m_navigationController = nullptr; // kept by the stack
    QList<std::shared_ptr<ViewController>> m_children;
    QList<PendingPresent> m_pending;
    bool m_inTransition = false;
};
