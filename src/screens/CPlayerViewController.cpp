#include "CPlayerViewController.h"

#include "ImageView.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "ui_CPlayerViewController.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Dark at the page's edge, clear towards its middle: the page seems to lie above the browse page.
QImage leftShadow(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0, QColor(0, 0, 0, 150));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), gradient);
    return image;
}

} // namespace

CPlayerViewController::CPlayerViewController() = default;

CPlayerViewController::~CPlayerViewController() = default;

void CPlayerViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CPlayerViewController>();
    m_ui->setupUi(view);
    m_leftShadowImageView = m_ui->leftShadowImageView;

    // Opaque, so that it covers the browse page as it slides over it.
    view->setAutoFillBackground(true);
    QPalette ground = view->palette();
    ground.setColor(QPalette::Window, Theme::ground());
    view->setPalette(ground);

    m_leftShadowImageView->setContentMode(ImageView::ContentMode::ScaleToFill);
    m_leftShadowImageView->setImage(leftShadow(QSize(m_leftShadowImageView->width(), 1)));
    m_leftShadowImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leftShadowImageView->raise(); // over whatever the page shows
    UIAnimation::setOpacity(m_leftShadowImageView, 0);
}
