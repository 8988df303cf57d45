/*
 * Builds tutorial pages through one static factory, which creates the widget, sets up the layout
 * in it, connects the terms button and then styles the texts. The accessors hand out the layout's
 * own child widgets, so they are usable only after that setup. A tap on the terms button opens an
 * address built from the configured site.
 */
#include "CTutorialPageView.h"

#include "AppConfig.h"
#include "ImageView.h"
#include "OpenURL.h"
#include "StyledLabel.h"
#include "StyledText.h"
#include "Theme.h"
#include "ui_CTutorialPageView.h"

#include <QPushButton>
#include <QUrl>

CTutorialPageView::CTutorialPageView()
    : m_ui(std::make_unique<Ui::CTutorialPageView>())
{
}

CTutorialPageView::~CTutorialPageView() = default;

CTutorialPageView *CTutorialPageView::viewWithTitle(const QString &title, const QString &text, const QPixmap &image)
{
    // The page has no parent yet, so the caller must give it one or delete it.
    auto *page = new CTutorialPageView;
    page->m_ui->setupUi(page);

    // What the layout wires.
    QObject::connect(page->termsButton(), &QPushButton::clicked, page, [page] { page->termsButtonTapped(); });

    // The two-argument arg() fills both places in one pass, so a "%2" inside the title stays as
    // typed.
    StyledText styled(QStringLiteral("%1\n\n%2").arg(title, text));
    styled.setFont(fontWithName(QStringLiteral("AvenirNext-DemiBold"), 22), 0, title.size());
    // A title of 5 and a text of 10 characters make 17: this font covers 12 from position 5, line
    // breaks included.
    styled.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 15), title.size(), styled.length() - title.size());
    styled.setColor(QColor::fromRgbF(1.0, 1.0, 1.0, 0.8), 0, styled.length());
    styled.setAlignment(Qt::AlignHCenter);
    page->label()->setWordWrap(true); // any number of lines
    page->label()->setAttributedText(styled);

    page->imageView()->setImage(image.toImage());

    page->button()->setFont(Theme::demiBold(17));
    page->termsLabel()->setFont(Theme::medium(13));
    QPalette terms = page->termsLabel()->palette();
    terms.setColor(QPalette::WindowText, QColor::fromRgbF(1.0, 1.0, 1.0, 0.5));
    page->termsLabel()->setPalette(terms);
    page->termsButton()->setFont(Theme::demiBold(13));
    return page;
}

ImageView *CTutorialPageView::imageView() const { return m_ui->imageView; }
StyledLabel *CTutorialPageView::label() const { return m_ui->label; }
QPushButton *CTutorialPageView::button() const { return m_ui->button; }
QLabel *CTutorialPageView::termsLabel() const { return m_ui->termsLabel; }
QPushButton *CTutorialPageView::termsButton() const { return m_ui->termsButton; }

void CTutorialPageView::termsButtonTapped()
{
    openURL(QUrl(AppConfig::siteURL() + QStringLiteral("/terms.html")));
}
