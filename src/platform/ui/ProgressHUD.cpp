/*
 * Shows a single overlay that covers the key window, and drives it through a fade in, a shown
 * phase and a fade out. The static functions find or create the one view behind current() and hand
 * it a mode and a text. A spinner stays until dismiss(), while the two flash modes start a timer
 * that calls fadeOut(). Once the fade out ends, finish() drops the shared pointer, gives the focus
 * back and schedules the view's deletion.
 */
#include "ProgressHUD.h"

#include "AppWindow.h"
#include "Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr int kDimAlpha = 90;
constexpr int kIconSize = 36;
constexpr int kTextWidth = 180;

class HUDView;

// The one live HUD. As a QPointer it turns null by itself when the window that owns the HUD is
// destroyed and takes its child along.
QPointer<HUDView> &current()
{
    static QPointer<HUDView> hud;
    return hud;
}

class HUDView : public QWidget
{
public:
    enum class Mode { Spinner, Success, Error };

    explicit HUDView(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("ProgressHUD"));
        setFocusPolicy(Qt::StrongFocus);
        m_font = ProgressHUD::statusFont();
        m_spin.setInterval(40);
        // 30 degrees every 40 ms makes a full turn in 12 steps, about 480 ms.
        QObject::connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_flash.setSingleShot(true);
        QObject::connect(&m_flash, &QTimer::timeout, this, [this] { fadeOut(); });
        m_fade.setDuration(ProgressHUD::kFadeMs);
        QObject::connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toReal();
            update();
        });
        // Both fade directions end here, so the flag tells them apart: the end of a fade in must
        // leave the view standing.
        QObject::connect(&m_fade, &QVariantAnimation::finished, this, [this] {
            if (m_fadingOut)
                finish();
        });
    }

    // Works for a fresh view as well as one already on screen or fading out. A flash timer left
    // from an earlier call is stopped first, since it would otherwise take down the new content
    // too early.
    void showMode(Mode mode, const QString &status)
    {
        m_mode = mode;
        m_status = status;
        m_flash.stop();
        if (mode == Mode::Spinner)
            m_spin.start();
        else
            m_spin.stop();
        // The flash time counts from this call and includes the fade in: 1500 ms until the fade
        // out starts, then 150 ms more until the view goes.
        if (mode != Mode::Spinner)
            m_flash.start(ProgressHUD::kFlashMs);
        // Done just for a view not yet shown. On a repeated call the HUD itself may hold the
        // focus, and recording that would lose the widget to return to.
        if (isHidden()) {
            m_previousFocus = QApplication::focusWidget();
            fitParent();
            QWidget::show();
        }
        raise();
        setFocus(Qt::OtherFocusReason);
        // A call during a fade out turns the fade around; a view already at full opacity needs no
        // animation.
        if (m_fadingOut || m_opacity < 1.0)
            fadeTo(1.0);
        m_fadingOut = false;
        update();
    }

    // The flag is set before the fade starts so that its end leads to finish(). The spinner keeps
    // turning until then.
    void fadeOut()
    {
        m_flash.stop();
        m_fadingOut = true;
        fadeTo(0.0);
    }

    // False from the start of the fade out, although the widget is still on screen and status()
    // still gives its text.
    bool isShowing() const { return isVisible() && !m_fadingOut; }
    QString status() const { return m_status; }

    // Without a parent, which happens when there is no key window, the view is a window of its own
    // and takes the standard window size.
    void fitParent()
    {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        else
            resize(AppWindow::kWidth, AppWindow::kHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Applies to everything painted below, so background, box, icon and text fade as one.
        painter.setOpacity(m_opacity);
        QColor dim = Theme::ground();
        dim.setAlpha(kDimAlpha);
        painter.fillRect(rect(), dim);

        const QFontMetrics metrics(m_font);
        const QRect text = m_status.isEmpty()
                               ? QRect()
                               : metrics.boundingRect(QRect(0, 0, kTextWidth, 1000),
                                                      Qt::AlignHCenter | Qt::TextWordWrap, m_status);
        // A text 150 wide and 18 high gives a box of 182 by 104 (20 + 36 + 12 + 18 + 18); without
        // a text it is 100 by 76.
        const int boxWidth = qMax(100, text.width() + 32);
        const int boxHeight = 20 + kIconSize + (text.isEmpty() ? 20 : 12 + text.height() + 18);
        const QRect box(QPoint((width() - boxWidth) / 2, (height() - boxHeight) / 2), QSize(boxWidth, boxHeight));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::raised());
        painter.drawRoundedRect(box, 12, 12);

        const QRect icon(box.center().x() - kIconSize / 2, box.top() + 20, kIconSize, kIconSize);
        QPen pen(m_mode == Mode::Spinner ? Theme::accent() : Theme::white(), 3.5, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        switch (m_mode) {
        case Mode::Spinner:
            // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negative
            // start makes the spinner turn clockwise. The 270 degree span leaves a quarter open.
            painter.drawArc(icon.adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
            break;
        case Mode::Success: {
            QPainterPath check;
            // Within the 36 by 36 icon the stroke runs from (6, 18) down to (15, 28) and up to
            // (30, 8).
            check.moveTo(icon.left() + 6, icon.center().y() + 1);
            check.lineTo(icon.left() + 15, icon.bottom() - 7);
            check.lineTo(icon.right() - 5, icon.top() + 8);
            painter.drawPath(check);
            break;
        }
        case Mode::Error:
            painter.drawLine(icon.topLeft() + QPoint(8, 8), icon.bottomRight() - QPoint(8, 8));
            painter.drawLine(icon.topRight() + QPoint(-8, 8), icon.bottomLeft() + QPoint(8, -8));
            break;
        }
        if (!text.isEmpty()) {
            painter.setPen(Theme::white());
            painter.setFont(m_font);
            // QRect::bottom() is the last row inside the icon, so adding 13 leaves the 12 pixel
            // gap that boxHeight counts on.
            painter.drawText(QRect(box.left() + 16, icon.bottom() + 13, boxWidth - 32, text.height()),
                             Qt::AlignHCenter | Qt::TextWordWrap, m_status);
        }
    }

    // An event that is not accepted would go on to the parent widget; accepting it here ends its
    // way, which is what blocks the window below.
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    // Returning true reports the Tab key as handled, so the focus stays on the HUD.
    bool focusNextPrevChild(bool) override { return true; }

private:
    // Starts from the opacity reached so far, so that a reversed fade does not jump: a show at 0.4
    // during a fade out runs from 0.4 to 1.0.
    void fadeTo(qreal target)
    {
        m_fade.stop();
        m_fade.setStartValue(m_opacity);
        m_fade.setEndValue(target);
        m_fade.start();
    }

    // Clears the shared pointer first, because deleteLater() leaves the object alive for a while
    // and a new call must not pick it up. The deletion has to wait since this runs inside a signal
    // of m_fade, a member of this object.
    void finish()
    {
        m_spin.stop();
        if (current() == this)
            current() = nullptr; // the next call makes a new one
        clearFocus();
        hide();
        // The QPointer is null if that widget was deleted while the HUD was up.
        if (m_previousFocus && m_previousFocus->isVisible())
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        deleteLater();
    }

    Mode m_mode = Mode::Spinner;
    QString m_status;
    QFont m_font;
    QTimer m_spin;
    QTimer m_flash;
    QVariantAnimation m_fade;
    qreal m_opacity = 0.0;
    bool m_fadingOut = false;
    int m_angle = 0;
    QPointer<QWidget> m_previousFocus;
};

// The HUD of the key window; one that belongs to another window goes.
HUDView *hudForKeyWindow()
{
    QWidget *window = AppWindow::keyWindow();
    QPointer<HUDView> &hud = current();
    // A HUD on another window is deleted at once, without a fade, because a child cannot cover a
    // window other than its own.
    if (hud && hud->parentWidget() != window) {
        delete hud.data();
        hud = nullptr;
    }
    if (!hud)
        hud = new HUDView(window);
    return hud;
}

} // namespace

void ProgressHUD::show(const QString &status)
{
    hudForKeyWindow()->showMode(HUDView::Mode::Spinner, status);
}

void ProgressHUD::showSuccessWithStatus(const QString &status)
{
    hudForKeyWindow()->showMode(HUDView::Mode::Success, status);
}

void ProgressHUD::showErrorWithStatus(const QString &status)
{
    hudForKeyWindow()->showMode(HUDView::Mode::Error, status);
}

// Does nothing without a HUD. Otherwise the view outlives this call by the length of the fade.
void ProgressHUD::dismiss()
{
    if (HUDView *hud = current())
        hud->fadeOut();
}

bool ProgressHUD::isVisible()
{
    HUDView *hud = current();
    return hud && hud->isShowing();
}

QString ProgressHUD::status()
{
    HUDView *hud = current();
    return hud ? hud->status() : QString();
}

QFont ProgressHUD::statusFont()
{
    QFont font = Theme::medium(15);
    // A size in pixels keeps the text's measure independent of the screen's DPI, in step with the
    // pixel constants of the box.
    font.setPixelSize(15);
    return font;
}

QWidget *ProgressHUD::view()
{
    return current().data();
}
