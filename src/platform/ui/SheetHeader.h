#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The bar at the top of a compose sheet: a cancel button at the left, the title in the middle
// and the sheet's action at the right.
class SheetHeader : public QWidget
{
public:
    SheetHeader(const QString &title, const QString &cancelTitle, const QString &actionTitle, QWidget *parent);

    QLabel *titleLabel() const { return m_title; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *actionButton() const { return m_action; }

    static constexpr int kHeight = 44;

    // Places the buttons again after their titles changed.
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_title;
    QPushButton *m_cancel;
    QPushButton *m_action;
};

// A face of the theme at a size in pixels, as the phone screen measures its type.
QFont sheetFont(const QFont &face, int pixels);
