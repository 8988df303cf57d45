/*
 * Builds a settings row from its layout and gives it its fixed look: separators, font, colours and
 * no selection style. The accessors hand out the layout's own widgets, so the caller sets the
 * title and listens to the switch through them.
 */
#include "CSwitchTableViewCell.h"

#include "AppWindow.h"
#include "ElidedLabel.h"
#include "Images.h"
#include "Switch.h"
#include "Theme.h"
#include "ui_CSwitchTableViewCell.h"

CSwitchTableViewCell::CSwitchTableViewCell()
    : m_ui(std::make_unique<Ui::CSwitchTableViewCell>())
{
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
CSwitchTableViewCell::~CSwitchTableViewCell() = default;

CSwitchTableViewCell *CSwitchTableViewCell::cell()
{
    auto *cell = new CSwitchTableViewCell;
    // The layout must be set up before any accessor is used, as they read pointers that setupUi
    // fills.
    cell->m_ui->setupUi(cell->contentView());
    cell->resize(AppWindow::kWidth, kHeight);

    const QPixmap line = imageNamed(QStringLiteral("pat_long_255_255_255_10.png"));
    cell->topSeparatorImageView()->setPixmap(line);
    cell->m_ui->separatorImageView->setPixmap(line);
    cell->textLabel()->setFont(Theme::medium(16));
    QPalette palette = cell->textLabel()->palette();
    palette.setColor(QPalette::WindowText, Theme::white());
    cell->textLabel()->setPalette(palette);
    cell->setBackgroundColor(Theme::surface());
    // A press on the row shows nothing: only the switch answers.
    cell->setSelectionStyle(SelectionStyleNone);
    return cell;
}

QLabel *CSwitchTableViewCell::topSeparatorImageView() const { return m_ui->topSeparatorImageView; }
ElidedLabel *CSwitchTableViewCell::textLabel() const { return m_ui->textLabel; }
Switch *CSwitchTableViewCell::cellSwitch() const { return m_ui->cellSwitch; }
