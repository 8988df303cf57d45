#include "CBrowseViewController.h"

#include "Theme.h"
#include "UIAnimation.h"
#include "ui_CBrowseViewController.h"

CBrowseViewController::CBrowseViewController() = default;

CBrowseViewController::~CBrowseViewController() = default;

void CBrowseViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CBrowseViewController>();
    m_ui->setupUi(view);
    m_topDarkView = m_ui->topDarkView;

    // A black veil over the whole page, clear until the root darkens it; it never takes a click.
    m_topDarkView->setAutoFillBackground(true);
    QPalette dark = m_topDarkView->palette();
    dark.setColor(QPalette::Window, Theme::ground());
    m_topDarkView->setPalette(dark);
    m_topDarkView->setAttribute(Qt::WA_TransparentForMouseEvents);
    UIAnimation::setOpacity(m_topDarkView, 0);
}

void CBrowseViewController::searchResultsButtonTapped(Button *)
{
    // The page shows no tabs yet, so there is no other tab to leave.
}
