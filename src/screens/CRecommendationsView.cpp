/*
 * Fills four fixed slots with similar tracks, each a title and an artist beside a picture, and
 * turns a tap on a slot into a search for that track. The array given last is kept, because a tap
 * looks its entry up there.
 */
#include "CRecommendationsView.h"

#include "ElidedLabel.h"
#include "Images.h"
#include "Theme.h"
#include "ui_CRecommendationsView.h"

// The Ui object may be local: setupUi gives the widgets to the panel, and the pointers needed
// later are copied out. Labels and slots are listed in the same order, so one index serves both.
CRecommendationsView *CRecommendationsView::view()
{
    auto *panel = new CRecommendationsView;
    Ui::CRecommendationsView ui;
    ui.setupUi(panel);
    panel->m_titleLabels = {ui.titleLabel1, ui.titleLabel2, ui.titleLabel3, ui.titleLabel4};
    panel->m_artistLabels = {ui.artistLabel1, ui.artistLabel2, ui.artistLabel3, ui.artistLabel4};
    panel->setUpSlots(ui.scrollView,
                      {{{ui.imageView1, ui.labelContainerView1, ui.activityIndicatorView1, ui.button1},
                        {ui.imageView2, ui.labelContainerView2, ui.activityIndicatorView2, ui.button2},
                        {ui.imageView3, ui.labelContainerView3, ui.activityIndicatorView3, ui.button3},
                        {ui.imageView4, ui.labelContainerView4, ui.activityIndicatorView4, ui.button4}}},
                      [panel](Button *sender) { panel->artistButtonTapped(sender); });
    panel->setUpAppearance(panel->m_titleLabels, panel->m_artistLabels);
    return panel;
}

void CRecommendationsView::configWithArray(const QVariantList &array)
{
    m_similarMusicsArray = array;
    showEntries(m_similarMusicsArray, imageNamed(QStringLiteral("placeholder_cover-160.png")),
                [this](int n, const QVariantMap &entry) {
                    titleLabel(n)->setText(entry.value(QStringLiteral("title")).toString());
                    artistLabel(n)->setText(entry.value(QStringLiteral("artist")).toString());
                });
}

void CRecommendationsView::artistButtonTapped(Button *sender)
{
    searchForSlot(sender, m_similarMusicsArray, [](const QVariantMap &entry) {
        // Both values go into one arg call, so a "%2" inside an artist's name is not replaced by
        // the title.
        return QStringLiteral("%1 %2").arg(entry.value(QStringLiteral("artist")).toString(),
                                           entry.value(QStringLiteral("title")).toString());
    });
}
