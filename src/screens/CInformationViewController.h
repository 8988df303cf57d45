#pragma once

#include "ViewController.h"

#include <memory>

class QPlainTextEdit;
class QPushButton;
namespace Ui {
class CInformationViewController;
}

// The legal notice about what the application shows of VK, pushed from the settings.
class CInformationViewController : public ViewController
{
    Q_OBJECT
public:
    CInformationViewController();
    ~CInformationViewController() override;

    QPlainTextEdit *textView() const { return m_textView; }
    void setTextView(QPlainTextEdit *textView) { m_textView = textView; }
    QPushButton *backButton() const;

    void backButtonTapped(QPushButton *sender);

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;

private:
    // Three paragraphs, an empty line between them, the VK site named by its domain.
    static QString legalNotice();

    std::unique_ptr<Ui::CInformationViewController> m_ui;
    QPlainTextEdit *m_textView = nullptr;
};
