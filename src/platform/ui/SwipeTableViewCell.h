#pragma once

#include "TableViewCell.h"

#include <QPixmap>

class QVariantAnimation;
class SwipeTableViewCellDelegate;

// A row whose content the finger drags to the right. Behind the content a band shows the idle
// colour until the drag reaches the first state (40 % of the width); from there it shows that
// state's colour with its icon. Released in the state, the content slides out of the cell or springs
// back into place, by the mode, and then the delegate hears of it; released short of it, the
// content springs back and nobody is told. Dragging to the left moves nothing: no state is there.
//
// Inside a TableView a sideways drag from the cell swipes it (the table neither scrolls nor
// selects); a vertical one scrolls the table; a click selects the row.
class SwipeTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    enum State {
        StateNone = 0,
        State1 = 1, // the first state to the right
    };
    enum Mode {
        ModeSpringBack, // the content returns to its place before the delegate is told
        ModeSlideOut,   // the content leaves the cell before the delegate is told
    };
    Q_ENUM(State)
    Q_ENUM(Mode)

    explicit SwipeTableViewCell(QWidget *parent = nullptr);
    explicit SwipeTableViewCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~SwipeTableViewCell() override;

    // The only state a drag can reach; without a colour it cannot be reached.
    void setFirstState(const QPixmap &icon, const QColor &color);
    QPixmap firstStateIcon() const { return m_icon; }
    QColor firstStateColor() const { return m_stateColor; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    QColor idleColor() const { return m_idleColor; }
    void setIdleColor(const QColor &color);

    // Not owned; told of each swipe released in a state, after the content's animation.
    SwipeTableViewCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(SwipeTableViewCellDelegate *delegate) { m_delegate = delegate; }

    // The content's offset to the right, 0 at rest.
    int swipeOffset() const;

    // Puts the content back at once, ending a drag or an animation without telling the delegate.
    void prepareForReuse() override;

    static constexpr qreal kFirstStateFraction = 0.4;
    static constexpr int kSlideOutMs = 250;
    static constexpr int kSpringBackMs = 300;
    static constexpr int kIconMargin = 20;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool tracksHorizontalDrags() const override;
    void horizontalDragMoved(int dx) override;
    void horizontalDragEnded(int dx) override;

    void setSwipeOffset(int offset);
    bool reachesFirstState(int offset) const;

    QPixmap m_icon;
    QColor m_stateColor;
    QColor m_idleColor;
    Mode m_mode = ModeSpringBack;
    SwipeTableViewCellDelegate *m_delegate = nullptr;
    QVariantAnimation *m_release;
    bool m_releasedInState = false; // keeps the state's look while the content moves on release
};

class SwipeTableViewCellDelegate
{
public:
    virtual ~SwipeTableViewCellDelegate() = default;
    virtual void didEndSwiping(SwipeTableViewCell *cell, SwipeTableViewCell::State state,
                               SwipeTableViewCell::Mode mode) = 0;
};
