#pragma once

#include "CTutorialPageView.h"
#include "ViewController.h"

#include <QPointer>

#include <array>
#include <memory>

class PageControl;
class PagingScrollView;
namespace Ui {
class CTutorialViewController;
}

// The tutorial: six pages swiped through sideways, five about a feature each, each picture sinking
// as its page is scrolled away, and a last one with the start button that closes it. Whenever it
// leaves the screen it remembers that it has been seen (UD_IS_NOT_FIRST_LAUNCH2).
class CTutorialViewController : public ViewController
{
    Q_OBJECT
public:
    CTutorialViewController();
    ~CTutorialViewController() override;

    PagingScrollView *scrollView() const { return m_scrollView; }
    PageControl *pageControl() const { return m_pageControl; }
    // Null until the tutorial first comes into view.
    CTutorialPageView *page1() const { return m_pages[0]; }
    CTutorialPageView *page2() const { return m_pages[1]; }
    CTutorialPageView *page3() const { return m_pages[2]; }
    CTutorialPageView *page4() const { return m_pages[3]; }
    CTutorialPageView *page5() const { return m_pages[4]; }
    CTutorialPageView *page6() const { return m_pages[5]; }

    void doneButtonTapped();

    void scrollViewDidScroll(PagingScrollView *scrollView);
    void scrollViewDidEndDecelerating(PagingScrollView *scrollView);

    static constexpr int kNumberOfPages = 6;
    // How far a picture sinks for each page width scrolled past its page, in page heights.
    static constexpr double kParallax = 0.07;
    static constexpr int kDotsFadeMs = 300;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void updateContentSize();
    void buildPages();
    void setStatusBarHidden(bool hidden);

    std::unique_ptr<Ui::CTutorialViewController> m_ui;
    PagingScrollView *m_scrollView = nullptr;
    PageControl *m_pageControl = nullptr;
    std::array<QPointer<CTutorialPageView>, kNumberOfPages> m_pages;
};
