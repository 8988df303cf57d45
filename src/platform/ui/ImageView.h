#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

class ImageLoad;

// A picture drawn into the widget's rectangle, by default scaled to cover it whole and cropped at
// the sides (covers, avatars); it can also be fitted whole or stretched, and its corners rounded
// (half the side makes a round avatar). With no image it draws nothing, so what lies behind it
// shows. Layouts promote a QWidget to it.
class ImageView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(ContentMode contentMode READ contentMode WRITE setContentMode)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)

public:
    enum class ContentMode {
        AspectFill,  // keeps the proportions, covers the rectangle, crops what overflows
        AspectFit,   // keeps the proportions, shows all of it, leaves the rest clear
        ScaleToFill, // stretched to the rectangle
    };
    Q_ENUM(ContentMode)

    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    QImage image() const { return m_image; }
    // A null image clears the view. Setting an image does not stop a load the image loader runs
    // into this view; its image still comes.
    void setImage(const QImage &image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    // In points; what the rounded corners cut off the drawn picture stays clear.
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class ImageLoader;
    QRectF imageRect() const; // where the whole image goes, in the widget's coordinates

    QImage m_image;
    ContentMode m_contentMode = ContentMode::AspectFill;
    qreal m_cornerRadius = 0;
    QPixmap m_scaled; // the image as drawn at the widget's size, made when first painted
    std::shared_ptr<ImageLoad> m_load; // the loader's load into this view; dropping it cancels it
};
