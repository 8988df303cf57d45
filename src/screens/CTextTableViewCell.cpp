/*
 * Builds a text row from its layout and switches its two texts between resting and active colours.
 * cell() does the one-time styling, and the caller then fills in the texts through the accessors.
 * Highlighting and selection both pass through the base class and then setActive, which the
 * unselectable flag can stop.
 */
#include "CTextTableViewCell.h"

#include "AppWindow.h"
#include "DisclosureArrow.h"
#include "ElidedLabel.h"
#include "ImageView.h"
#include "Images.h"
#include "Theme.h"
#include "ui_CTextTableViewCell.h"

CTextTableViewCell::CTextTableViewCell()
    : m_ui(std::make_unique<Ui::CTextTableViewCell>())
{
}

// The Ui type is complete only in this source file, and unique_ptr needs that to delete it.
CTextTableViewCell::~CTextTableViewCell() = default;

CTextTableViewCell *CTextTableViewCell::cell()
{
    auto *cell = new CTextTableViewCell;
    cell->m_ui->setupUi(cell->contentView());
    cell->resize(AppWindow::kWidth, kHeight);

    // Drawn once and shared by every cell: the image is implicitly shared.
    static const QImage arrow = disclosureArrowImage(cell->devicePixelRatioF());
    cell->disclosureIndicatorImageView()->setContentMode(ImageView::ContentMode::AspectFit);
    cell->disclosureIndicatorImageView()->setImage(arrow);
    const QPixmap line = imageNamed(QStringLiteral("pat_long_255_255_255_10.png"));
    cell->topSeparatorImageView()->setPixmap(line);
    cell->m_ui->separatorImageView->setPixmap(line);
    cell->textLabel()->setFont(Theme::medium(16));
    cell->detailedTextLabel()->setFont(Theme::medium(15));
    cell->setBackgroundColor(Theme::surface());
    cell->setSelectedBackgroundColor(Theme::idle());
    Theme::setTextColor(cell->textLabel(), Theme::white());
    Theme::setTextColor(cell->detailedTextLabel(), Theme::secondary());
    return cell;
}

QLabel *CTextTableViewCell::topSeparatorImageView() const { return m_ui->topSeparatorImageView; }
ElidedLabel *CTextTableViewCell::textLabel() const { return m_ui->textLabel; }
QLabel *CTextTableViewCell::detailedTextLabel() const { return m_ui->detailedTextLabel; }
ImageView *CTextTableViewCell::disclosureIndicatorImageView() const { return m_ui->disclosureIndicatorImageView; }

// The colour lasts until the next highlight or selection change, when setActive paints the title
// white or accent again. On an unselectable row it stays.
void CTextTableViewCell::setTitleColor(const QColor &color)
{
    Theme::setTextColor(textLabel(), color);
}

void CTextTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    setActive(highlighted);
}

void CTextTableViewCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    setActive(selected);
}

// Shared by highlighting and selection, so the latest call of either decides the colours.
void CTextTableViewCell::setActive(bool active)
{
    // Leaves before either text is touched: the row keeps the colours it has at that moment,
    // including one given by setTitleColor.
    if (m_unselectable)
        return;
    // At rest the two texts differ, white for the title and secondary for the value; active, they
    // share the accent colour.
    Theme::setTextColor(textLabel(), active ? Theme::accent() : Theme::white());
    Theme::setTextColor(detailedTextLabel(), active ? Theme::accent() : Theme::secondary());
}
