/*
 * Drives a real window and checks the order of appearance calls around modal presentation, the
 * answer and lifetime of alerts, and the pixels of an elided label. Before each test init() builds
 * a new window with a root controller, and the journalling controllers of a test share one list,
 * so calls from different screens can be compared as a single sequence. Presentations finish
 * through the event loop, so their completions set local flags that QTRY_VERIFY waits for. Alert
 * answers are checked directly after the click or key press.
 */
#include "AlertView.h"
#include "AppWindow.h"
#include "ElidedLabel.h"
#include "NetworkActivity.h"
#include "SharedInstance.h"
#include "ViewController.h"
#include "WidgetTestMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Records its lifecycle calls into a shared journal.
class JournalController : public ViewController
{
public:
    // The journal is borrowed, so it must outlive the controller.
    JournalController(QString name, QStringList *journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }

protected:
    // Entries read "name.call", for example "modal.didLoad". The bool passed to the appearance
    // calls is not recorded, so animated and unanimated runs can be compared with the same list.
    void viewDidLoad() override { m_journal->append(m_name + QStringLiteral(".didLoad")); }
    void viewWillAppear(bool) override { m_journal->append(m_name + QStringLiteral(".willAppear")); }
    void viewDidAppear(bool) override { m_journal->append(m_name + QStringLiteral(".didAppear")); }
    void viewWillDisappear(bool) override { m_journal->append(m_name + QStringLiteral(".willDisappear")); }
    void viewDidDisappear(bool) override { m_journal->append(m_name + QStringLiteral(".didDisappear")); }

private:
    QString m_name;
    QStringList *m_journal;
};

// Turns "a.didLoad b.willAppear" into two entries. Empty parts are skipped, so a doubled space
// adds no entry.
QStringList names(const char *list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// The window, screens with modal presentation, and alerts.
class UIBaseTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    // Declared before m_root, so it is destroyed after it and the root's journal pointer stays
    // valid to the end.
    QStringList m_journal;
    std::unique_ptr<AppWindow> m_window;
    std::shared_ptr<JournalController> m_root;

private Q_SLOTS:
    void init()
    {
        // Cleared before the window is shown, not after: windowIsAPhoneScreen() expects the root's
        // first calls to be in the journal.
        m_journal.clear();
        m_window = std::make_unique<AppWindow>();
        m_root = std::make_shared<JournalController>(QStringLiteral("root"), &m_journal);
        m_window->setRootViewController(m_root);
        m_window->show();
    }

    void cleanup()
    {
        // The window goes while m_root still holds the controller, so the root cannot be destroyed
        // in the middle of the window's own teardown.
        m_window.reset();
        m_root.reset();
    }

    void windowIsAPhoneScreen()
    {
        QCOMPARE(m_window->size(), QSize(320, 568));
        QCOMPARE(m_window->statusBar()->geometry(), QRect(0, 0, 320, 20));
        QCOMPARE(m_journal, names("root.didLoad root.willAppear root.didAppear"));
        QCOMPARE(m_root->view()->parentWidget(), m_window->contentArea());
    }

    void spinnerFollowsTheActivityCounter()
    {
        NetworkActivity::shared().setEnabled(true);
        QVERIFY(!m_window->statusBar()->isSpinnerVisible());
        // The count goes from 0 to 1 and back to 0. The spinner is checked without waiting, so it
        // has to follow in the same call.
        NetworkActivity::shared().incrementActivityCount();
        QVERIFY(m_window->statusBar()->isSpinnerVisible());
        NetworkActivity::shared().decrementActivityCount();
        QVERIFY(!m_window->statusBar()->isSpinnerVisible());
        NetworkActivity::shared().setEnabled(false);
    }

    void presentAndDismissInAppearanceOrder_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("unanimated") << false;
    }

    void presentAndDismissInAppearanceOrder()
    {
        QFETCH(bool, animated);
        auto modal = std::make_shared<JournalController>(QStringLiteral("modal"), &m_journal);
        m_journal.clear();
        bool presented = false;
        m_root->present(modal, animated, [&] {
            presented = true;
            m_journal.append(QStringLiteral("presentCompletion"));
        });
        // Holds for the unanimated row too: the completion must not run inside present(), so
        // callers can rely on it coming later.
        QVERIFY(!presented);
        QTRY_VERIFY(presented);
        // The modal's view loads first, then both "will" calls come before either "did" call, with
        // the screen that leaves ahead of the one that arrives. The completion is last, when both
        // screens have settled.
        QCOMPARE(m_journal, names("modal.didLoad root.willDisappear modal.willAppear root.didDisappear modal.didAppear presentCompletion"));
        QCOMPARE(m_root->presentedViewController(), modal);
        QCOMPARE(modal->presentingViewController(), m_root.get());
        QCOMPARE(modal->view()->geometry(), m_window->contentArea()->rect());
        QVERIFY(modal->view()->isVisible());

        m_journal.clear();
        bool dismissed = false;
        modal->dismiss(animated, [&] {
            dismissed = true;
            m_journal.append(QStringLiteral("dismissCompletion"));
        });
        QTRY_VERIFY(dismissed);
        // The mirror image of presenting. There is no didLoad, because the root kept the view it
        // loaded in init().
        QCOMPARE(m_journal, names("modal.willDisappear root.willAppear modal.didDisappear root.didAppear dismissCompletion"));
        QVERIFY(!m_root->presentedViewController());
        QVERIFY(!modal->presentingViewController());
        QVERIFY(!modal->view()->isVisible());
    }

    void presentWaitsForTheScreenShownBefore()
    {
        auto first = std::make_shared<JournalController>(QStringLiteral("first"), &m_journal);
        auto second = std::make_shared<JournalController>(QStringLiteral("second"), &m_journal);
        bool secondShown = false;
        m_root->present(first, true);
        m_root->present(second, true, [&] { secondShown = true; });
        QTRY_VERIFY(!m_root->isInTransition());
        QCOMPARE(m_root->presentedViewController(), first);
        // Longer than a whole transition, so a second screen that had not waited for the first
        // would have finished appearing by now and set secondShown.
        QTest::qWait(ViewController::kTransitionMs + 100);
        QVERIFY(!secondShown);
        // Nothing asks for the second screen again: the earlier request has to start by itself
        // once the first is gone.
        first->dismiss(true);
        QTRY_VERIFY(secondShown);
        QCOMPARE(m_root->presentedViewController(), second);
    }

    void dismissDuringThePresentAnimationWaitsForIt()
    {
        auto modal = std::make_shared<JournalController>(QStringLiteral("modal"), &m_journal);
        bool dismissed = false;
        m_root->present(modal, true);
        // Makes sure the dismissal below really arrives in mid-animation; otherwise the test would
        // pass without covering that case.
        QVERIFY(m_root->isInTransition());
        modal->dismiss(true, [&] { dismissed = true; });
        QTRY_VERIFY(dismissed);
        QVERIFY(!m_root->presentedViewController());
        const QStringList calls = m_journal;
        QVERIFY(calls.indexOf(QStringLiteral("modal.didAppear")) < calls.indexOf(QStringLiteral("modal.willDisappear")));
    }

    void modalOverAModal()
    {
        auto lower = std::make_shared<JournalController>(QStringLiteral("lower"), &m_journal);
        auto upper = std::make_shared<JournalController>(QStringLiteral("upper"), &m_journal);
        bool up = false;
        // The upper screen is requested from the lower one's completion, so the lower is fully
        // presented before it becomes a presenter itself.
        m_root->present(lower, false, [&] { lower->present(upper, false, [&] { up = true; }); });
        QTRY_VERIFY(up);
        QCOMPARE(lower->presentedViewController(), upper);
        QVERIFY(upper->view()->isVisible());
        bool gone = false;
        m_root->dismiss(false, [&] { gone = true; }); // takes the screens above with it
        QTRY_VERIFY(gone);
        QVERIFY(!m_root->presentedViewController());
        QVERIFY(!lower->presentedViewController());
        QVERIFY(!upper->view()->isVisible());
    }

    void childControllersGetTheAppearanceCalls()
    {
        auto page = std::make_shared<JournalController>(QStringLiteral("page"), &m_journal);
        m_root->addChildViewController(page);
        auto modal = std::make_shared<JournalController>(QStringLiteral("modal"), &m_journal);
        m_journal.clear();
        bool done = false;
        // Dismissing from the completion puts both halves in one wait: the page disappears under
        // the modal and then appears again.
        m_root->present(modal, false, [&] { modal->dismiss(false, [&] { done = true; }); });
        QTRY_VERIFY(done);
        for (const char *call : {"page.willDisappear", "page.didDisappear", "page.willAppear", "page.didAppear"})
            QVERIFY2(m_journal.contains(QString::fromLatin1(call)), call);
    }

    // A page whose view sits inside its parent's still has that view while it goes: the parent
    // lets its children go before its own view takes every view inside it along.
    void aParentLetsItsChildrenGoBeforeItsView()
    {
        class Page : public ViewController
        {
        public:
            explicit Page(bool *viewAliveAtEnd)
                : m_viewAliveAtEnd(viewAliveAtEnd)
            {
            }
            // QPointer turns null when the label is deleted, so the flag records whether the
            // page's view still existed when the page ended.
            ~Page() override { *m_viewAliveAtEnd = !m_label.isNull(); }

        protected:
            void buildView(QWidget *view) override { m_label = new QLabel(view); }

        private:
            bool *m_viewAliveAtEnd;
            QPointer<QLabel> m_label;
        };

        bool viewAliveAtEnd = false;
        {
            // Locals are destroyed in reverse order: the page reference goes first and the parent
            // after it. The page's end then depends on when the parent releases its children,
            // which is what is measured.
            auto parent = std::make_shared<ViewController>();
            auto page = std::make_shared<Page>(&viewAliveAtEnd);
            parent->addChildViewController(page);
            // From here on deleting the parent's view also deletes the page's view and the label
            // in it.
            page->view()->setParent(parent->view());
        }
        QVERIFY(viewAliveAtEnd);
    }

    void alertButtonsAndEscape_data()
    {
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<int>("click");   // -1: press Escape
        QTest::addColumn<int>("expected"); // index reported, -2: nothing
        const QStringList rateLater{QStringLiteral("Оценить"), QStringLiteral("Позже")};
        // Index 0 is the cancel button if there is one, and the others follow: with a cancel title
        // and two others, 2 is the second other button. Without a cancel title the others start at
        // 0.
        QTest::newRow("cancel button") << QStringLiteral("Нет, спасибо") << rateLater << 0 << 0;
        QTest::newRow("second other button") << QStringLiteral("Нет, спасибо") << rateLater << 2 << 2;
        QTest::newRow("escape cancels") << QStringLiteral("Нет, спасибо") << rateLater << -1 << 0;
        QTest::newRow("escape without cancel does nothing") << QString() << QStringList{QStringLiteral("OK")} << -1 << -2;
        QTest::newRow("only button") << QString() << QStringList{QStringLiteral("OK")} << 0 << 0;
    }

    void alertButtonsAndEscape()
    {
        QFETCH(QString, cancel);
        QFETCH(QStringList, others);
        QFETCH(int, click);
        QFETCH(int, expected);
        // Stays -2 if the handler never runs, which tells "no answer" apart from button 0.
        int chosen = -2;
        auto *alert = new AlertView(QStringLiteral("Ошибка"), QStringLiteral("Сообщение"), cancel, others,
                                    [&](int index) { chosen = index; });
        alert->present();
        QCOMPARE(AlertView::visibleAlerts(), QList<AlertView *>{alert});
        QCOMPARE(alert->parentWidget(), m_window.get());
        QCOMPARE(alert->buttonTitles().size(), others.size() + (cancel.isEmpty() ? 0 : 1));
        QPointer<AlertView> guard(alert);
        if (click >= 0)
            QTest::mouseClick(alert->button(click), Qt::LeftButton);
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        QCOMPARE(chosen, expected);
        if (expected != -2) {
            // Waited for, because the alert may still exist when the click returns; the guard
            // turns null once it is deleted.
            QTRY_VERIFY(guard.isNull()); // deletes itself
            QVERIFY(AlertView::visibleAlerts().isEmpty());
        } else {
            QVERIFY(!guard.isNull());
            // An unanswered alert stays up, so the test removes it before the next row expects its
            // own alert to be the sole visible one.
            delete alert;
        }
    }

    // A text too long for its label ends in an ellipsis and keeps whole letters; text() stays whole.
    void elidedLabelEndsInAnEllipsis()
    {
        const QString title = QStringLiteral("Прекрасное далёко (из к/ф «Гостья из будущего»)");
        ElidedLabel label(m_window->contentArea());
        label.setText(title);
        label.setGeometry(10, 100, 120, 24);
        label.show();
        QCOMPARE(label.text(), title);
        // A zero minimum width lets a layout squeeze the label below the width of its text.
        QCOMPARE(label.minimumSizeHint().width(), 0);

        QLabel expected(m_window->contentArea());
        // A plain QLabel given text already cut to the same 120 pixels in the same font serves as
        // the reference, and the two images must match exactly.
        expected.setText(label.fontMetrics().elidedText(title, Qt::ElideRight, 120));
        QVERIFY(expected.text().endsWith(QChar(0x2026)));
        expected.setGeometry(label.geometry());
        expected.show();
        QCOMPARE(label.grab().toImage(), expected.grab().toImage());

        // Wide enough: drawn as a plain label would.
        label.resize(600, 24);
        expected.resize(600, 24);
        expected.setText(title);
        QCOMPARE(label.grab().toImage(), expected.grab().toImage());
    }
};

ZARNIK_WIDGET_TEST_MAIN(UIBaseTest)
#include "tst_uibase.moc"
