#pragma once

#include "ViewController.h"

#include <memory>

class CRootViewController;
class ImageView;
namespace Ui {
class CPlayerViewController;
}

// The second page of the root screen's pager: it slides in over the browse page from the right,
// with a shadow along its left edge that the root shows once the pager has left the browse page.
class CPlayerViewController : public ViewController
{
    Q_OBJECT
public:
    CPlayerViewController();
    ~CPlayerViewController() override;

    ImageView *leftShadowImageView() const { return m_leftShadowImageView; }
    void setLeftShadowImageView(ImageView *view) { m_leftShadowImageView = view; }

    // The root that shows this page; not owned, since the root owns the page.
    std::shared_ptr<CRootViewController> rootViewController() const { return m_rootViewController.lock(); }
    void setRootViewController(const std::shared_ptr<CRootViewController> &root) { m_rootViewController = root; }

protected:
    void buildView(QWidget *view) override;

private:
    std::unique_ptr<Ui::CPlayerViewController> m_ui;
    ImageView *m_leftShadowImageView = nullptr;
    std::weak_ptr<CRootViewController> m_rootViewController;
};
