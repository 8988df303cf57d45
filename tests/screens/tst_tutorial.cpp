/*
 * Drives the tutorial screen as a user would: six pages in a paging scroll view, checked for their
 * text, pictures, dots and buttons and for the flag that records the tutorial as seen. Before a
 * test runs, init() clears that flag on disk, shows a window and presents the tutorial, so the
 * test begins on the first page. Tests then move with swipe() and swipeTo(), which wait for the
 * pages to settle, and compare widgets with positions worked out from page width and height.
 * Scroll positions count from 0, while the page accessors and screenshot names count from 1.
 */
#include "AppWindow.h"
#include "CTutorialPageView.h"
#include "CTutorialViewController.h"
#include "Finger.h"
#include "ImageView.h"
#include "Images.h"
#include "OpenURL.h"
#include "PageControl.h"
#include "PagingScrollView.h"
#include "Screenshot.h"
#include "StyledLabel.h"
#include "TestRoot.h"
#include "UIAnimation.h"
#include "URLCatcher.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>

namespace {


// A status bar with no opacity effect is drawn at full strength, so a missing effect counts as
// 1.0. Callers poll the value, because the bar may change some time after the screen does.
qreal statusBarOpacity(AppWindow *window)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(window->statusBar()->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// What the flag reads in the file, as the next launch would find it.
bool storedFlag()
{
    // A new object is built on the file's path instead of asking standard(), so that a value held
    // only in the shared object's memory does not pass for a stored one.
    return UserDefaults(UserDefaults::standardFilePath()).boolForKey(UD_IS_NOT_FIRST_LAUNCH2);
}

} // namespace

// The tutorial presented over a root screen in a shown window, swiped and tapped with the mouse.
class TutorialTest : public QObject
{
    Q_OBJECT

    std::optional<test::Root> m_root;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<ViewController> m_presenter;
    std::shared_ptr<CTutorialViewController> m_tutorial;
    test::URLCatcher m_catcher; // outlives its registration as the browser

    // Page n sits at index n - 1. Comparing two of these lists compares pointers, which tells
    // whether the page widgets were kept or built anew.
    QList<CTutorialPageView *> allPages() const
    {
        return {m_tutorial->page1(), m_tutorial->page2(), m_tutorial->page3(),
                m_tutorial->page4(), m_tutorial->page5(), m_tutorial->page6()};
    }
    // Counts from 0. The integer division drops the fraction: with pages 320 wide, an offset of
    // 640 gives 2 and an offset of 639 still gives 1.
    int currentPage() const
    {
        return m_tutorial->scrollView()->contentOffset().x() / m_tutorial->scrollView()->width();
    }

    // Presented as the root screen presents it, and arrived.
    bool presentTutorial()
    {
        m_tutorial = std::make_shared<CTutorialViewController>();
        bool arrived = false;
        // The completion callback marks the arrival, so the wait does not depend on how long the
        // animation lasts.
        m_presenter->present(m_tutorial, true, [&] { arrived = true; });
        return QTest::qWaitFor([&] { return arrived; });
    }

    // One page sideways with a drag across most of the page, until the pages have settled.
    bool swipe(int direction)
    {
        PagingScrollView *scrollView = m_tutorial->scrollView();
        // The spy must exist before the drag, because the pages may settle while drag() is still
        // running. The return line therefore accepts a signal already counted and waits only when
        // there is none.
        QSignalSpy settled(scrollView, &PagingScrollView::didEndDecelerating);
        const QPoint right(scrollView->width() - 30, 450);
        const QPoint left(30, 450);
        // A positive direction moves on to the next page, which takes a finger going from right to
        // left.
        if (direction > 0)
            m_finger->drag(scrollView, right, left);
        else
            m_finger->drag(scrollView, left, right);
        return settled.count() == 1 || settled.wait();
    }
    bool swipeTo(int page)
    {
        // The position is read again after each swipe. A swipe that leaves the page unchanged ends
        // the loop with false; without that check, a target beyond the last page would keep it
        // swiping forever. When the page is already the wanted one, no swipe is made and the
        // answer is true.
        while (currentPage() != page) {
            const int before = currentPage();
            if (!swipe(page > before ? 1 : -1) || currentPage() == before)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        m_root.emplace();
        // The removal is synchronised to the file as well, since storedFlag() reads from there and
        // a flag left by the previous test would make the later checks meaningless.
        UserDefaults::standard().removeObjectForKey(UD_IS_NOT_FIRST_LAUNCH2);
        QVERIFY(UserDefaults::standard().synchronize());
        m_window = std::make_unique<AppWindow>();
        m_presenter = std::make_shared<ViewController>();
        m_window->setRootViewController(m_presenter);
        m_window->show();
        // Mouse input and animations need a window that is really on screen, so the finger is made
        // and the tutorial presented only after exposure.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        QVERIFY(presentTutorial());
    }

    void cleanup()
    {
        // Handler and environment variable are undone here and not at the end of the terms test,
        // because a failed QVERIFY returns from the test function at once and would skip them
        // there.
        unsetURLHandler(QStringLiteral("https"));
        m_catcher.opened.clear();
        qunsetenv("ZARNIK_SITE_URL");
        // The finger was given a raw pointer to the window, so it goes first. The window goes
        // before the test's own references to the controllers shown in it, and the root goes last,
        // having been made first.
        m_finger.reset();
        m_window.reset();
        m_tutorial.reset();
        m_presenter.reset();
        m_root.reset();
    }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("image");

        QTest::newRow("1") << 1 << QStringLiteral("Находите новое")
                           << QStringLiteral("и сортируйте результаты поиска по популярности, длительности или дате")
                           << QStringLiteral("tutorial_1.png");
        QTest::newRow("2") << 2 << QStringLiteral("Проведите пальцем")
                           << QStringLiteral("справа-налево, чтобы открыть окно плеера") << QStringLiteral("tutorial_2.png");
        QTest::newRow("3") << 3 << QStringLiteral("Добавляйте в избранное")
                           << QStringLiteral("Добавьте любимую музыку в избранное и слушайте ее где бы ни находились")
                           << QStringLiteral("tutorial_3.png");
        QTest::newRow("4") << 4 << QStringLiteral("Делитесь настроением")
                           << QStringLiteral("в социальных сетях ВКонтакте, Facebook и Twitter") << QStringLiteral("tutorial_4.png");
        QTest::newRow("5") << 5 << QStringLiteral("Все в избранном")
                           << QStringLiteral("теперь разделы \"Загрузки\" и \"Избранное\" объединены")
                           << QStringLiteral("tutorial_5.png");
        // Page six has neither text nor picture. Its empty strings make pages() expect a label
        // that ends in the two line breaks and a null image.
        QTest::newRow("6: ready, no picture") << 6 << QStringLiteral("Готовы начать?") << QString() << QString();
    }

    // No swiping is needed here: the six pages are laid out side by side from the start, so any of
    // them can be examined while the first is on view.
    void pages()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, image);

        PagingScrollView *scrollView = m_tutorial->scrollView();
        const int width = scrollView->width();
        QCOMPARE(width, AppWindow::kWidth);
        QCOMPARE(scrollView->contentSize(), QSize(6 * width, m_tutorial->view()->height()));
        QVERIFY(scrollView->isPagingEnabled());
        QCOMPARE(m_tutorial->pageControl()->numberOfPages(), 6);

        CTutorialPageView *shown = allPages().at(page - 1);
        QVERIFY(shown);
        QCOMPARE(shown->parentWidget(), scrollView->contentView());
        // Pages stand edge to edge and fill the scroll view: page 3 starts at x = 2 * width.
        QCOMPARE(shown->geometry(), QRect(QPoint((page - 1) * width, 0), scrollView->size()));

        // One styled text: the title in the heavier face, the line breaks and the text in the lighter.
        const StyledText label = shown->label()->attributedText();
        QCOMPARE(label.text(), title + QStringLiteral("\n\n") + text);
        QCOMPARE(label.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(shown->label()->wordWrap());
        // The style is checked character by character. The title "Находите новое" has 14
        // characters, so positions 0 to 13 must be 22 pixels high and the line breaks at 14 and 15
        // already belong to the smaller style. A position with no font or colour falls back to a
        // default object and fails the comparison.
        for (qsizetype at = 0; at < label.length(); ++at) {
            const bool inTitle = at < title.size();
            const QFont font = label.fontAt(at).value_or(QFont());
            QCOMPARE(font.families().value(0), inTitle ? QStringLiteral("AvenirNext-DemiBold") : QStringLiteral("AvenirNext-Medium"));
            QCOMPARE(font.pixelSize(), inTitle ? 22 : 15);
            QCOMPARE(label.colorAt(at).value_or(QColor()), QColor::fromRgbF(1, 1, 1, 0.8));
        }
        // Drawn at that strength: the fullest pixels of the letters are 80 % white.
        const QImage drawn = shown->label()->grab().toImage();
        // Full strength is 0.8 * 255 = 204. The maximum is taken because smoothed letter edges
        // blend with what is behind them, and the tolerance of 3 allows for rounding.
        int brightest = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                brightest = std::max(brightest, qGray(drawn.pixel(x, y)));
        QVERIFY2(std::abs(brightest - 204) <= 3, qPrintable(QString::number(brightest)));

        if (image.isEmpty())
            QVERIFY(shown->imageView()->image().isNull());
        else
            QCOMPARE(shown->imageView()->image(), imageNamed(image).toImage());

        // Only the last page offers the start and the terms.
        const bool last = page == 6;
        // isHidden() reports the state of the control itself, whether or not its parents are on
        // view. The casts give the braced list one element type.
        for (QWidget *control : {static_cast<QWidget *>(shown->button()), static_cast<QWidget *>(shown->termsLabel()),
                                 static_cast<QWidget *>(shown->termsButton())})
            QCOMPARE(control->isHidden(), !last);
    }

    void parallax_data()
    {
        QTest::addColumn<int>("page");
        // For each picture, how many page widths the view has moved past its page; 0 rests.
        QTest::addColumn<QList<int>>("passed");

        QTest::newRow("offset 0, after a scroll") << 0 << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("offset W") << 1 << QList<int>{1, 0, 0, 0, 0};
        // With the fifth page on view, the first picture is four pages behind and the fifth has
        // just arrived, hence 4, 3, 2, 1, 0.
        QTest::newRow("offset 4 W") << 4 << QList<int>{4, 3, 2, 1, 0};
    }

    // A picture rests on the bottom edge of its page and sinks by 7 % of the page height for each
    // page width scrolled past it. On a page 500 high, a picture passed by 4 pages is 4 * 0.07 *
    // 500 = 140 pixels below its resting place.
    void parallax()
    {
        QFETCH(int, page);
        QFETCH(QList<int>, passed);

        const QList<CTutorialPageView *> all = allPages();
        QList<int> xs;
        for (int k = 0; k < 5; ++k)
            xs.append(all[k]->imageView()->x());
        // Offset 0 after a scroll event: there and back.
        QVERIFY(swipeTo(1));
        QVERIFY(swipeTo(page));
        QCOMPARE(m_tutorial->scrollView()->contentOffset(), QPoint(page * m_tutorial->scrollView()->width(), 0));
        for (int k = 0; k < 5; ++k) {
            const int pageHeight = all[k]->height();
            const QRect picture = all[k]->imageView()->geometry();
            const int resting = pageHeight - picture.height();
            QCOMPARE(picture.y(), resting + qRound(passed[k] * 0.07 * pageHeight));
            QCOMPARE(picture.x(), xs[k]); // only the height changes
        }
    }

    void thePictureSinksWithTheFinger()
    {
        PagingScrollView *scrollView = m_tutorial->scrollView();
        ImageView *first = m_tutorial->page1()->imageView();
        ImageView *second = m_tutorial->page2()->imageView();
        const int resting = m_tutorial->page1()->height() - first->height();
        const QPoint from(scrollView->width() - 30, 450);
        const QPoint halfway = from - QPoint(scrollView->width() / 2, 0);
        m_finger->press(scrollView, from);
        m_finger->moveInSteps(scrollView, from, halfway);
        QVERIFY(scrollView->isDragging());
        // The finger travels half a width, but the expected position is worked out from the offset
        // the view really reached, which need not be exactly half. At 0.45 of a page 500 high, the
        // picture would be 15.75, rounded to 16 pixels, lower.
        const double moved = double(scrollView->contentOffset().x()) / scrollView->width();
        QVERIFY(moved > 0.3 && moved < 0.6);
        QCOMPARE(first->y(), resting + qRound(moved * 0.07 * m_tutorial->page1()->height()));
        QCOMPARE(second->y(), resting); // still coming in
        QSignalSpy settled(scrollView, &PagingScrollView::didEndDecelerating);
        m_finger->release(scrollView, halfway);
        QVERIFY(settled.wait());
    }

    // The dots are marked by the time the pages have settled, so the page number is compared at
    // once. Their fade on the last page takes longer and is polled. They fade by opacity alone and
    // are not hidden, which the isHidden() check pins down.
    void theDotsFollowTheSettledPage()
    {
        PageControl *dots = m_tutorial->pageControl();
        QCOMPARE(dots->currentPage(), 0);
        for (int page = 1; page <= 4; ++page) {
            QVERIFY(swipeTo(page));
            QCOMPARE(dots->currentPage(), page);
            QCOMPARE(UIAnimation::opacity(dots), 1.0);
        }
        QVERIFY(swipeTo(5));
        QTRY_COMPARE(UIAnimation::opacity(dots), 0.0);
        QVERIFY(!dots->isHidden());

        QVERIFY(swipeTo(4));
        QCOMPARE(dots->currentPage(), 4); // marked at once
        QTRY_COMPARE(UIAnimation::opacity(dots), 1.0);
    }

    void theStartButtonClosesItForGood()
    {
        // The bar has to be gone first, or its return at the end would prove nothing.
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 0.0);
        QVERIFY(swipeTo(5));
        QVERIFY(!storedFlag());

        QPushButton *start = m_tutorial->page6()->button();
        QVERIFY(start->isVisible());
        m_finger->tap(start);
        // The flag is checked while the slide is still running: it must be in memory and on disk
        // before the closing animation ends.
        QVERIFY(m_tutorial->isInTransition()); // sliding away
        QVERIFY(UserDefaults::standard().boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
        QVERIFY(storedFlag());
        QTRY_VERIFY(!m_presenter->presentedViewController());
        QVERIFY(!m_tutorial->view()->parentWidget());
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 1.0);
    }

    // Any way out sets the flag; a sheet over it that closes brings back the same pages.
    void everyDisappearanceRemembersIt()
    {
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 0.0);
        const QList<CTutorialPageView *> before = allPages();

        auto sheet = std::make_shared<ViewController>();
        bool covered = false;
        m_tutorial->present(sheet, true, [&] { covered = true; });
        // Checked right after present() returns, before the sheet has arrived, so the flag is tied
        // to the start of the disappearance.
        QVERIFY(UserDefaults::standard().boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
        QVERIFY(storedFlag());
        QTRY_VERIFY(covered);
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 1.0);

        // Cleared once more, so that the checks below can show two things: coming back into view
        // does not set the flag, and the final dismissal does.
        UserDefaults::standard().removeObjectForKey(UD_IS_NOT_FIRST_LAUNCH2);
        QVERIFY(UserDefaults::standard().synchronize());
        bool uncovered = false;
        m_tutorial->dismiss(true, [&] { uncovered = true; });
        QTRY_VERIFY(uncovered);
        QCOMPARE(allPages(), before);
        // Building the pages a second time on reappearance would leave twelve children here.
        QCOMPARE(m_tutorial->scrollView()->contentView()->findChildren<CTutorialPageView *>().size(), 6);
        QCOMPARE(m_tutorial->scrollView()->contentSize(), QSize(6 * AppWindow::kWidth, AppWindow::kHeight));
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 0.0);
        QVERIFY(!storedFlag());

        // Closed by the screen that presented it.
        bool gone = false;
        m_presenter->dismiss(true, [&] { gone = true; });
        QVERIFY(storedFlag());
        QTRY_VERIFY(gone);
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 1.0);
    }

    void theTermsOpenInTheBrowser()
    {
        // The address has to be set before the tap. The handler then passes https links to the
        // catcher's "open" slot instead of a real browser, and the expected link is this base with
        // "terms.html" added.
        qputenv("ZARNIK_SITE_URL", "https://zarnik.test/app/");
        setURLHandler(QStringLiteral("https"), &m_catcher, "open");
        QVERIFY(swipeTo(5));

        m_finger->tap(m_tutorial->page6()->termsButton());
        QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://zarnik.test/app/terms.html"))});
        // Nothing closes.
        QCoreApplication::processEvents();
        QCOMPARE(m_presenter->presentedViewController(), m_tutorial);
        QVERIFY(!m_tutorial->isInTransition());
        QVERIFY(m_tutorial->view()->isVisible());
        QVERIFY(!UserDefaults::standard().boolForKey(UD_IS_NOT_FIRST_LAUNCH2));
    }

    void renderThePages()
    {
        QTRY_COMPARE(statusBarOpacity(m_window.get()), 0.0);
        for (int page = 0; page < 6; ++page) {
            QVERIFY(swipeTo(page));
            // Waits for the fade to finish, so that no picture shows half-faded dots. On the last
            // page they are gone, on the others fully drawn.
            QTRY_COMPARE(UIAnimation::opacity(m_tutorial->pageControl()), page == 5 ? 0.0 : 1.0);
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Tutorial-page%1").arg(page + 1)));
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
ZARNIK_WIDGET_TEST_MAIN(TutorialTest)
#include "tst_tutorial.moc"
