/*
 * Builds the application window from a content area, which holds the root controller's view, and a
 * status bar raised above it. Windows list themselves on construction, and keyWindow() picks the
 * newest one left. A root gets its appearance calls once: from setRootViewController when the
 * window is already visible, otherwise from the next showEvent, with m_rootAppeared keeping the
 * two from both doing it. The status bar refreshes itself from two timers and the network activity
 * signal.
 */
#include "AppWindow.h"

#include "NetworkActivity.h"
#include "Theme.h"
#include "ViewController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTime>
#include <QTimer>

namespace {
QList<QPointer<AppWindow>> &windows()
{
    static QList<QPointer<AppWindow>> list;
    return list;
}
} // namespace

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent)
    , m_clock(new QLabel(this))
    , m_spinner(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("statusBar"));
    // Clicks on the strip go through to the screen beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGraphicsEffect(m_opacity);
    m_opacity->setOpacity(1.0);
    const QString light = QStringLiteral("color: white; background: transparent;");
    m_clock->setStyleSheet(light);
    m_clock->setFont(Theme::demiBold(12));
    // The spinner's quarter circles are not in the theme's face; the default one has them.
    m_spinner->setStyleSheet(light + QStringLiteral(" font-size: 12px; font-weight: 600;"));
    m_clock->setObjectName(QStringLiteral("clock"));
    m_spinner->setObjectName(QStringLiteral("networkActivityIndicator"));
    m_clock->setAlignment(Qt::AlignCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(m_spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch();
    layout->addWidget(m_clock, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addSpacing(12);

    auto *clockTimer = new QTimer(this);
    connect(clockTimer, &QTimer::timeout, this, &StatusBar::updateClock);
    // The clock shows only hours and minutes, but checking every second keeps it at most about a
    // second late.
    clockTimer->start(1000);
    updateClock();

    auto *spinTimer = new QTimer(this);
    // This runs even while the spinner is hidden, so it reappears with a current frame. The index
    // goes 1, 2, 3 and back to 0.
    connect(spinTimer, &QTimer::timeout, this, [this] {
        static const QStringList frames{QStringLiteral("◐"), QStringLiteral("◓"), QStringLiteral("◑"), QStringLiteral("◒")};
        m_spinnerFrame = (m_spinnerFrame + 1) % int(frames.size());
        m_spinner->setText(frames[m_spinnerFrame]);
    });
    spinTimer->start(120);
    connect(&NetworkActivity::shared(), &NetworkActivity::activityCountChanged, this, &StatusBar::updateSpinner);
    // The signal tells only of changes, so the count at construction is read here.
    updateSpinner(NetworkActivity::shared().activityCount());
}

// isHidden() reflects the label's own setting; isVisible() would also be false while the window is
// not shown.
bool StatusBar::isSpinnerVisible() const
{
    return !m_spinner->isHidden();
}

void StatusBar::updateClock()
{
    m_clock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
}

void StatusBar::updateSpinner(int activityCount)
{
    // The enabled setting is read here only, so it takes effect at the next call.
    m_spinner->setVisible(NetworkActivity::shared().isEnabled() && activityCount > 0);
}

void StatusBar::setHidden(bool hidden, bool animated)
{
    const double target = hidden ? 0.0 : 1.0;
    if (!animated) {
        m_opacity->setOpacity(target);
        return;
    }
    // With no start value, the fade begins at the opacity of that moment. Only the opacity
    // changes; the bar keeps its place and its timers go on.
    auto *fade = new QPropertyAnimation(m_opacity, "opacity", this);
    fade->setDuration(300);
    fade->setEndValue(target);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
    , m_statusBar(new StatusBar(this))
{
    setObjectName(QStringLiteral("window"));
    setPalette(Theme::palette());
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Zarnik"));
    setFixedSize(kWidth, kHeight);
    m_content->setObjectName(QStringLiteral("contentArea"));
    m_content->setGeometry(rect());
    m_statusBar->setGeometry(0, 0, kWidth, StatusBar::kHeight);
    m_statusBar->raise();
    windows().append(this);
}

// The controller is shared and may outlive the window. Its view sits under m_content, whose
// children are deleted with it, so the view is detached first.
AppWindow::~AppWindow()
{
    windows().removeAll(this);
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setParent(nullptr);
}

AppWindow *AppWindow::keyWindow()
{
    auto &list = windows();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

void AppWindow::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setParent(nullptr);
    m_root = std::move(controller);
    m_rootAppeared = false;
    if (!m_root)
        return;
    QWidget *rootView = m_root->view();
    rootView->setParent(m_content);
    rootView->setGeometry(m_content->rect());
    rootView->show();
    // Keeps the new root view behind other children of the content area, so replacing the root
    // does not cover them.
    rootView->lower();
    m_statusBar->raise();
    if (isVisible()) {
        // Set before the calls, so a show event arriving during them does not send them again.
        m_rootAppeared = true;
        m_root->beginAppearance(true, false);
        m_root->endAppearance(true, false);
    }
}

void AppWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also follow later hides; the flag limits the calls to the first one for this
    // root.
    if (m_root && !m_rootAppeared) {
        m_rootAppeared = true;
        m_root->beginAppearance(true, false);
        m_root->endAppearance(true, false);
    }
}

void AppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    m_statusBar->setGeometry(0, 0, width(), StatusBar::kHeight);
}
