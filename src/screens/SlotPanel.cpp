/*
 * Runs a panel of four slots whose widgets come from a layout and whose contents come from a list
 * of entries. Setup stores the slots and passes button taps to a callback; showing entries then
 * fills the slots in order and hides the rest. A tap handed to the search marks one slot as busy
 * and asks the shared service to search, and both outcomes lead back to the same reset. Slots and
 * entries are numbered from 1, while the array behind them starts at 0.
 */
#include "SlotPanel.h"

#include "ActivityIndicator.h"
#include "Button.h"
#include "ElidedLabel.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "PagingScrollView.h"
#include "Theme.h"
#include "ZRService.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

ImageView *SlotPanel::imageView(int n) const { return n >= 1 && n <= kSlots ? m_slots[n - 1].imageView : nullptr; }
QWidget *SlotPanel::labelContainerView(int n) const { return n >= 1 && n <= kSlots ? m_slots[n - 1].labelContainerView : nullptr; }
ActivityIndicator *SlotPanel::activityIndicatorView(int n) const
{
    return n >= 1 && n <= kSlots ? m_slots[n - 1].activityIndicatorView : nullptr;
}
Button *SlotPanel::button(int n) const { return n >= 1 && n <= kSlots ? m_slots[n - 1].button : nullptr; }

void SlotPanel::setImageView(int n, ImageView *view)
{
    if (n >= 1 && n <= kSlots)
        m_slots[n - 1].imageView = view;
}
void SlotPanel::setLabelContainerView(int n, QWidget *view)
{
    if (n >= 1 && n <= kSlots)
        m_slots[n - 1].labelContainerView = view;
}
void SlotPanel::setActivityIndicatorView(int n, ActivityIndicator *view)
{
    if (n >= 1 && n <= kSlots)
        m_slots[n - 1].activityIndicatorView = view;
}
void SlotPanel::setButton(int n, Button *button)
{
    if (n >= 1 && n <= kSlots)
        m_slots[n - 1].button = button;
}

// Must run before entries are shown or a search starts, as those use the stored slots without null
// checks. Each slot therefore needs its picture, text box, spinner and button.
void SlotPanel::setUpSlots(PagingScrollView *scrollView, const std::array<Slot, kSlots> &slots,
                           std::function<void(Button *)> tapped)
{
    m_scrollView = scrollView;
    m_slots = slots;
    // The layout places the slots in the scroll view; they belong in what it scrolls.
    const QList<QWidget *> children = scrollView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The list is a snapshot taken beforehand, so moving children to another parent does not
    // disturb the loop.
    for (QWidget *child : children) {
        // The content view is itself a direct child of the scroll view and cannot become its own
        // parent.
        if (child == scrollView->contentView())
            continue;
        // Changing the parent moves a widget to the origin and hides it, so the frame is saved
        // first, then restored, and the widget shown again.
        const QRect frame = child->geometry();
        child->setParent(scrollView->contentView());
        child->setGeometry(frame);
        child->show();
    }
    // One point taller than the view, so that it always gives a little under the mouse.
    scrollView->setContentSize(QSize(scrollView->width(), scrollView->height() + 1));
    for (const Slot &slot : m_slots) {
        // Visibility is switched by hand together with the animation, here and in the search
        // methods, so the indicator must not hide itself.
        slot.activityIndicatorView->setHidesWhenStopped(false);
        slot.activityIndicatorView->stopAnimating();
        slot.activityIndicatorView->hide();
        Button *button = slot.button;
        button->addAction(this, QStringLiteral("artistButtonTapped"), [tapped](Button *sender) { tapped(sender); });
    }
}

// A number outside the list, or an entry that is not a map, gives an empty map, so callers can
// read keys from the result without checking.
QVariantMap SlotPanel::entryAt(const QVariantList &entries, int n)
{
    return n >= 1 && n <= entries.size() ? entries.at(n - 1).toMap() : QVariantMap();
}

void SlotPanel::showEntries(const QVariantList &entries, const QPixmap &placeholder,
                            const std::function<void(int n, const QVariantMap &entry)> &fillTexts)
{
    // An earlier, shorter list may have hidden some slots, so all of them come back before this
    // list is applied.
    for (const Slot &slot : m_slots) {
        slot.imageView->show();
        slot.labelContainerView->show();
    }
    int n = 1;
    // With two entries this loop ends at n = 3 and the next one hides slots 3 and 4; with six
    // entries, only the first four are shown.
    for (; n <= kSlots && n <= entries.size(); ++n) {
        const QVariantMap entry = entryAt(entries, n);
        // An entry without an address keeps the placeholder; only http and https are fetched.
        ImageLoader::shared().loadImage(m_slots[n - 1].imageView, QUrl(entry.value(QStringLiteral("imageURL")).toString()),
                                        placeholder.toImage());
        fillTexts(n, entry);
    }
    for (; n <= kSlots; ++n) {
        m_slots[n - 1].imageView->hide();
        m_slots[n - 1].labelContainerView->hide();
    }
}

void SlotPanel::searchForSlot(Button *sender, const QVariantList &entries,
                              const std::function<QString(const QVariantMap &entry)> &searchText)
{
    // A missing sender or an unset tag gives 0, which the range check below rejects, as it does
    // the tag of a slot without an entry.
    const int tag = sender ? sender->property("tag").toInt() : 0;
    if (tag < 1 || tag > entries.size())
        return;
    // Clears the mark of an earlier search first, so that at most one slot is busy.
    endSearch();
    // A tag above 3 marks the fourth slot, which keeps the index inside the array; the text
    // searched for still comes from the entry with the tag's own number.
    const Slot &marked = m_slots[(tag >= 1 && tag <= 3 ? tag : 4) - 1];
    marked.activityIndicatorView->show();
    marked.activityIndicatorView->startAnimating();
    // Blocks a second tap on this slot while its search runs; the other slots stay tappable.
    marked.button->setEnabled(false);

    // A search that a newer one replaces calls neither: its spinner turns on until the next tap.
    const QPointer<SlotPanel> self(this);
    // The service may answer after the panel is gone, and the guarded pointer turns the callback
    // into a no-op then.
    const auto ended = [self] {
        if (self)
            self->endSearch();
    };
    ZRService::sharedService().vkSearchString(searchText(entryAt(entries, tag)),
                                              [ended](const QList<CMusicPtr> &) { ended(); }, ended);
}

// Resets all the slots rather than one, so callers need not remember which was marked; calling it
// with no search running changes nothing visible.
void SlotPanel::endSearch()
{
    for (const Slot &slot : m_slots) {
        slot.activityIndicatorView->stopAnimating();
        slot.activityIndicatorView->hide();
        slot.button->setEnabled(true);
    }
}

void SlotPanel::setUpAppearance(const std::array<ElidedLabel *, kSlots> &firstLines,
                                const std::array<ElidedLabel *, kSlots> &secondLines)
{
    const auto fill = [](QWidget *widget, const QColor &color) {
        // Without this flag the palette's window colour would not be painted behind a plain child
        // widget.
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    const auto colour = [](QWidget *widget, const QColor &color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        widget->setPalette(palette);
    };
    fill(this, Theme::surface());
    for (int i = 0; i < kSlots; ++i) {
        const Slot &slot = m_slots[i];
        slot.imageView->setContentMode(ImageView::ContentMode::AspectFill);
        // Black at alpha 166 of 255, about 65 percent, so the picture still shows through behind
        // the texts.
        fill(slot.labelContainerView, QColor(0, 0, 0, 166));
        slot.activityIndicatorView->setColor(Theme::white());
        slot.button->setFocusPolicy(Qt::NoFocus);
        // Either line may be null and is then skipped. A first line standing alone gets size 14,
        // and one with a second line below it gets 13.
        if (ElidedLabel *label = firstLines[i]) {
            label->setFont(Theme::demiBold(secondLines[i] ? 13 : 14));
            colour(label, Theme::white());
        }
        if (ElidedLabel *label = secondLines[i]) {
            label->setFont(Theme::medium(11));
            colour(label, QColor(170, 170, 170));
        }
    }
}
