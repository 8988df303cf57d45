/*
 * Manages a screen's view, its child controllers and the one screen presented over it. The view is
 * built on first request, and appearance calls pass from a controller down to its children.
 * present and dismiss slide a view in or out, with the "will" calls before the slide and the "did"
 * calls and completion after it. m_inTransition marks both controllers during a slide, and
 * presentations that cannot start yet wait in m_pending.
 */
#include "ViewController.h"

#include "AppWindow.h"
#include "NavigationController.h"

#include <QPropertyAnimation>

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // The children first: their views sit inside this one and would otherwise be deleted under
    // them, before they let go of what they hold in those views.
    m_children.clear();
    // A view still parented into the window goes with its controller.
    delete m_view;
}

QWidget *ViewController::view()
{
    if (!m_view) {
        // Stored before buildView runs, so a call to view() from inside buildView or viewDidLoad
        // gets this widget instead of building another.
        m_view = new QWidget;
        m_view->setObjectName(QString::fromLatin1(metaObject()->className()));
        // Sized first, so that buildView can lay out against the window's dimensions.
        m_view->resize(AppWindow::kWidth, AppWindow::kHeight);
        buildView(m_view);
        viewDidLoad();
    }
    return m_view;
}

void ViewController::buildView(QWidget *)
{
}

QWidget *ViewController::container() const
{
    // Reads m_view rather than calling view(), so looking for the window does not build the view.
    AppWindow *window = m_view ? qobject_cast<AppWindow *>(m_view->window()) : nullptr;
    if (!window)
        window = AppWindow::keyWindow();
    return window ? window->contentArea() : nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    // Null and already added children are ignored; a child in the list is kept alive by it.
    if (child && !m_children.contains(child))
        m_children.append(std::move(child));
}

void ViewController::removeChildViewController(const ViewController *child)
{
    m_children.removeIf([child](const std::shared_ptr<ViewController> &c) { return c.get() == child; });
}

void ViewController::beginAppearance(bool appearing, bool animated)
{
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    // A copy, since a callback may add or remove children during the loop; it also keeps each
    // child alive until its call is done.
    const auto children = m_children;
    for (const auto &child : children)
        child->beginAppearance(appearing, animated);
}

void ViewController::endAppearance(bool appearing, bool animated)
{
    if (appearing)
        viewDidAppear(animated);
    else
        viewDidDisappear(animated);
    const auto children = m_children;
    for (const auto &child : children)
        child->endAppearance(appearing, animated);
}

void ViewController::animate(QWidget *widget, const QRect &from, const QRect &to, bool animated,
                             std::function<void()> done)
{
    widget->setGeometry(from);
    if (!animated) {
        widget->setGeometry(to);
        // The end of even an unanimated transition comes from the event loop, so callers see one
        // order of calls either way.
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    // The controller is both parent of the animation and context of the connection, so done does
    // not run after the controller is destroyed.
    auto *animation = new QPropertyAnimation(widget, "geometry", this);
    animation->setDuration(kTransitionMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion)
{
    if (!controller)
        return;
    // Inside a navigation controller, that controller does the presenting, so the new screen is
    // tied to it and not to this one.
    if (m_navigationController) {
        m_navigationController->present(std::move(controller), animated, std::move(completion));
        return;
    }
    // While a screen is up, a further request waits until that screen has been dismissed, not
    // merely until its slide has ended.
    if (m_presented || m_inTransition) {
        m_pending.append({std::move(controller), animated, std::move(completion)});
        return;
    }
    QWidget *box = container();
    QWidget *presentedView = controller->view();
    // Ownership runs from presenter to presented; m_presenting only points back. Both are set
    // before the appearance calls, so those already see the new state.
    m_presented = controller;
    controller->m_presenting = this;
    m_inTransition = controller->m_inTransition = true;

    const QRect full = box ? box->rect() : QRect(0, 0, AppWindow::kWidth, AppWindow::kHeight);
    // Reparenting hides the view, hence the show. Raising puts it above the other content, and the
    // status bar is then raised above it.
    presentedView->setParent(box);
    presentedView->show();
    presentedView->raise();
    if (box)
        if (auto *window = qobject_cast<AppWindow *>(box->window()))
            window->statusBar()->raise();

    beginAppearance(false, animated);
    controller->beginAppearance(true, animated);
    // In an area 800 high the view starts at y = 800, just below the bottom edge, and ends at y =
    // 0.
    animate(presentedView, full.translated(0, full.height()), full, animated,
            [this, controller, animated, completion = std::move(completion)] {
                // Cleared before the callbacks, so that they can dismiss the new screen without
                // waiting.
                m_inTransition = controller->m_inTransition = false;
                endAppearance(false, animated);
                controller->endAppearance(true, animated);
                if (completion)
                    completion();
            });
}

void ViewController::dismiss(bool animated, std::function<void()> completion)
{
    // If A has presented B, dismiss on either one takes B down: A finds it in m_presented, B goes
    // through m_presenting. With none of the three set, nothing happens and the completion is not
    // called.
    if (m_presented)
        dismissPresented(animated, std::move(completion));
    else if (m_presenting)
        m_presenting->dismissPresented(animated, std::move(completion));
    else if (m_navigationController)
        m_navigationController->dismiss(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    if (!m_presented)
        return;
    if (m_inTransition) {
        // Dismissing while the screen is still sliding in: do it once it has arrived.
        QPointer<ViewController> self(this);
        QMetaObject::invokeMethod(this, [self, animated, completion = std::move(completion)]() mutable {
            if (self)
                self->dismissPresented(animated, std::move(completion));
        }, Qt::QueuedConnection);
        return;
    }
    // This reference, copied into the closure below, keeps the screen alive after m_presented lets
    // go of it, until its last callbacks have run.
    const std::shared_ptr<ViewController> presented = m_presented;
    if (presented->m_presented)
        presented->dismissPresented(false, {}); // screens above it go at once

    m_inTransition = presented->m_inTransition = true;
    presented->beginAppearance(false, animated);
    beginAppearance(true, animated);
    QWidget *presentedView = presented->view();
    // Slides out from where the view is now, by its own height.
    const QRect current = presentedView->geometry();
    animate(presentedView, current, current.translated(0, current.height()), animated,
            [this, presented, animated, completion = std::move(completion)] {
                QWidget *gone = presented->view();
                gone->hide();
                // Taken out of the window but not deleted: the view still belongs to its
                // controller, whose destructor deletes it.
                gone->setParent(nullptr);
                presented->m_presenting = nullptr;
                // Emptied before the callbacks, so that a completion can present the next screen
                // at once.
                m_presented.reset();
                m_inTransition = presented->m_inTransition = false;
                presented->endAppearance(false, animated);
                endAppearance(true, animated);
                if (completion)
                    completion();
                // Comes after the completion: if that has presented a screen, the queued ones go
                // on waiting.
                runPendingPresent();
            });
}

void ViewController::runPendingPresent()
{
    if (m_pending.isEmpty() || m_presented || m_inTransition)
        return;
    // Oldest first, one per dismissal. With C and D queued behind B, dismissing B brings up C, and
    // D waits for C to go.
    PendingPresent next = m_pending.takeFirst();
    present(std::move(next.controller), next.animated, std::move(next.completion));
}
