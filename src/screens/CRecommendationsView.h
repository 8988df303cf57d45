/*
 * Gives each numbered slot of the base panel a title label and an artist label, and holds the list
 * of similar tracks behind them. The cover, label container, spinner and button of a slot are
 * reached through the inherited numbered accessors; the two label arrays follow the same
 * numbering. Slots count from 1 in method names and arguments, but from 0 inside the arrays.
 */
#pragma once

#include "SlotPanel.h"

class ElidedLabel;

// The player page's similar-tracks panel: up to four tracks, each a cover, a title and an artist;
// a tap on one searches VK for the artist and the title.
class CRecommendationsView : public SlotPanel
{
    Q_OBJECT
public:
    // A new panel from the layout "CRecommendationsView", its spinners hidden.
    static CRecommendationsView *view();

    // Entries of "title", "artist" and, when there is a picture, "imageURL"; a copy is kept, and
    // the first four are shown.
    void configWithArray(const QVariantList &array);
    // Receives the tapped button itself, not a slot number or a track.
    void artistButtonTapped(Button *sender);

    // Returned by value: QVariantList shares its data until written to, so the copy is cheap and
    // changing it leaves the panel's list alone.
    QVariantList similarMusicsArray() const { return m_similarMusicsArray; }
    // Replaces the stored list and nothing else: no label, cover or spinner is touched here, so
    // the slots go on showing what they showed before.
    void setSimilarMusicsArray(const QVariantList &array) { m_similarMusicsArray = array; }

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
    // Slot 1 is element 0 and slot 4 is element 3. A number below 1 or above kSlots gives nullptr
    // instead of reading outside the array, and so does a slot whose label has not been set, so
    // callers have to check the result.
    ElidedLabel *titleLabel(int n) const { return n >= 1 && n <= kSlots ? m_titleLabels[n - 1] : nullptr; }
    ElidedLabel *titleLabel1() const { return titleLabel(1); }
    ElidedLabel *titleLabel2() const { return titleLabel(2); }
    ElidedLabel *titleLabel3() const { return titleLabel(3); }
    ElidedLabel *titleLabel4() const { return titleLabel(4); }
    // Writes the array directly with a fixed index, so these setters need kSlots to be at least 4.
    // Only the pointer is stored: the label replaced is neither deleted nor hidden.
    void setTitleLabel1(ElidedLabel *label) { m_titleLabels[0] = label; }
    void setTitleLabel2(ElidedLabel *label) { m_titleLabels[1] = label; }
    void setTitleLabel3(ElidedLabel *label) { m_titleLabels[2] = label; }
    void setTitleLabel4(ElidedLabel *label) { m_titleLabels[3] = label; }
    // The same range rule as titleLabel: artistLabel(0) is nullptr, not the element before the
    // array.
    ElidedLabel *artistLabel(int n) const { return n >= 1 && n <= kSlots ? m_artistLabels[n - 1] : nullptr; }
    ElidedLabel *artistLabel1() const { return artistLabel(1); }
    ElidedLabel *artistLabel2() const { return artistLabel(2); }
    ElidedLabel *artistLabel3() const { return artistLabel(3); }
    ElidedLabel *artistLabel4() const { return artistLabel(4); }
    void setArtistLabel1(ElidedLabel *label) { m_artistLabels[0] = label; }
    void setArtistLabel2(ElidedLabel *label) { m_artistLabels[1] = label; }
    void setArtistLabel3(ElidedLabel *label) { m_artistLabels[2] = label; }
    void setArtistLabel4(ElidedLabel *label) { m_artistLabels[3] = label; }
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
    // Private, so other code cannot make a panel without its layout and has to go through view().
    CRecommendationsView() = default;

    QVariantList m_similarMusicsArray;
    // The braces set the pointers to nullptr, which is what the getters return until a label is
    // set. The arrays hold plain pointers, so their end deletes no label.
    std::array<ElidedLabel *, kSlots> m_titleLabels{};
    std::array<ElidedLabel *, kSlots> m_artistLabels{};
};
