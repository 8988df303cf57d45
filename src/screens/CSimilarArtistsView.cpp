/*
 * Fills four picture slots with similar artists and searches for the name of the one tapped,
 * leaving the slot handling to shared helpers that receive lambdas for the parts specific to
 * artists.
 */
#include "CSimilarArtistsView.h"

#include "ElidedLabel.h"
#include "Images.h"
#include "Theme.h"
#include "ui_CSimilarArtistsView.h"

CSimilarArtistsView *CSimilarArtistsView::view()
{
    auto *panel = new CSimilarArtistsView;
    // A local is enough: the widgets belong to the panel, and the pointers needed later are copied
    // out of it.
    Ui::CSimilarArtistsView ui;
    ui.setupUi(panel);
    panel->m_labels = {ui.label1, ui.label2, ui.label3, ui.label4};
    panel->setUpSlots(ui.scrollView,
                      {{{ui.imageView1, ui.labelContainerView1, ui.activityIndicatorView1, ui.button1},
                        {ui.imageView2, ui.labelContainerView2, ui.activityIndicatorView2, ui.button2},
                        {ui.imageView3, ui.labelContainerView3, ui.activityIndicatorView3, ui.button3},
                        {ui.imageView4, ui.labelContainerView4, ui.activityIndicatorView4, ui.button4}}},
                      [panel](Button *sender) { panel->artistButtonTapped(sender); });
    panel->setUpAppearance(panel->m_labels, {});
    return panel;
}

void CSimilarArtistsView::configWithArray(const QVariantList &array)
{
    // Kept because a later tap looks its entry up in this same list.
    m_similarArtistsArray = array;
    showEntries(m_similarArtistsArray, imageNamed(QStringLiteral("placeholder_artist-160.png")),
                [this](int n, const QVariantMap &entry) { label(n)->setText(entry.value(QStringLiteral("name")).toString()); });
}

void CSimilarArtistsView::artistButtonTapped(Button *sender)
{
    // Searches for the same "name" value that the label shows.
    searchForSlot(sender, m_similarArtistsArray,
                  [](const QVariantMap &entry) { return entry.value(QStringLiteral("name")).toString(); });
}
