#pragma once

#include <QWidget>

class QPlainTextEdit;

// The player page's biography panel: the artist's biography as text that scrolls.
class CAboutView : public QWidget
{
    Q_OBJECT
public:
    // A new panel from the layout "CAboutView".
    static CAboutView *view();

    QPlainTextEdit *aboutTextView() const { return m_aboutTextView; }
    void setAboutTextView(QPlainTextEdit *view) { m_aboutTextView = view; }

private:
    CAboutView() = default;

    QPlainTextEdit *m_aboutTextView = nullptr;
};
