#include "CWebViewController.h"

#include "WebView.h"
#include "ui_CWebViewController.h"

void CWebViewController::buildView(QWidget *view)
{
    Ui::CWebViewController ui;
    ui.setupUi(view);
    setWebView(ui.webView);
}

void CWebViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The room a 64-point top bar would take; the scroll indicators follow the content.
    m_webView->setContentInset(QMargins(0, 64, 0, 0));
}

void CWebViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // Kept for the next sign-in, but without the engine's processes for a page nobody sees.
    m_webView->unload();
}
