#pragma once

#include "TableViewCell.h"

#include <memory>

class ActivityIndicator;
class ElidedLabel;
class ImageView;
class QLabel;
class ZRUser;
namespace Ui {
class CPersonTableViewCell;
}

// One person of the people list: a round avatar, the name surname first, and at the right the
// arrow, or a spinner while that person's audio loads.
class CPersonTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    ~CPersonTableViewCell() override;

    // A new cell from the layout "CPersonTableViewCell"; its reuse identifier is kReuseIdentifier.
    static CPersonTableViewCell *cell();
    static inline const QString kReuseIdentifier = QStringLiteral("CPersonTableViewCellID");
    static constexpr int kHeight = 56;

    ElidedLabel *nameLabel() const;
    ImageView *avatarImageView() const;
    ActivityIndicator *activityIndicatorView() const;
    ImageView *disclosureIndicatorImageView() const;

    void configWithUser(const std::shared_ptr<ZRUser> &user, bool isLoading);

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;

protected:
    void paintContentBackground(QPainter &painter, const QRect &rect) override;

private:
    CPersonTableViewCell();
    QLabel *separatorImageView() const;
    void setNameActive(bool active);

    std::unique_ptr<Ui::CPersonTableViewCell> m_ui;
};
