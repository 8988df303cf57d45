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
