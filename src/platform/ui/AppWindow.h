#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

class ViewController;
class QGraphicsOpacityEffect;

// The strip at the top of the window: the clock and the network-activity spinner, in light
// content (white) over whatever the screen shows.
class StatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent);
    static constexpr int kHeight = 20;

    bool isSpinnerVisible() const;
    void setHidden(bool hidden, bool animated);

private:
    void updateClock();
    void updateSpinner(int activityCount);

    QLabel *m_clock;
    QLabel *m_spinner;
    QGraphicsOpacityEffect *m_opacity;
    int m_spinnerFrame = 0;
};

// The application's one window, 320 x 568, with the status bar above the root
// screen and every screen presented over it.
class AppWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 568;

    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    // The window screens and alerts appear in: the last one created that still exists.
    static AppWindow *keyWindow();

    void setRootViewController(std::shared_ptr<ViewController> controller);
    std::shared_ptr<ViewController> rootViewController() const { return m_root; }

    QWidget *contentArea() const { return m_content; }
    StatusBar *statusBar() const { return m_statusBar; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    StatusBar *m_statusBar;
    std::shared_ptr<ViewController> m_root;
    bool m_rootAppeared = false;
};
