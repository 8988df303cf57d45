/*
 * Draws a button from images, titles and colours stored by state mask, and runs registered actions
 * when it is clicked. state() builds the mask, and lookup() finds the entry for it and tells
 * whether it was borrowed from another state, which paintEvent turns into dimming. Measuring and
 * painting a title both go through layOut(), so they break lines alike. Actions are kept with a
 * guarded pointer to their target, and entries whose target has gone are pruned before the list is
 * added to or run.
 */
#include "Button.h"

#include "Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A state drawn with what another state shows is dimmed, so that pressing and disabling stay
// visible without images of their own.
constexpr qreal kBorrowedDisabledOpacity = 0.35;
constexpr qreal kBorrowedHighlightedOpacity = 0.6;
constexpr int kImageTitleSpacing = 6;

// One styled text laid out in lines: one paragraph per line break, each wrapped to the width
// when it is given, at most maxLines lines in all (0: no limit).
struct TextBlock {
    // The lines' y positions run on from one paragraph to the next, so drawing all paragraphs at
    // the same origin stacks them. QTextLayout cannot be copied, hence the pointers.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    QSizeF size;
};

// A width of zero or less means no width is given. The returned size is the widest line's natural
// width by the total height of the lines.
TextBlock layOut(const StyledText &text, const QFont &font, Qt::Alignment alignment, int width, int maxLines)
{
    TextBlock block;
    const QString all = text.text();
    const QList<QTextLayout::FormatRange> ranges = text.formatRanges();
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // A limit of one line also turns wrapping off, so that line holds the whole first paragraph
    // even when it is wider than the width.
    option.setWrapMode(width > 0 && maxLines != 1 ? QTextOption::WordWrap : QTextOption::NoWrap);

    // The paragraphs' natural widths decide the block's width when nothing wraps them.
    qreal y = 0;
    qreal blockWidth = 0;
    int lines = 0;
    qsizetype start = 0;
    // The <= lets an empty paragraph through: "a\n" has size 2, and after the first paragraph
    // start is 2, which adds an empty line with its own height.
    while (start <= all.size() && (maxLines == 0 || lines < maxLines)) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        auto layout = std::make_unique<QTextLayout>(all.mid(start, end - start), font);
        QList<QTextLayout::FormatRange> formats;
        for (QTextLayout::FormatRange range : ranges) {
            // Format ranges count from the start of the whole text, but a layout wants them from
            // its paragraph's start. A range at 3 of length 5 covers 3 to 7; in a paragraph from 6
            // to 10 it is cut to 6 and 7 and becomes start 0, length 2.
            const qsizetype from = std::max<qsizetype>(range.start, start);
            const qsizetype to = std::min<qsizetype>(range.start + range.length, end);
            if (to <= from)
                continue;
            range.start = int(from - start);
            range.length = int(to - from);
            formats.append(range);
        }
        layout->setFormats(formats);
        layout->setTextOption(option);
        layout->beginLayout();
        // The line count carries over between paragraphs, so the limit holds for the whole block.
        while (maxLines == 0 || lines < maxLines) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            if (width > 0)
                line.setLineWidth(width);
            else
                line.setNumColumns(int(end - start));
            line.setPosition(QPointF(0, y));
            y += line.height();
            blockWidth = std::max(blockWidth, line.naturalTextWidth());
            ++lines;
        }
        layout->endLayout();
        block.paragraphs.push_back(std::move(layout));
        start = end + 1;
    }
    // An unwrapped line can be wider than the width asked for, so the reported width is capped.
    block.size = QSizeF(width > 0 ? std::min<qreal>(blockWidth, width) : blockWidth, y);
    return block;
}

} // namespace

Button::Button(QWidget *parent)
    : QAbstractButton(parent)
{
    // A click on a button leaves the keyboard focus where it was, in a text field for one.
    setFocusPolicy(Qt::NoFocus);
    setFont(Theme::medium(15));
    connect(this, &QAbstractButton::clicked, this, &Button::runActions);
}

void Button::setImage(const QPixmap &image, unsigned state)
{
    // A null image removes the entry, so the state falls back to another state's image.
    if (image.isNull())
        m_images.remove(state);
    else
        m_images.insert(state, image);
    updateGeometry();
    update();
}

void Button::setTitle(const QString &title, unsigned state)
{
    StyledText text(title);
    text.setAlignment(Qt::AlignHCenter);
    // Plain and styled titles share one table, so the later call for a state replaces the earlier.
    // An empty title is stored too: it shows no text instead of falling back.
    m_titles.insert(state, Title{text, false});
    updateGeometry();
    update();
}

void Button::setTitleColor(const QColor &color, unsigned state)
{
    m_titleColors.insert(state, color);
    update();
}

void Button::setStyledTitle(const StyledText &title, unsigned state)
{
    m_titles.insert(state, Title{title, true});
    updateGeometry();
    update();
}

void Button::setTitleNumberOfLines(int lines)
{
    // Negative values become 0, which means no limit.
    m_numberOfLines = std::max(0, lines);
    updateGeometry();
    update();
}

void Button::setDimsImageWhenHighlighted(bool dims)
{
    m_dimsImageWhenHighlighted = dims;
    update();
}

void Button::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

unsigned Button::state() const
{
    unsigned state = ControlStateNormal;
    if (isDown())
        state |= ControlStateHighlighted;
    if (!isEnabled())
        state |= ControlStateDisabled;
    if (m_selected)
        state |= ControlStateSelected;
    return state;
}

// Tries the exact mask, then the selected state if the button is selected, then the normal state.
// Pressed and selected is 1 | 4 = 5, so it looks up 5, 4 and 0; an entry for highlighted alone (1)
// is not used. When nothing is found, the result is null and borrowed is true. The pointer leads
// into the table and lasts only until the table changes.
template <class T>
const T *Button::lookup(const QHash<unsigned, T> &values, bool *borrowed) const
{
    const unsigned current = state();
    *borrowed = false;
    if (auto it = values.constFind(current); it != values.cend())
        return &*it;
    *borrowed = true;
    if (current & ControlStateSelected) {
        if (auto it = values.constFind(ControlStateSelected); it != values.cend())
            return &*it;
    }
    if (auto it = values.constFind(ControlStateNormal); it != values.cend())
        return &*it;
    return nullptr;
}

QPixmap Button::currentImage() const
{
    bool borrowed = false;
    const QPixmap *image = lookup(m_images, &borrowed);
    return image ? *image : QPixmap();
}

const Button::Title *Button::currentTitleEntry(bool *borrowed) const
{
    return lookup(m_titles, borrowed);
}

QString Button::currentTitle() const
{
    bool borrowed = false;
    const Title *title = currentTitleEntry(&borrowed);
    return title ? title->text.text() : QString();
}

StyledText Button::currentStyledTitle() const
{
    bool borrowed = false;
    const Title *title = currentTitleEntry(&borrowed);
    return title ? title->text : StyledText();
}

QColor Button::currentTitleColor() const
{
    bool borrowed = false;
    const QColor *color = lookup(m_titleColors, &borrowed);
    return color ? *color : Theme::white();
}

bool Button::addAction(const QObject *target, const QString &name, Action action)
{
    // The prefix keeps names apart from the "method:" keys that addTarget builds.
    return addKeyedAction(target, QByteArrayLiteral("name:") + name.toUtf8(), std::move(action));
}

bool Button::addKeyedAction(const QObject *target, const QByteArray &key, Action action)
{
    // A target that has gone reads as null, so without pruning first its entry could match a new
    // action registered without a target.
    pruneActions();
    for (const TargetAction &existing : std::as_const(m_actions)) {
        if (existing.target == target && existing.key == key)
            return false;
    }
    // hasTarget remembers whether a target was given, which tells a lost target from an action
    // that never had one.
    m_actions.append(TargetAction{const_cast<QObject *>(target), target != nullptr, key, std::move(action)});
    return true;
}

void Button::removeAction(const QObject *target, const QString &name)
{
    const QByteArray key = QByteArrayLiteral("name:") + name.toUtf8();
    m_actions.removeIf([&](const TargetAction &entry) { return entry.target == target && entry.key == key; });
}

int Button::actionCount() const
{
    int count = 0;
    // This method is const and cannot prune, so it skips the entries whose target is gone.
    for (const TargetAction &entry : m_actions)
        count += entry.hasTarget && !entry.target ? 0 : 1;
    return count;
}

void Button::pruneActions()
{
    m_actions.removeIf([](const TargetAction &entry) { return entry.hasTarget && !entry.target; });
}

void Button::runActions()
{
    pruneActions();
    // An action may change the list or close the screen that holds this button.
    const QList<TargetAction> actions = m_actions;
    const QPointer<Button> self(this);
    for (const TargetAction &entry : actions) {
        // An earlier action may have deleted this button, and then it must not be passed on as the
        // sender.
        if (!self)
            return;
        // The pruning above does not cover targets deleted by an action earlier in this same
        // round. An action removed during the round still runs, since the loop goes over the copy.
        if (entry.hasTarget && !entry.target)
            continue;
        if (entry.action)
            entry.action(this);
    }
}

QSize Button::titleSize(int width) const
{
    bool borrowed = false;
    const Title *title = currentTitleEntry(&borrowed);
    if (!title || title->text.isEmpty())
        return {};
    const Qt::Alignment alignment = title->styled ? title->text.alignment() : Qt::AlignHCenter;
    const TextBlock block = layOut(title->text, font(), alignment, width, m_numberOfLines);
    // toSize() rounds to the nearest pixel, so a width of 40.4 becomes 40; the extra pixel makes
    // it 41 and leaves room for the text.
    return block.size.toSize() + QSize(1, 1);
}

QSize Button::sizeHint() const
{
    const QPixmap image = currentImage();
    const QSize imageSize = image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
    // Measured without a width, so only the text's own line breaks count. With an image of 20 x 20
    // and a title measured at 50 x 18, the hint is 20 + 6 + 50 = 76 by 20.
    const QSize text = titleSize(-1);
    const int spacing = !imageSize.isEmpty() && !text.isEmpty() ? kImageTitleSpacing : 0;
    return QSize(imageSize.width() + spacing + text.width(), std::max(imageSize.height(), text.height()));
}

void Button::paintTitle(QPainter &painter, const QRect &rect, const Title &title) const
{
    const Qt::Alignment alignment = title.styled ? title.text.alignment() : Qt::AlignHCenter;
    const TextBlock block = layOut(title.text, font(), alignment, rect.width(), m_numberOfLines);
    // Only the vertical centring is done here; the layouts align their lines within the
    // rectangle's width themselves.
    const QPointF origin(rect.x(), rect.y() + (rect.height() - block.size.height()) / 2);
    painter.setPen(currentTitleColor());
    for (const auto &paragraph : block.paragraphs)
        paragraph->draw(&painter, origin);
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const unsigned current = state();
    auto opacityFor = [current](bool borrowed, bool dimsWhenHighlighted) {
        if (!borrowed)
            return 1.0;
        // Disabled is tested before pressed, so a button in both states gets the disabled opacity.
        if (current & ControlStateDisabled)
            return kBorrowedDisabledOpacity;
        if ((current & ControlStateHighlighted) && dimsWhenHighlighted)
            return kBorrowedHighlightedOpacity;
        return 1.0;
    };

    bool imageBorrowed = false;
    const QPixmap *imageEntry = lookup(m_images, &imageBorrowed);
    const QPixmap image = imageEntry ? *imageEntry : QPixmap();
    bool titleBorrowed = false;
    const Title *title = currentTitleEntry(&titleBorrowed);
    const bool hasTitle = title && !title->text.isEmpty();

    QSize imageSize = image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
    // drawPixmap scales the image to its rectangle, so one larger than the button is shrunk to
    // fit.
    imageSize = imageSize.boundedTo(size());
    const int spacing = !imageSize.isEmpty() && hasTitle ? kImageTitleSpacing : 0;
    // The image takes its space first: in a button 100 wide with an image of 20, the title gets
    // 100 - 20 - 6 = 74.
    const int titleWidth = hasTitle ? std::max(0, width() - imageSize.width() - spacing) : 0;
    QSize text = hasTitle ? titleSize(titleWidth) : QSize();
    // The spare pixel from titleSize() could push the title past the space left for it.
    text.setWidth(std::min(text.width(), titleWidth));

    // Image and title side by side, centred together.
    const int contentWidth = imageSize.width() + spacing + text.width();
    const int left = (width() - contentWidth) / 2;
    const QRect imageRect(QPoint(left, (height() - imageSize.height()) / 2), imageSize);

    if (!image.isNull()) {
        // Called before the opacity is set, so what a subclass draws here is not dimmed with the
        // image.
        paintBehindImage(painter, imageRect, image);
        painter.setOpacity(opacityFor(imageBorrowed, m_dimsImageWhenHighlighted));
        painter.drawPixmap(imageRect, image);
    }
    if (hasTitle) {
        bool colorBorrowed = false;
        // Only the flag is wanted. It is also true when no colour is set at all, so a borrowed
        // title in the default white is dimmed too.
        lookup(m_titleColors, &colorBorrowed);
        // A title or colour of this state's own is drawn as it is.
        painter.setOpacity(opacityFor(titleBorrowed && colorBorrowed, true));
        // QRect::right() is the last column inside, hence the + 1. With a width of 100, an image
        // of 20 and a title of 40, the content is 66 wide and starts at 17; the title starts at 36
        // + 1 + 6 = 43.
        paintTitle(painter, QRect(imageRect.right() + 1 + spacing, 0, text.width(), height()), *title);
    }
}

void Button::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) {
        // Enabling or disabling can bring up another state's image or title, and so another size,
        // just as a new font can.
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}
