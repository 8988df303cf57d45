#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class ImageView;
class QLabel;
class QPushButton;
class StyledLabel;
namespace Ui {
class CTutorialPageView;
}

// One page of the tutorial: a picture, a title with a line of text under it, and, on the last
// page only, the start button and the link to the terms of use (hidden until the tutorial shows
// them).
class CTutorialPageView : public QWidget
{
    Q_OBJECT
public:
    ~CTutorialPageView() override;

    // A new page from the layout "CTutorialPageView"; a null image leaves the picture empty.
    static CTutorialPageView *viewWithTitle(const QString &title, const QString &text, const QPixmap &image);

    ImageView *imageView() const;
    StyledLabel *label() const;
    QPushButton *button() const;
    QLabel *termsLabel() const;
    QPushButton *termsButton() const;

    // Opens the terms of use in the browser; the tutorial stays where it is.
    void termsButtonTapped();

private:
    CTutorialPageView();

    std::unique_ptr<Ui::CTutorialPageView> m_ui;
};
