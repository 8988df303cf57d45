#pragma once

#include "TableViewCell.h"

#include <memory>

class ElidedLabel;
class QLabel;
class Switch;
namespace Ui {
class CSwitchTableViewCell;
}

// A settings row with a title and an on/off switch at the right. The switch acts; the row
// itself takes no taps.
class CSwitchTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    ~CSwitchTableViewCell() override;

    // A new cell from the layout "CSwitchTableViewCell"; its reuse identifier is kReuseIdentifier.
    static CSwitchTableViewCell *cell();
    static inline const QString kReuseIdentifier = QStringLiteral("CSwitchTableViewCellID");
    static constexpr int kHeight = 44;

    QLabel *topSeparatorImageView() const;
    ElidedLabel *textLabel() const;
    // The switch drawn in code for older systems; this system has its own (cellSwitch), so it
    // stays empty.
    Switch *swtch() const { return m_swtch; }
    Switch *cellSwitch() const;

private:
    CSwitchTableViewCell();

    std::unique_ptr<Ui::CSwitchTableViewCell> m_ui;
    Switch *m_swtch = nullptr;
};
