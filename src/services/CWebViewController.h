#pragma once

#include "ViewController.h"

class WebView;

// The VK sign-in page: one web view filling the screen, its content 64 points below the top.
class CWebViewController : public ViewController
{
    Q_OBJECT
public:
    using ViewController::ViewController;

    WebView *webView() const { return m_webView; }
    void setWebView(WebView *webView) { m_webView = webView; }

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    WebView *m_webView = nullptr;
};
