#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <functional>

class ActivityIndicator;
class Button;
class ElidedLabel;
class ImageView;
class PagingScrollView;

// What the similar-artists and similar-tracks panels share: four slots in a scroll view, each a
// picture, a box of texts, a spinner and a tap target tagged 1 to 4. A tap searches VK for the
// slot's entry and turns that slot's spinner until the search ends; the results go to the browse
// page through the search's notifications.
class SlotPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSlots = 4;

    PagingScrollView *scrollView() const { return m_scrollView; }
    void setScrollView(PagingScrollView *view) { m_scrollView = view; }

    // Slot n, 1 to 4; null for any other n.
    ImageView *imageView(int n) const;
    QWidget *labelContainerView(int n) const;
    ActivityIndicator *activityIndicatorView(int n) const;
    Button *button(int n) const;
    void setImageView(int n, ImageView *view);
    void setLabelContainerView(int n, QWidget *view);
    void setActivityIndicatorView(int n, ActivityIndicator *view);
    void setButton(int n, Button *button);

protected:
    struct Slot {
        ImageView *imageView = nullptr;
        QWidget *labelContainerView = nullptr;
        ActivityIndicator *activityIndicatorView = nullptr;
        Button *button = nullptr;
    };

    SlotPanel() = default;

    // Once the layout is loaded: the slots move into the scroll view's content, which is one
    // point taller than the view, the spinners hide, and the buttons get their action.
    void setUpSlots(PagingScrollView *scrollView, const std::array<Slot, kSlots> &slots,
                    std::function<void(Button *)> tapped);
    // Shows entries 1 to 4 (a picture from "imageURL" over the placeholder, and the texts that
    // fillTexts puts in) and hides the slots without one.
    void showEntries(const QVariantList &entries, const QPixmap &placeholder,
                     const std::function<void(int n, const QVariantMap &entry)> &fillTexts);
    // The tap on a slot: a search for the text of the tag's entry, when there is one.
    void searchForSlot(Button *sender, const QVariantList &entries,
                       const std::function<QString(const QVariantMap &entry)> &searchText);

    // The dark ground, the texts in white over a veil at the foot of each picture, the second
    // line of texts in grey.
    void setUpAppearance(const std::array<ElidedLabel *, kSlots> &firstLines,
                         const std::array<ElidedLabel *, kSlots> &secondLines);

    static QVariantMap entryAt(const QVariantList &entries, int n);

private:
    void endSearch();

    PagingScrollView *m_scrollView = nullptr;
    std::array<Slot, kSlots> m_slots;
};
