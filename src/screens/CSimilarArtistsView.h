/*
 * Ties four numbered slots to the widgets of one artist panel. Pictures, label containers,
 * spinners and buttons are reached through inherited accessors that take a slot number, while the
 * name labels and the artist list are stored here. Slots count from 1 for callers and from 0
 * inside the label array. A panel comes from view() and is filled by configWithArray.
 */
#pragma once

#include "SlotPanel.h"

class ElidedLabel;

// The player page's similar-artists panel: up to four artists, each a picture and a name; a tap
// on one searches VK for the name.
class CSimilarArtistsView : public SlotPanel
{
    Q_OBJECT
public:
    // A new panel from the layout "CSimilarArtistsView", its spinners hidden.
    static CSimilarArtistsView *view();

    // Entries of "name" and "imageURL"; a copy is kept, and the first four are shown.
    void configWithArray(const QVariantList &array);
    void artistButtonTapped(Button *sender);

    QVariantList similarArtistsArray() const { return m_similarArtistsArray; }
    // Replaces the stored list and nothing more; the pictures and names on screen stay as they are
    // until configWithArray runs.
    void setSimilarArtistsArray(const QVariantList &array) { m_similarArtistsArray = array; }

    // The numbered accessors from here on are thin forwards: the digit in the name becomes the
    // slot argument. Only the label ones end in a member of this class.
    ImageView *imageView1() const { return imageView(1); }
    ImageView *imageView2() const { return imageView(2); }
    ImageView *imageView3() const { return imageView(3); }
    ImageView *imageView4() const { return imageView(4); }
    void setImageView1(ImageView *view) { setImageView(1, view); }
    void setImageView2(ImageView *view) { setImageView(2, view); }
    void setImageView3(ImageView *view) { setImageView(3, view); }
    void setImageView4(ImageView *view) { setImageView(4, view); }
    QWidget *labelContainerView1() const { return labelContainerView(1); }
    QWidget *labelContainerView2() const { return labelContainerView(2); }
    QWidget *labelContainerView3() const { return labelContainerView(3); }
    QWidget *labelContainerView4() const { return labelContainerView(4); }
    void setLabelContainerView1(QWidget *view) { setLabelContainerView(1, view); }
    void setLabelContainerView2(QWidget *view) { setLabelContainerView(2, view); }
    void setLabelContainerView3(QWidget *view) { setLabelContainerView(3, view); }
    void setLabelContainerView4(QWidget *view) { setLabelContainerView(4, view); }
    // Slot n lives at index n - 1, so label(1) reads m_labels[0]. A number below 1 or above kSlots
    // gives null instead of reading outside the array.
    ElidedLabel *label(int n) const { return n >= 1 && n <= kSlots ? m_labels[n - 1] : nullptr; }
    ElidedLabel *label1() const { return label(1); }
    ElidedLabel *label2() const { return label(2); }
    ElidedLabel *label3() const { return label(3); }
    ElidedLabel *label4() const { return label(4); }
    // The label setters write their index directly, without the range check of label(), so kSlots
    // must be at least 4. A label that is replaced is not deleted.
    void setLabel1(ElidedLabel *label) { m_labels[0] = label; }
    void setLabel2(ElidedLabel *label) { m_labels[1] = label; }
    void setLabel3(ElidedLabel *label) { m_labels[2] = label; }
    void setLabel4(ElidedLabel *label) { m_labels[3] = label; }
    ActivityIndicator *activityIndicatorView1() const { return activityIndicatorView(1); }
    ActivityIndicator *activityIndicatorView2() const { return activityIndicatorView(2); }
    ActivityIndicator *activityIndicatorView3() const { return activityIndicatorView(3); }
    ActivityIndicator *activityIndicatorView4() const { return activityIndicatorView(4); }
    void setActivityIndicatorView1(ActivityIndicator *view) { setActivityIndicatorView(1, view); }
    void setActivityIndicatorView2(ActivityIndicator *view) { setActivityIndicatorView(2, view); }
    void setActivityIndicatorView3(ActivityIndicator *view) { setActivityIndicatorView(3, view); }
    void setActivityIndicatorView4(ActivityIndicator *view) { setActivityIndicatorView(4, view); }
    Button *button1() const { return button(1); }
    Button *button2() const { return button(2); }
    Button *button3() const { return button(3); }
    Button *button4() const { return button(4); }
    void setButton1(Button *button) { setButton(1, button); }
    void setButton2(Button *button) { setButton(2, button); }
    void setButton3(Button *button) { setButton(3, button); }
    void setButton4(Button *button) { setButton(4, button); }

private:
    // Private, so that outside code gets its panels from view(); a panel straight from this
    // constructor has no labels yet.
    CSimilarArtistsView() = default;

    QVariantList m_similarArtistsArray;
    // The braces start every pointer at null, which label() then returns for a slot not yet set.
    // The array does not own the labels.
    std::array<ElidedLabel *, kSlots> m_labels{};
};
