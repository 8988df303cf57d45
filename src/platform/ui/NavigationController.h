#pragma once

#include "ViewController.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QPropertyAnimation;

// A stack of screens in one view, without a bar: a pushed screen slides in from the right over
// the one below, a popped one slides out to the right. Only the top screen's view is parented in
// the stack's view, filling it. The stack holds its screens; a popped screen is released once it
// has slid out. While the stack itself is on screen, the screens that come and go get their
// appearance calls (the one leaving: will disappear, then the one arriving: will appear; after
// the slide the leaving one's did disappear, then the arriving one's did appear), and the stack
// hands its own appearance calls to its top screen.
//
// A push or pop asked for while another slides completes that one at once first. A screen in the
// stack presents and dismisses through the stack (navigationController()).
class NavigationController : public ViewController
{
    Q_OBJECT
public:
    explicit NavigationController(std::shared_ptr<ViewController> rootViewController);
    ~NavigationController() override;

    // A screen already in a stack is not pushed.
    void pushViewController(std::shared_ptr<ViewController> viewController, bool animated);
    // The root screen stays: on a stack of one this does nothing.
    void popViewControllerAnimated(bool animated);

    QList<std::shared_ptr<ViewController>> viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const;

protected:
    void buildView(QWidget *view) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Slides the view from one place to the other (or puts it there at once), then runs done.
    void startTransition(QWidget *moving, const QRect &from, const QRect &to, bool animated, std::function<void()> done);
    // Ends the transition under way now, with its calls, as if its slide had run out.
    void finishTransition();
    void completeTransition(quint64 id);
    void place(QWidget *screenView);

    QList<std::shared_ptr<ViewController>> m_stack;
    bool m_onScreen = false; // between the stack's own will-appear and will-disappear
    QPointer<QPropertyAnimation> m_slide;
    QPointer<QWidget> m_moving;
    QRect m_movingTo;
    std::function<void()> m_transitionDone;
    quint64 m_transitionID = 0;
};
