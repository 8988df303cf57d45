/*
 * Draws a row's background and its highlight, and keeps the content widget and optional text label
 * fitted to the cell. The highlighted and selected flags both feed updateSelectionLook(), which
 * turns them into one opacity and the label's colour. That opacity either jumps or is driven by an
 * animation, and each change schedules a repaint of the content widget. Its paint event then calls
 * back into the cell's virtual paintContentBackground(), so a subclass can change the painting
 * without touching the content widget.
 */
#include "TableViewCell.h"

#include "Theme.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>
#include <QVariantAnimation>

// The content's own widget: a layout's top object is set up on it, so it paints what a style
// sheet from the layout asks for, then the cell's backgrounds, under its children.
class TableViewCell::ContentView : public QWidget
{
public:
    explicit ContentView(TableViewCell *cell)
        : QWidget(cell)
        , m_cell(cell)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        m_cell->paintContentBackground(painter, rect());
    }

    void resizeEvent(QResizeEvent *event) override
    {
        // The label is in no layout, so it is placed by hand: a content width of 320 gives a label
        // 290 wide starting at x = 15.
        QWidget::resizeEvent(event);
        if (m_cell->m_textLabel)
            m_cell->m_textLabel->setGeometry(rect().adjusted(15, 0, -15, 0));
    }

private:
    TableViewCell *m_cell;
};

TableViewCell::TableViewCell(QWidget *parent)
    : TableViewCell(QString(), parent)
{
}

TableViewCell::TableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : QWidget(parent)
    , m_contentView(new ContentView(this))
    , m_reuseIdentifier(reuseIdentifier)
    , m_textColor(Theme::white())
    , m_selectedBackgroundColor(255, 255, 255, 20)
{
    resize(320, Theme::kRowHeight);
    // A hidden widget gets its resize event only when shown, so the content is sized here for code
    // that reads its geometry earlier.
    m_contentView->setGeometry(rect());
}

TableViewCell::~TableViewCell() = default;

QString TableViewCell::reuseIdentifier() const
{
    if (!m_reuseIdentifier.isEmpty())
        return m_reuseIdentifier;
    // Looked up on each call, since a layout can be set up on the content view after construction.
    return m_contentView->property("reuseIdentifier").toString();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    updateSelectionLook(animated);
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateSelectionLook(animated);
}

void TableViewCell::setSelectionStyle(SelectionStyle style)
{
    m_selectionStyle = style;
    updateSelectionLook(false);
}

void TableViewCell::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    m_contentView->update();
}

void TableViewCell::setSelectedBackgroundColor(const QColor &color)
{
    m_selectedBackgroundColor = color;
    m_contentView->update();
}

QLabel *TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = new QLabel(m_contentView);
        m_textLabel->setObjectName(QStringLiteral("textLabel"));
        m_textLabel->setFont(Theme::medium(14));
        m_textLabel->setGeometry(m_contentView->rect().adjusted(15, 0, -15, 0));
        // A child added to a parent that is already visible stays hidden until shown.
        m_textLabel->show();
        updateTextColor();
    }
    return m_textLabel;
}

void TableViewCell::setTextColor(const QColor &color)
{
    m_textColor = color;
    updateTextColor();
}

void TableViewCell::setHighlightedTextColor(const QColor &color)
{
    m_highlightedTextColor = color;
    updateTextColor();
}

void TableViewCell::prepareForReuse()
{
    setHighlighted(false, false);
    setSelected(false, false);
    // With both flags already false the setters return early, yet a fade-out may still be running;
    // this stops it and puts the opacity at 0.
    updateSelectionLook(false); // ends a fade still running
}

void TableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the current x, so content shifted sideways stays shifted through a resize.
    m_contentView->setGeometry(m_contentView->x(), 0, event->size().width(), event->size().height());
}

void TableViewCell::paintContentBackground(QPainter &painter, const QRect &rect)
{
    if (m_backgroundColor.alpha() > 0)
        painter.fillRect(rect, m_backgroundColor);
    if (m_selectionOpacity > 0 && m_selectedBackgroundColor.alpha() > 0) {
        painter.setOpacity(m_selectionOpacity);
        painter.fillRect(rect, m_selectedBackgroundColor);
        // Restored so that an override painting after the base call is not drawn faded.
        painter.setOpacity(1);
    }
}

void TableViewCell::updateSelectionLook(bool animated)
{
    updateTextColor();
    // Either flag is enough, so selecting a cell before dropping its highlight holds the target at
    // 1 without a flicker.
    const qreal target = (m_highlighted || m_selected) && m_selectionStyle != SelectionStyleNone ? 1 : 0;
    if (m_selectionFade)
        m_selectionFade->stop();
    if (!animated || target == m_selectionOpacity) {
        m_selectionOpacity = target;
        m_contentView->update();
        return;
    }
    if (!m_selectionFade) {
        m_selectionFade = new QVariantAnimation(this);
        m_selectionFade->setDuration(kSelectionFadeMs);
        connect(m_selectionFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_selectionOpacity = value.toReal();
            m_contentView->update();
        });
    }
    // Starts from the opacity reached so far: a fade-in interrupted at 0.4 goes from 0.4 back to 0
    // without a jump, over the full duration.
    m_selectionFade->setStartValue(m_selectionOpacity);
    m_selectionFade->setEndValue(target);
    m_selectionFade->start();
}

void TableViewCell::updateTextColor()
{
    if (!m_textLabel)
        return;
    // A default-constructed QColor is invalid, so the label keeps its normal colour until a
    // highlighted one is set.
    const bool lit = (m_highlighted || m_selected) && m_selectionStyle != SelectionStyleNone
                     && m_highlightedTextColor.isValid();
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::WindowText, lit ? m_highlightedTextColor : m_textColor);
    m_textLabel->setPalette(palette);
}
