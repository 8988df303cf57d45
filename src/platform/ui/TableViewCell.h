#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// One row of a TableView. What the row shows lives in contentView(): a layout from a .ui is set
// up on it (Ui::Form::setupUi(cell->contentView())), and the layout's top object may carry the
// dynamic property "reuseIdentifier", which then is the cell's reuse identifier. A cell built in
// code takes its identifier in the constructor and may use the plain textLabel().
//
// The table highlights a cell while it is pressed and selects it on a tap; subclasses extend
// setHighlighted() and setSelected() (calling the base first) to recolour what they show.
class TableViewCell : public QWidget
{
    Q_OBJECT
public:
    enum SelectionStyle {
        SelectionStyleDefault, // the selected background shows while highlighted or selected
        SelectionStyleNone,    // nothing changes: no background, the text label keeps its colour
    };

    explicit TableViewCell(QWidget *parent = nullptr);
    explicit TableViewCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~TableViewCell() override;

    QWidget *contentView() const { return m_contentView; }

    // The constructor's identifier, or else the layout's "reuseIdentifier" property.
    QString reuseIdentifier() const;

    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated);

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style);

    // Behind the content; transparent shows what lies under the table.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    // Over the background while highlighted or selected; a transparent one shows no change.
    QColor selectedBackgroundColor() const { return m_selectedBackgroundColor; }
    void setSelectedBackgroundColor(const QColor &color);

    // The plain text of a cell built in code, made on first use, across the content with a
    // 15-point margin on either side.
    QLabel *textLabel();
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QColor highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor &color);

    // Called when the table takes the cell off screen into its reuse pool: ends highlight,
    // selection and any running animation without a callback. Overrides call the base.
    virtual void prepareForReuse();

    // How far the selected background shows now, 0 to 1 (it fades on an animated change).
    qreal selectionOpacity() const { return m_selectionOpacity; }

    static constexpr int kSelectionFadeMs = 300;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Paints the content's background and the selected background under the content's children.
    virtual void paintContentBackground(QPainter &painter, const QRect &rect);

private:
    friend class TableView;
    class ContentView;

    // A drag that the table saw go sideways from a press on this cell. A cell that takes such
    // drags gets them instead of the table; the offsets are from the press.
    virtual bool tracksHorizontalDrags() const { return false; }
    virtual void horizontalDragMoved(int dx) {}
    virtual void horizontalDragEnded(int dx) {}

    void updateSelectionLook(bool animated);
    void updateTextColor();

    QWidget *m_contentView; // a ContentView
    QString m_reuseIdentifier;
    QLabel *m_textLabel = nullptr;
    QColor m_textColor;
    QColor m_highlightedTextColor;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_selectedBackgroundColor;
    QVariantAnimation *m_selectionFade = nullptr;
    qreal m_selectionOpacity = 0;
    SelectionStyle m_selectionStyle = SelectionStyleDefault;
    bool m_highlighted = false;
    bool m_selected = false;
};
