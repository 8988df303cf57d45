#pragma once

#include "AppWindow.h"
#include "ViewController.h"

#include <memory>

namespace test {

// A screen that shows one other screen's view below the status bar, as a page of the root screen
// shows a list.
class ScreenHost : public ViewController
{
public:
    explicit ScreenHost(std::shared_ptr<ViewController> child)
        : m_child(std::move(child))
    {
    }

protected:
    void buildView(QWidget *view) override
    {
        addChildViewController(m_child);
        m_child->view()->setParent(view);
        m_child->view()->setGeometry(0, StatusBar::kHeight, AppWindow::kWidth, AppWindow::kHeight - StatusBar::kHeight);
    }

private:
    std::shared_ptr<ViewController> m_child;
};

} // namespace test
