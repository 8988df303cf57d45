#pragma once

#include "ViewController.h"

#include <memory>

class Button;
namespace Ui {
class CBrowseViewController;
}

// The first page of the root screen's pager. The root darkens it through topDarkView while the
// player page slides over it, and selects its search results after every finished search.
class CBrowseViewController : public ViewController
{
    Q_OBJECT
public:
    CBrowseViewController();
    ~CBrowseViewController() override;

    QWidget *topDarkView() const { return m_topDarkView; }
    void setTopDarkView(QWidget *view) { m_topDarkView = view; }

    // The sender is ignored; the root calls it with none.
    void searchResultsButtonTapped(Button *sender);

protected:
    void buildView(QWidget *view) override;

private:
    std::unique_ptr<Ui::CBrowseViewController> m_ui;
    QWidget *m_topDarkView = nullptr;
};
