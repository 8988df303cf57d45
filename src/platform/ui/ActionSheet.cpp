/*
 * Takes a sheet of buttons from set-up to the chosen handler. Title and buttons must be set before
 * showInView(), which builds the widgets from them once. A single animation drives m_progress, and
 * both the panel's position and the dimming are worked out from it. Clicks, Escape and presses
 * outside the panel all lead to dismissWithClickedButtonIndex(), which records the choice, slides
 * the panel out and ends in finish(). Since finish() schedules the sheet's deletion, the sheet has
 * to be created with new.
 */
#include "ActionSheet.h"

#include "AppWindow.h"
#include "Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kMargin = 8;
// Dark enough over the dark ground that the rows behind do not read between the buttons.
constexpr int kDimAlpha = 175;

// Shared by all sheets. The guarded pointers turn null when a sheet is destroyed, also when its
// window takes it along, so readers must skip nulls; showInView() clears them out.
QList<QPointer<ActionSheet>> &shownSheets()
{
    static QList<QPointer<ActionSheet>> list;
    return list;
}

// Alpha is written as 0 to 255, which Qt style sheets accept, so opaque white becomes "rgba(255,
// 255, 255, 255)".
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

AppWindow *hostWindow(QWidget *view)
{
    if (view)
        if (auto *window = qobject_cast<AppWindow *>(view->window()))
            return window;
    return AppWindow::keyWindow();
}

} // namespace

ActionSheet::ActionSheet(const QString &title)
    : m_title(title)
{
    setObjectName(QStringLiteral("ActionSheet"));
    setFocusPolicy(Qt::StrongFocus);
}

void ActionSheet::addButton(const QString &title, Handler handler)
{
    m_entries.append(Entry{title, std::move(handler), false, false});
}

void ActionSheet::setDestructiveButton(const QString &title, Handler handler)
{
    // Replacing in place keeps the button's position, and with it the indexes of the others.
    for (Entry &entry : m_entries) {
        if (entry.destructive) {
            entry.title = title;
            entry.handler = std::move(handler);
            return;
        }
    }
    m_entries.append(Entry{title, std::move(handler), true, false});
}

void ActionSheet::setCancelButton(const QString &title, Handler handler)
{
    m_cancel = Entry{title, std::move(handler), false, true};
    m_hasCancel = true;
}

// The one place that fixes the order. Button indexes, the range check on dismissal and the handler
// lookup in finish() all refer to positions in this list.
QList<ActionSheet::Entry> ActionSheet::shownEntries() const
{
    QList<Entry> entries = m_entries;
    if (m_hasCancel)
        entries.append(m_cancel);
    return entries;
}

QStringList ActionSheet::buttonTitles() const
{
    QStringList titles;
    for (const Entry &entry : shownEntries())
        titles.append(entry.title);
    return titles;
}

// Null for an index out of range, and for every index until the panel is built.
QPushButton *ActionSheet::button(int index) const
{
    return m_buttons.value(index);
}

// The cancel button follows all other entries, so with three of them its index is 3. Adding a
// button moves it up by one.
int ActionSheet::cancelButtonIndex() const
{
    return m_hasCancel ? int(m_entries.size()) : -1;
}

int ActionSheet::destructiveButtonIndex() const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].destructive)
            return i;
    return -1;
}

QList<ActionSheet *> ActionSheet::visibleSheets()
{
    QList<ActionSheet *> sheets;
    // A sheet that is sliding out is still in the list, hence the second test.
    for (const QPointer<ActionSheet> &sheet : shownSheets())
        if (sheet && !sheet->isDismissing())
            sheets.append(sheet.data());
    return sheets;
}

void ActionSheet::buildPanel()
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    // Each arg() call fills the lowest markers still open: the four colours take %1 to %4, the row
    // height %5 and the last two colours %6 and %7. The calls cannot be reordered.
    m_panel->setStyleSheet(
        QStringLiteral("QWidget#sheetGroup { background: %1; border-radius: 12px; }"
                       "QLabel { color: %2; background: transparent; padding: 12px 16px; }"
                       "QPushButton { color: %3; background: transparent; border: none;"
                       " border-top: 1px solid %4; min-height: %5px; padding: 0 12px; }"
                       "QPushButton[first=\"true\"] { border-top: none; }"
                       "QPushButton:pressed { color: %6; background: %4; }"
                       "QPushButton[destructive=\"true\"] { color: %7; }")
            .arg(css(Theme::raised()), css(Theme::secondary().lighter(150)), css(Theme::white()),
                 css(Theme::separator()))
            .arg(Theme::kRowHeight)
            .arg(css(Theme::accent()), css(Theme::destructive())));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(kMargin);

    auto makeGroup = [this, panelLayout] {
        auto *group = new QWidget(m_panel);
        group->setObjectName(QStringLiteral("sheetGroup"));
        group->setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        panelLayout->addWidget(group);
        return group;
    };

    const QList<Entry> entries = shownEntries();
    QWidget *group = nullptr;
    bool firstInGroup = true;
    // With nothing but a cancel button no upper group is made, which would show as an empty box.
    // Any other button implies that m_entries is not empty, so its group exists by the time it is
    // created.
    if (!m_title.isEmpty() || !m_entries.isEmpty())
        group = makeGroup();
    if (!m_title.isEmpty()) {
        auto *title = new QLabel(m_title, group);
        title->setObjectName(QStringLiteral("sheetTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        // Otherwise the label would guess the format and might read a title as markup.
        title->setTextFormat(Qt::PlainText);
        title->setFont(pixelFont(Theme::medium(13), 13));
        group->layout()->addWidget(title);
        firstInGroup = false;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        if (entry.cancel) {
            group = makeGroup();
            firstInGroup = true;
        }
        auto *button = new QPushButton(entry.title, group);
        button->setObjectName(QStringLiteral("sheetButton%1").arg(i));
        // Key presses therefore keep going to the sheet itself, which handles Escape.
        button->setFocusPolicy(Qt::NoFocus);
        // The style sheet selects on this property to drop the separator line above a button.
        // Below a title the first button is not "first" and keeps its line.
        button->setProperty("first", firstInGroup);
        button->setProperty("destructive", entry.destructive);
        button->setFont(entry.cancel ? pixelFont(Theme::demiBold(17), 17) : pixelFont(Theme::medium(17), 17));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i); });
        group->layout()->addWidget(button);
        m_buttons.append(button);
        firstInGroup = false;
    }
}

void ActionSheet::showInView(QWidget *view)
{
    // The panel is built on the first call, so its presence marks a sheet that was already shown.
    if (m_panel)
        return;
    AppWindow *window = hostWindow(view);
    if (window) {
        setParent(window);
        // The sheet is a plain child that no layout resizes, so it watches the window's resize
        // events to keep covering it.
        window->installEventFilter(this);
    }
    // Must be read before setFocus() below moves the focus to the sheet.
    m_previousFocus = QApplication::focusWidget();
    buildPanel();
    shownSheets().removeAll(nullptr);
    shownSheets().append(this);

    m_slide = new QVariantAnimation(this);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setProgress(value.toReal()); });
    // Puts the panel below the bottom edge before the sheet becomes visible, so it does not appear
    // in place first.
    setProgress(0.0);
    QWidget::show();
    raise();
    setFocus(Qt::OtherFocusReason);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->start();
}

void ActionSheet::layoutInParent()
{
    const QSize area = parentWidget() ? parentWidget()->size() : QSize(AppWindow::kWidth, AppWindow::kHeight);
    setGeometry(QRect(QPoint(0, 0), area));
    if (!m_panel)
        return;
    const int width = area.width() - 2 * kMargin;
    QLayout *layout = m_panel->layout();
    // A wrapped title makes the height depend on the width, so a plain size hint could be wrong
    // for it.
    const int height = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
    const int shownY = area.height() - height - kMargin;
    // In an area 600 high with a panel 200 high, shownY is 392: progress 0 gives y 600, just out
    // of sight, 0.5 gives 496 and 1 gives 392.
    const int y = qRound(area.height() + (shownY - area.height()) * m_progress);
    m_panel->setGeometry(kMargin, y, width, height);
}

void ActionSheet::setProgress(qreal progress)
{
    m_progress = progress;
    layoutInParent();
    // Moving the panel does not repaint the whole sheet, and the dimming changes with every step.
    update();
}

void ActionSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor dim = Theme::ground();
    // Halfway in, 175 * 0.5 rounds to an alpha of 88.
    dim.setAlpha(qRound(kDimAlpha * m_progress));
    painter.fillRect(rect(), dim);
}

bool ActionSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Uses the current progress, so a resize in the middle of a slide keeps the panel at the
    // matching point. The event still goes on to the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutInParent();
    return QWidget::eventFilter(watched, event);
}

void ActionSheet::keyPressEvent(QKeyEvent *event)
{
    // Without a cancel button Escape does nothing, yet it is still consumed and does not reach the
    // window behind.
    if (event->key() == Qt::Key_Escape) {
        if (m_hasCancel)
            dismissWithClickedButtonIndex(cancelButtonIndex());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ActionSheet::mousePressEvent(QMouseEvent *event)
{
    // The gap between the two groups belongs to the panel, so a press there does not cancel.
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint()) && m_hasCancel)
        dismissWithClickedButtonIndex(cancelButtonIndex());
    event->accept(); // nothing under the sheet is reached
}

bool ActionSheet::focusNextPrevChild(bool)
{
    return true; // the keyboard stays with the sheet while it shows
}

void ActionSheet::dismissWithClickedButtonIndex(int index)
{
    // The first choice stands: clicks during the slide out are dropped, as are indexes outside the
    // shown entries.
    if (m_chosen >= 0 || index < 0 || index >= int(shownEntries().size()))
        return;
    m_chosen = index;
    // No animation exists yet, so the handler runs before this call returns.
    if (!m_slide) { // never shown
        finish();
        return;
    }
    m_slide->stop();
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::InCubic);
    m_slide->setStartValue(m_progress);
    m_slide->setEndValue(0.0);
    // Connected only now; had it been connected in showInView(), the end of the slide in would
    // already finish the sheet.
    connect(m_slide, &QVariantAnimation::finished, this, &ActionSheet::finish);
    m_slide->start();
}

void ActionSheet::finish()
{
    // A copy of its own, so the function being run stays alive even if it destroys the sheet.
    const Handler handler = shownEntries().value(m_chosen).handler;
    // Focus goes back to where it was, not to whatever widget follows the sheet.
    clearFocus();
    hide();
    // The earlier focus widget may have been destroyed or hidden meanwhile; the guarded pointer is
    // null in the first case.
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater(); // before the handler, which may take the window with it
    // A button may have no handler, and calling an empty std::function throws. Members must not be
    // touched after the call, as the sheet may be gone.
    if (handler)
        handler();
}
