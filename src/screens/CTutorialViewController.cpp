#include "CTutorialViewController.h"

#include "AppWindow.h"
#include "CTutorialPageView.h"
#include "ImageView.h"
#include "Images.h"
#include "PageControl.h"
#include "PagingScrollView.h"
#include "UIAnimation.h"
#include "UIDeviceHardware.h"
#include "UIViewExtensions.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ui_CTutorialViewController.h"

#include <QPushButton>

#include <cmath>

namespace {

struct PageContent {
    const char16_t *title;
    const char16_t *text;
    const char16_t *image; // none on the last page
};

const std::array<PageContent, CTutorialViewController::kNumberOfPages> kPageContents{{
    {u"Находите новое", u"и сортируйте результаты поиска по популярности, длительности или дате", u"tutorial_1.png"},
    {u"Проведите пальцем", u"справа-налево, чтобы открыть окно плеера", u"tutorial_2.png"},
    {u"Добавляйте в избранное", u"Добавьте любимую музыку в избранное и слушайте ее где бы ни находились", u"tutorial_3.png"},
    {u"Делитесь настроением", u"в социальных сетях ВКонтакте, Facebook и Twitter", u"tutorial_4.png"},
    {u"Все в избранном", u"теперь разделы \"Загрузки\" и \"Избранное\" объединены", u"tutorial_5.png"},
    {u"Готовы начать?", u"", nullptr},
}};

} // namespace

CTutorialViewController::CTutorialViewController() = default;

CTutorialViewController::~CTutorialViewController() = default;

void CTutorialViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CTutorialViewController>();
    m_ui->setupUi(view);
    m_scrollView = m_ui->scrollView;
    m_pageControl = m_ui->pageControl;

    // What the layout wires: the pager's delegate is this screen.
    connect(m_scrollView, &PagingScrollView::didScroll, this, [this] { scrollViewDidScroll(m_scrollView); });
    connect(m_scrollView, &PagingScrollView::didEndDecelerating, this,
            [this] { scrollViewDidEndDecelerating(m_scrollView); });
}

void CTutorialViewController::updateContentSize()
{
    m_scrollView->setContentSize(QSize(kNumberOfPages * int(UIViewExtensions(m_scrollView).width()),
                                       int(UIViewExtensions(view()).height())));
}

void CTutorialViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    updateContentSize();
}

void CTutorialViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    updateContentSize();
    // Once: a sheet over the tutorial that closes brings it into view again.
    if (!m_pages[0])
        buildPages();
}

void CTutorialViewController::buildPages()
{
    const float pageWidth = UIViewExtensions(m_scrollView).width();
    for (int k = 0; k < kNumberOfPages; ++k) {
        const PageContent &content = kPageContents[k];
        const QPixmap image = content.image ? imageNamed(QString::fromUtf16(content.image)) : QPixmap();
        CTutorialPageView *page = CTutorialPageView::viewWithTitle(QString::fromUtf16(content.title),
                                                                   QString::fromUtf16(content.text), image);
        m_pages[k] = page;
        page->setGeometry(m_scrollView->rect());
        UIViewExtensions(page).setX(float(k) * pageWidth);
        if (k == kNumberOfPages - 1) {
            page->button()->show();
            page->termsLabel()->show();
            page->termsButton()->show();
            connect(page->button(), &QPushButton::clicked, this, [this] { doneButtonTapped(); });
        }
        page->setParent(m_scrollView->contentView());
        page->show();
    }
}

void CTutorialViewController::setStatusBarHidden(bool hidden)
{
    if (UIDeviceHardware().platformString().toLower().contains(u"ipad"))
        return;
    AppWindow *window = qobject_cast<AppWindow *>(view()->window());
    if (!window)
        window = AppWindow::keyWindow();
    if (window)
        window->statusBar()->setHidden(hidden, true);
}

void CTutorialViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    setStatusBarHidden(true);
}

void CTutorialViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    setStatusBarHidden(false);
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
    defaults.synchronize();
}

void CTutorialViewController::doneButtonTapped()
{
    dismiss(true);
}

void CTutorialViewController::scrollViewDidScroll(PagingScrollView *scrollView)
{
    const double offset = scrollView->contentOffset().x();
    const double pageWidth = UIViewExtensions(scrollView).width();
    if (pageWidth <= 0)
        return;
    // The last page has no picture.
    for (int k = 0; k < kNumberOfPages - 1; ++k) {
        CTutorialPageView *page = m_pages[k];
        if (!page)
            continue;
        const double pageHeight = UIViewExtensions(page).height();
        const double resting = pageHeight - UIViewExtensions(page->imageView()).height();
        const double passed = (offset - k * pageWidth) / pageWidth;
        // A page still coming in keeps its picture at rest.
        const double y = std::max(resting, resting + passed * kParallax * pageHeight);
        UIViewExtensions(page->imageView()).setY(float(y));
    }
}

void CTutorialViewController::scrollViewDidEndDecelerating(PagingScrollView *scrollView)
{
    const int width = scrollView->width();
    const int page = width > 0 ? scrollView->contentOffset().x() / width : 0;
    if (page == kNumberOfPages - 1) {
        UIAnimation::animateOpacity(m_pageControl, 0, UIAnimation::Timing(kDotsFadeMs));
        return;
    }
    UIAnimation::animateOpacity(m_pageControl, 1, UIAnimation::Timing(kDotsFadeMs));
    m_pageControl->setCurrentPage(page);
}
