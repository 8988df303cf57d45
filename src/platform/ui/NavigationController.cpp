/*
 * Keeps a list of screens and swaps which one's view sits in the stack's view, sliding the
 * newcomer in or the leaver out. A push or pop changes the list first, gives the opening
 * appearance calls, and hands startTransition a closure with the closing work. completeTransition
 * runs that closure once, whether the slide ran out, was cut short or was never animated. Until
 * then the closure keeps a popped screen alive. The transition id tells a late, queued completion
 * from the current one.
 */
#include "NavigationController.h"

#include "UILogging.h"

#include <QEvent>
#include <QPropertyAnimation>

#include <utility>

// A null root, or one that already belongs to a stack, leaves this stack empty.
// topViewController() then gives null, which the other methods allow for.
NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
{
    if (!rootViewController)
        return;
    if (rootViewController->m_navigationController) {
        qCWarning(lcUI) << "a screen already in a stack cannot be the root of another";
        return;
    }
    // Set before the move below, which empties the pointer.
    rootViewController->m_navigationController = this;
    m_stack.append(std::move(rootViewController));
}

NavigationController::~NavigationController()
{
    // The completion is queued to this object and is dropped with it, so stopping the slide here
    // brings no closing appearance calls.
    if (m_slide)
        m_slide->stop();
    for (const auto &controller : std::as_const(m_stack))
        controller->m_navigationController = nullptr;
    // Screens that live on elsewhere keep their views; the others take theirs with them.
    if (isViewLoaded()) {
        view()->removeEventFilter(this);
        const QList<QWidget *> screenViews = view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *screenView : screenViews)
            screenView->setParent(nullptr);
    }
    // Releases a popped screen that was still sliding out, without running its closing work.
    m_transitionDone = {};
}

std::shared_ptr<ViewController> NavigationController::topViewController() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last();
}

// place() asks view() itself, so the view must already be in position when this runs. Screens
// below the top are parented only when a pop reveals them.
void NavigationController::buildView(QWidget *view)
{
    view->installEventFilter(this);
    if (const auto top = topViewController())
        place(top->view());
}

// Changing a widget's parent hides it, so show() has to come last. It also lands on top of its new
// siblings, which is why a pop raises the leaving view after placing the revealed one.
void NavigationController::place(QWidget *screenView)
{
    screenView->setParent(view());
    screenView->setGeometry(view()->rect());
    screenView->show();
}

bool NavigationController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && isViewLoaded() && watched == view()) {
        // The screens fill the stack's view; one that is sliding gets its place when it arrives.
        const QList<QWidget *> screenViews = view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *screenView : screenViews)
            if (screenView != m_moving)
                screenView->setGeometry(view()->rect());
    }
    return ViewController::eventFilter(watched, event);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> viewController, bool animated)
{
    if (!viewController || viewController.get() == this)
        return;
    if (viewController->m_navigationController) {
        qCWarning(lcUI) << "a screen already in a stack is not pushed";
        return;
    }
    // Must come before anything else is touched. If a screen is pushed again while its own pop
    // still slides, the pop's closing work would otherwise unparent the view after it had been
    // placed here.
    finishTransition();
    QWidget *box = view();
    const std::shared_ptr<ViewController> covered = topViewController();
    viewController->m_navigationController = this;
    m_stack.append(viewController);
    QWidget *arriving = viewController->view();
    place(arriving);
    arriving->raise();

    // Fixed for the whole transition, so that a screen given a begin call gets the matching end
    // call, and one that got none gets neither.
    const bool calls = m_onScreen;
    if (calls) {
        if (covered)
            covered->beginAppearance(false, animated);
        viewController->beginAppearance(true, animated);
    }
    // In a view 400 wide the arriving screen slides from x = 400 to x = 0; a pop runs from 0 to
    // 400.
    const QRect full = box->rect();
    startTransition(arriving, full.translated(full.width(), 0), full, animated,
                    [this, viewController, covered, animated, calls] {
                        // Placed again because the target was computed when the slide began, and
                        // the stack's view may have been resized since.
                        if (viewController->isViewLoaded())
                            place(viewController->view());
                        // Out of the window while covered.
                        if (covered && covered->isViewLoaded()) {
                            covered->view()->hide();
                            covered->view()->setParent(nullptr);
                        }
                        if (calls) {
                            if (covered)
                                covered->endAppearance(false, animated);
                            viewController->endAppearance(true, animated);
                        }
                    });
}

void NavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return;
    finishTransition();
    QWidget *box = view();
    // Leaves the stack at once, so that a second pop asked for during the slide goes one further.
    const std::shared_ptr<ViewController> leaving = m_stack.takeLast();
    const std::shared_ptr<ViewController> revealed = m_stack.last();
    leaving->m_navigationController = nullptr;
    // The covered screen lost its parent when it was covered, so it is put back before the slide
    // uncovers it.
    place(revealed->view());
    QWidget *leavingView = leaving->view();
    leavingView->raise();

    const bool calls = m_onScreen;
    if (calls) {
        leaving->beginAppearance(false, animated);
        revealed->beginAppearance(true, animated);
    }
    const QRect full = box->rect();
    // The stack lets the screen go when the slide ends: it is destroyed unless held elsewhere.
    startTransition(leavingView, leavingView->geometry(), full.translated(full.width(), 0), animated,
                    [leaving, revealed, animated, calls] {
                        if (leaving->isViewLoaded()) {
                            leaving->view()->hide();
                            leaving->view()->setParent(nullptr);
                        }
                        if (calls) {
                            leaving->endAppearance(false, animated);
                            revealed->endAppearance(true, animated);
                        }
                    });
}

void NavigationController::startTransition(QWidget *moving, const QRect &from, const QRect &to, bool animated,
                                           std::function<void()> done)
{
    // A new id makes completions still queued for earlier transitions miss.
    const quint64 id = ++m_transitionID;
    m_transitionDone = std::move(done);
    if (!animated) {
        moving->setGeometry(to);
        // Ends from the event loop as a slide would, so that callers see one order of calls.
        QMetaObject::invokeMethod(this, [this, id] { completeTransition(id); }, Qt::QueuedConnection);
        return;
    }
    m_moving = moving;
    m_movingTo = to;
    moving->setGeometry(from);
    // Owned by the stack and deleted once stopped; m_slide is a QPointer and turns null by itself
    // then.
    auto *slide = new QPropertyAnimation(moving, "geometry", this);
    slide->setDuration(kTransitionMs);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Also when something else stops the slide (another animation of the view's geometry).
    // Queued: the slide has stopped for good before its screen may be released.
    connect(slide, &QPropertyAnimation::stateChanged, this, [this, id](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped)
            completeTransition(id);
    }, Qt::QueuedConnection);
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void NavigationController::finishTransition()
{
    if (m_transitionDone)
        completeTransition(m_transitionID);
}

// Takes the id of the transition the caller means. If slide 4 is cut short by a push that starts
// 5, the queued stop of 4 arrives later and is ignored, since 4 is not 5.
void NavigationController::completeTransition(quint64 id)
{
    if (id != m_transitionID || !m_transitionDone)
        return; // a transition completed earlier, by a push or pop that came during its slide
    if (m_slide)
        m_slide->stop();
    // A slide cut short leaves the view halfway, so it is put at its end by hand.
    if (m_moving)
        m_moving->setGeometry(m_movingTo);
    // The state is cleared before the handler runs: a screen may push or pop from its appearance
    // call, and that must find no transition under way rather than run this one again.
    m_slide = nullptr;
    m_moving = nullptr;
    // The popped screen goes with the handler, after its last call.
    std::function<void()> done = std::exchange(m_transitionDone, {});
    done();
}

void NavigationController::viewWillAppear(bool animated)
{
    // A transition begun off screen ends here without calls; then the top screen gets its first
    // one.
    finishTransition();
    m_onScreen = true;
    if (const auto top = topViewController())
        top->beginAppearance(true, animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    if (const auto top = topViewController())
        top->endAppearance(true, animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    // Done while the stack still counts as on screen, so the top screen has its did-appear before
    // it hears that it will disappear.
    finishTransition();
    m_onScreen = false;
    if (const auto top = topViewController())
        top->beginAppearance(false, animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    if (const auto top = topViewController())
        top->endAppearance(false, animated);
}
