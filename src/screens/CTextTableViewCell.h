#pragma once

#include "TableViewCell.h"

#include <memory>

class ElidedLabel;
class ImageView;
class QLabel;
namespace Ui {
class CTextTableViewCell;
}

// A row of the settings and contact lists: a title, a value at the right that only the storage
// row shows, and the arrow of rows that open another page. Pressed or selected, the title and the
// value turn orange, unless the row is unselectable.
class CTextTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    ~CTextTableViewCell() override;

    // A new cell from the layout "CTextTableViewCell"; its reuse identifier is kReuseIdentifier.
    static CTextTableViewCell *cell();
    static inline const QString kReuseIdentifier = QStringLiteral("CTextTableViewCellID");
    static constexpr int kHeight = 44;

    // Shown on the first row of a section.
    QLabel *topSeparatorImageView() const;
    ElidedLabel *textLabel() const;
    QLabel *detailedTextLabel() const;
    ImageView *disclosureIndicatorImageView() const;

    // True: highlighting and selection leave the colours alone.
    bool unselectable() const { return m_unselectable; }
    void setUnselectable(bool unselectable) { m_unselectable = unselectable; }

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;

    // The colours of a row at rest, as the layout gives them.
    void setTitleColor(const QColor &color);

private:
    CTextTableViewCell();
    void setActive(bool active);

    std::unique_ptr<Ui::CTextTableViewCell> m_ui;
    bool m_unselectable = false;
};
