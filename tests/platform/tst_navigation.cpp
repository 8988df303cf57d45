/*
 * Drives a navigation stack inside a real window and judges it by the exact order of appearance
 * calls its screens report. Each screen appends entries such as "A.didLoad" to one journal owned
 * by the fixture; a test clears the journal, acts, compares what arrived synchronously, then waits
 * for the calls that come when the transition ends. Ownership is checked alongside: a QPointer
 * watches a screen or view without keeping it alive, so a null one shows that the last owner let
 * go. Window and journal start fresh for each test function and data row.
 */
#include "AppWindow.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "SharedInstance.h"
#include "WidgetTestMain.h"

#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace {

// Records its lifecycle calls into a shared journal; its view has a back button that pops it.
class JournalController : public ViewController
{
public:
    JournalController(QString name, QStringList *journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }

    // Finds the button by the object name set in buildView(), so the two strings must stay equal.
    QPushButton *backButton() const { return outlet<QPushButton>("backButton"); }

protected:
    void buildView(QWidget *view) override
    {
        auto *back = new QPushButton(QStringLiteral("Назад"), view);
        back->setObjectName(QStringLiteral("backButton"));
        back->setGeometry(10, 30, 80, 44);
        // The stack is looked up at click time because a screen can join or leave one after its
        // view is built; outside a stack the pointer is null and the click does nothing.
        connect(back, &QPushButton::clicked, this, [this] {
            if (NavigationController *stack = navigationController())
                stack->popViewControllerAnimated(true);
        });
    }
    void viewDidLoad() override { log("didLoad"); }
    // The animated flag is ignored, so animated and unanimated transitions are held to the same
    // journal.
    void viewWillAppear(bool) override { log("willAppear"); }
    void viewDidAppear(bool) override { log("didAppear"); }
    void viewWillDisappear(bool) override { log("willDisappear"); }
    void viewDidDisappear(bool) override { log("didDisappear"); }

private:
    void log(const char *call) { m_journal->append(m_name + u'.' + QString::fromLatin1(call)); }

    QString m_name;
    // Borrowed from the fixture, so the journal has to outlive every screen that writes to it.
    QStringList *m_journal;
};

// Turns "A.willAppear A.didAppear" into two entries, the form log() writes. Empty parts are
// skipped, so a stray or doubled space where long lists are joined from several literals adds no
// entry.
QStringList names(const char *list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// The navigation stack: pushes and pops with their appearance calls, the release of popped
// screens, and presenting from inside a stack.
class NavigationTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    // Declared before m_window and therefore destroyed after it, so a screen still held by the
    // window never writes to a dead list.
    QStringList m_journal;
    std::unique_ptr<AppWindow> m_window;

    std::shared_ptr<JournalController> screen(const char *name)
    {
        return std::make_shared<JournalController>(QString::fromLatin1(name), &m_journal);
    }

    // A stack with the screen A at its root, shown as the window's root.
    std::shared_ptr<NavigationController> shownStack()
    {
        // The root's three calls are in the journal when this function returns; tests rely on that
        // and clear or compare without waiting.
        auto stack = std::make_shared<NavigationController>(screen("A"));
        m_window->setRootViewController(stack);
        m_window->show();
        return stack;
    }

    // Sends the click to the native window rather than to the widget, so it reaches the button
    // only if that is really what lies at that point. The window must have been shown, or there is
    // no handle. For the back button at (10, 30), sized 80 by 44, the centre (39, 21) becomes (49,
    // 51) in its screen's view.
    void click(QWidget *widget)
    {
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(m_window.get(), widget->rect().center()));
    }

private Q_SLOTS:
    void init()
    {
        m_journal.clear();
        m_window = std::make_unique<AppWindow>();
    }

    void cleanup()
    {
        m_window.reset();
    }

    void pushAndPopInAppearanceOrder_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("unanimated") << false;
    }

    void pushAndPopInAppearanceOrder()
    {
        QFETCH(bool, animated);
        const auto stack = shownStack();
        const auto root = stack->topViewController();
        QCOMPARE(m_journal, names("A.didLoad A.willAppear A.didAppear"));

        m_journal.clear();
        auto pushed = screen("B");
        QPointer<ViewController> b(pushed.get());
        stack->pushViewController(pushed, animated);
        // Both data rows expect just three calls here: even without animation the two "did" calls
        // come later, from the event loop.
        QCOMPARE(m_journal, names("B.didLoad A.willDisappear B.willAppear"));
        if (animated)
            QCOMPARE(b->view()->x(), stack->view()->width()); // comes in from the right edge
        QCOMPARE(stack->viewControllers(), (QList<std::shared_ptr<ViewController>>{root, pushed}));
        QCOMPARE(stack->topViewController(), pushed);
        QCOMPARE(b->navigationController(), stack.get());
        pushed.reset(); // the stack alone holds it now
        // Waits for the count alone, three calls plus two, so that a wrong order fails in the next
        // comparison at once instead of using up the timeout.
        QTRY_COMPARE(m_journal.size(), 5);
        QCOMPARE(m_journal, names("B.didLoad A.willDisappear B.willAppear A.didDisappear B.didAppear"));
        QCOMPARE(b->view()->parentWidget(), stack->view());
        QCOMPARE(b->view()->geometry(), stack->view()->rect());
        QVERIFY(b->view()->isVisible());
        QVERIFY(!root->view()->isVisible());
        QVERIFY(!root->view()->parentWidget()); // out of the window while covered

        m_journal.clear();
        // Taken before the pop, because the controller that leads to the view is gone by the time
        // it is checked.
        QPointer<QWidget> poppedView(b->view());
        stack->popViewControllerAnimated(animated);
        QCOMPARE(m_journal, names("B.willDisappear A.willAppear"));
        QCOMPARE(stack->viewControllers(), QList<std::shared_ptr<ViewController>>{root});
        // The popped screen has left the list and lost its stack, yet must live until its
        // transition ends, since it still has didDisappear to receive.
        QVERIFY(!b.isNull());
        QVERIFY(!b->navigationController());
        QTRY_VERIFY(b.isNull()); // released once it has slid out
        QVERIFY(poppedView.isNull());
        // Not waited for: the screen may be released only after both "did" calls, otherwise this
        // list would be too short.
        QCOMPARE(m_journal, names("B.willDisappear A.willAppear B.didDisappear A.didAppear"));
        QCOMPARE(root->view()->parentWidget(), stack->view());
        QCOMPARE(root->view()->geometry(), stack->view()->rect());
        QVERIFY(root->view()->isVisible());
    }

    void popOnAStackOfOneDoesNothing()
    {
        const auto stack = shownStack();
        const auto root = stack->topViewController();
        m_journal.clear();
        stack->popViewControllerAnimated(true);
        stack->popViewControllerAnimated(false);
        // Outlasts a whole transition, so a slide started by mistake would have time to write to
        // the journal.
        QTest::qWait(ViewController::kTransitionMs + 100);
        QVERIFY(m_journal.isEmpty());
        QCOMPARE(stack->viewControllers(), QList<std::shared_ptr<ViewController>>{root});
        QVERIFY(root->view()->isVisible());
        QCOMPARE(root->navigationController(), stack.get());
    }

    void backButtonPopsItsScreen()
    {
        const auto stack = shownStack();
        auto pushed = screen("B");
        QPointer<JournalController> b(pushed.get());
        // Moved in so that the test keeps no owning reference; otherwise b could not become null
        // after the pop.
        stack->pushViewController(std::move(pushed), true);
        // The slide has to be over before the click, so that the button is at its resting place
        // when its position is mapped.
        QTRY_VERIFY(m_journal.contains(QStringLiteral("B.didAppear")));
        click(b->backButton());
        QCOMPARE(stack->viewControllers().size(), 1);
        QTRY_VERIFY(b.isNull());
        QVERIFY(m_journal.endsWith(QStringLiteral("A.didAppear")));

        // The root's own back button finds a stack of one: nothing happens.
        m_journal.clear();
        click(static_cast<JournalController *>(stack->topViewController().get())->backButton());
        QTest::qWait(ViewController::kTransitionMs + 100);
        QVERIFY(m_journal.isEmpty());
    }

    void pushOrPopDuringASlideCompletesItFirst()
    {
        const auto stack = shownStack();
        QPointer<ViewController> b;
        QPointer<ViewController> c;
        {
            // These owning pointers end with the block, leaving the stack to decide how long B and
            // C live.
            auto second = screen("B");
            auto third = screen("C");
            b = second.get();
            c = third.get();
            m_journal.clear();
            stack->pushViewController(second, true);
            stack->pushViewController(third, true);
        }
        // Eight calls arrive without waiting: three from the first push, two that finish its slide
        // early, three from the second push.
        QCOMPARE(m_journal, names("B.didLoad A.willDisappear B.willAppear A.didDisappear B.didAppear "
                                  "C.didLoad B.willDisappear C.willAppear"));
        // Two more calls end C's slide, making ten; mid(8) picks out just those.
        QTRY_COMPARE(m_journal.size(), 10);
        QCOMPARE(m_journal.mid(8), names("B.didDisappear C.didAppear"));
        QCOMPARE(stack->viewControllers().size(), 3);
        QCOMPARE(c->view()->geometry(), stack->view()->rect());

        m_journal.clear();
        stack->popViewControllerAnimated(true);
        stack->popViewControllerAnimated(true); // one further, though C is still sliding out
        QCOMPARE(stack->viewControllers().size(), 1);
        QTRY_VERIFY(b.isNull() && c.isNull());
        // Each pop accounts for four calls, and the first pop's "did" calls must precede the
        // second pop's "will" calls.
        QTRY_COMPARE(m_journal.size(), 8);
        QCOMPARE(m_journal, names("C.willDisappear B.willAppear C.didDisappear B.didAppear "
                                  "B.willDisappear A.willAppear B.didDisappear A.didAppear"));
        QVERIFY(stack->topViewController()->view()->isVisible());
    }

    void stackHandsItsAppearanceToItsTopScreen()
    {
        auto presenter = screen("R");
        m_window->setRootViewController(presenter);
        m_window->show();
        auto stack = std::make_shared<NavigationController>(screen("A"));
        auto top = screen("B");
        stack->pushViewController(top, false); // not on screen: no appearance calls
        // Lets anything the push left queued run before the journal is cleared, so that it cannot
        // mix with the presentation's calls.
        QTest::qWait(50);
        m_journal.clear();

        bool presented = false;
        presenter->present(stack, true, [&] { presented = true; });
        QTRY_VERIFY(presented);
        // Compared without waiting, so all four calls must come before the completion callback.
        // B.didLoad is absent because the push already loaded the view, and A, being covered,
        // stays silent.
        QCOMPARE(m_journal, names("R.willDisappear B.willAppear R.didDisappear B.didAppear"));
        QVERIFY(top->view()->isVisible());

        // A screen in the stack presents through the stack, and its modal is the stack's.
        m_journal.clear();
        auto modal = screen("M");
        bool modalUp = false;
        top->present(modal, false, [&] { modalUp = true; });
        QTRY_VERIFY(modalUp);
        QCOMPARE(m_journal, names("M.didLoad B.willDisappear M.willAppear B.didDisappear M.didAppear"));
        QCOMPARE(stack->presentedViewController(), modal);
        QCOMPARE(modal->presentingViewController(), stack.get());

        m_journal.clear();
        bool modalGone = false;
        modal->dismiss(false, [&] { modalGone = true; });
        QTRY_VERIFY(modalGone);
        QCOMPARE(m_journal, names("M.willDisappear B.willAppear M.didDisappear B.didAppear"));

        // A screen in the stack that presents nothing dismisses the stack it is in.
        m_journal.clear();
        bool stackGone = false;
        top->dismiss(true, [&] { stackGone = true; });
        QTRY_VERIFY(stackGone);
        QCOMPARE(m_journal, names("B.willDisappear R.willAppear B.didDisappear R.didAppear"));
        QVERIFY(!presenter->presentedViewController());
        QVERIFY(!stack->view()->isVisible());
    }

    void screensFillTheStacksView()
    {
        const auto stack = shownStack();
        // Laid into part of a page, as the friends tab does.
        stack->view()->setGeometry(0, 64, 320, 400);
        // The geometry is relative to the stack's view, so the offset of 64 does not appear in it.
        QCOMPARE(stack->topViewController()->view()->geometry(), QRect(0, 0, 320, 400));
        auto pushed = screen("B");
        stack->pushViewController(pushed, false);
        QCOMPARE(pushed->view()->geometry(), QRect(0, 0, 320, 400));
        stack->view()->resize(320, 300);
        QCOMPARE(pushed->view()->geometry(), QRect(0, 0, 320, 300));
        stack->popViewControllerAnimated(false);
        // A was last measured at height 400 and was covered when the stack shrank, so the pop has
        // to bring it to 300.
        QCOMPARE(stack->topViewController()->view()->geometry(), QRect(0, 0, 320, 300));
    }

    void screenHeldElsewhereOutlivesItsPop()
    {
        const auto stack = shownStack();
        auto kept = screen("B");
        stack->pushViewController(kept, true);
        // One expected warning for each refused push; both pushes below name B, once by the test's
        // pointer and once as the stack's top. An expected message that never arrives fails the
        // test.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, "a screen already in a stack is not pushed");
        stack->pushViewController(kept, true); // already in the stack: refused
        stack->pushViewController(stack->topViewController(), true);
        QCOMPARE(stack->viewControllers().size(), 2);
        QTRY_VERIFY(m_journal.contains(QStringLiteral("B.didAppear")));

        stack->popViewControllerAnimated(true);
        QTRY_VERIFY(m_journal.endsWith(QStringLiteral("A.didAppear")));
        QVERIFY(kept->isViewLoaded());
        QVERIFY(!kept->view()->parentWidget());
        QVERIFY(!kept->view()->isVisible());

        // It can be pushed again, with its view as it was.
        QPointer<QWidget> keptView(kept->view());
        m_journal.clear();
        stack->pushViewController(kept, false);
        // There is no B.didLoad, because the view survived the pop and is not built again.
        QTRY_COMPARE(m_journal, names("A.willDisappear B.willAppear A.didDisappear B.didAppear"));
        QCOMPARE(kept->view(), keptView.data());
    }

    void destroyedStackReleasesItsScreens()
    {
        auto stack = std::make_shared<NavigationController>(screen("A"));
        QPointer<ViewController> root(stack->topViewController().get());
        auto kept = screen("B");
        stack->pushViewController(kept, true); // destroyed during its slide
        // Qt deletes child widgets with their parent, so this view survives only if the stack
        // detaches it before its own view goes.
        QPointer<QWidget> keptView(kept->view());
        stack.reset();
        QVERIFY(root.isNull());
        QVERIFY(!keptView.isNull()); // a screen held elsewhere keeps its view
        QVERIFY(!kept->navigationController());
        QVERIFY(!keptView->parentWidget());
        // Gives any callback left over from the interrupted push time to fire, so that one still
        // reaching for the destroyed stack would show up here.
        QTest::qWait(ViewController::kTransitionMs + 100);
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code in the same translation unit.
ZARNIK_WIDGET_TEST_MAIN(NavigationTest)
#include "tst_navigation.moc"
