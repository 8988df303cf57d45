/*
 * Builds and fills a table row for one person. cell() is the way to get one: it sets up the layout
 * and the looks that stay the same, after which configWithUser fills in the avatar, the name and
 * the arrow or spinner, and may be called again when the row is reused. The name's colour follows
 * highlighting and selection through setNameActive, apart from the content, and the disc behind
 * the avatar is painted as part of the row's background.
 */
#include "CPersonTableViewCell.h"

#include "ActivityIndicator.h"
#include "AppWindow.h"
#include "DisclosureArrow.h"
#include "ElidedLabel.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "Theme.h"
#include "ZRUser.h"
#include "ui_CPersonTableViewCell.h"

#include <QPainter>

namespace {

constexpr int kNameSize = 16;

} // namespace

CPersonTableViewCell::CPersonTableViewCell()
    : m_ui(std::make_unique<Ui::CPersonTableViewCell>())
{
}

CPersonTableViewCell::~CPersonTableViewCell() = default;

CPersonTableViewCell *CPersonTableViewCell::cell()
{
    auto *cell = new CPersonTableViewCell;
    // The constructor only makes the Ui object; its widget pointers are set here. The accessors
    // below read them without a check, so nothing may use them before this call.
    cell->m_ui->setupUi(cell->contentView());
    cell->resize(AppWindow::kWidth, kHeight);

    // Drawn once and shared by every cell: the image is implicitly shared.
    static const QImage arrow = disclosureArrowImage(cell->devicePixelRatioF());
    cell->disclosureIndicatorImageView()->setContentMode(ImageView::ContentMode::AspectFit);
    cell->disclosureIndicatorImageView()->setImage(arrow);
    cell->activityIndicatorView()->setColor(Theme::white());
    cell->activityIndicatorView()->setHidesWhenStopped(true);
    cell->activityIndicatorView()->hide();
    cell->separatorImageView()->setPixmap(imageNamed(QStringLiteral("pat_long_255_255_255_10.png")));
    // The font's size is the layout's; configWithUser keeps it and changes only the face.
    cell->nameLabel()->setFont(Theme::medium(kNameSize));
    cell->setSelectedBackgroundColor(Theme::idle());
    cell->setNameActive(false);
    return cell;
}

ElidedLabel *CPersonTableViewCell::nameLabel() const { return m_ui->nameLabel; }
ImageView *CPersonTableViewCell::avatarImageView() const { return m_ui->avatarImageView; }
ActivityIndicator *CPersonTableViewCell::activityIndicatorView() const { return m_ui->activityIndicatorView; }
ImageView *CPersonTableViewCell::disclosureIndicatorImageView() const { return m_ui->disclosureIndicatorImageView; }
QLabel *CPersonTableViewCell::separatorImageView() const { return m_ui->separatorImageView; }

void CPersonTableViewCell::configWithUser(const std::shared_ptr<ZRUser> &user, bool isLoading)
{
    // A reused cell drops the avatar it showed at once; only http and https addresses are fetched.
    ImageLoader::shared().loadImage(avatarImageView(), QUrl(user ? user->avatarURLString() : QString()));

    // Both names go into one arg() call, which replaces in a single pass: a name that itself holds
    // "%2" is shown as it is, where two chained calls would replace it.
    nameLabel()->setText(user ? QStringLiteral("%1 %2").arg(user->secondName(), user->firstName()) : QString());
    const QFont current = nameLabel()->font();
    // pixelSize() is -1 for a font whose size was set in points; the point size is used then.
    const qreal size = current.pixelSize() > 0 ? current.pixelSize() : current.pointSizeF();
    // No user counts as not me: the name is empty and the face is the medium one.
    const bool isMe = user && user->isMeValue();
    nameLabel()->setFont(fontWithName(isMe ? QStringLiteral("AvenirNext-DemiBold") : QStringLiteral("AvenirNext-Medium"), size));

    // Both branches set the spinner and the arrow in full, because a reused cell may come from
    // either state.
    if (isLoading) {
        activityIndicatorView()->show();
        activityIndicatorView()->startAnimating();
        disclosureIndicatorImageView()->hide();
    } else {
        activityIndicatorView()->hide();
        activityIndicatorView()->stopAnimating();
        disclosureIndicatorImageView()->show();
    }
}

// A quiet disc where the avatar goes, so that a row whose picture has not come (or never will)
// still reads as a person.
void CPersonTableViewCell::paintContentBackground(QPainter &painter, const QRect &rect)
{
    // The base paints first; the other way round its background could cover the disc.
    TableViewCell::paintContentBackground(painter, rect);
    const QWidget *avatar = avatarImageView();
    // Mapped into the content view's coordinates, so the disc finds its place however deep the
    // layout nests the avatar.
    const QRectF disc(avatar->mapTo(contentView(), QPoint(0, 0)), avatar->size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::raised());
    // Half a pixel in on each side keeps the smoothed edge within the avatar's square: for a width
    // of 40 the disc runs from 0.5 to 39.5.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void CPersonTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    setNameActive(highlighted);
}

void CPersonTableViewCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    setNameActive(selected);
}

// Highlighting and selection share this one colour, and the last call decides it. It goes through
// the palette, so the font changes in configWithUser leave it alone.
void CPersonTableViewCell::setNameActive(bool active)
{
    QPalette palette = nameLabel()->palette();
    palette.setColor(QPalette::WindowText, active ? Theme::accent() : Theme::white());
    nameLabel()->setPalette(palette);
}
