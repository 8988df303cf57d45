#pragma once

#include "StyledText.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <typeinfo>
#include <type_traits>

// The states a control is drawn in. They combine: a selected button being pressed is
// Highlighted | Selected.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

// A button drawn from what is set for each state: an image, a plain title with a title colour,
// or a styled title (runs of font and colour), the image left of the title and both centred.
// A state with nothing of its own shows the selected state's (when selected) or the normal
// state's, dimmed while disabled or pressed.
//
// It is highlighted while the mouse is down on it and selected when told so. Its actions run
// on a completed click (press and release inside); a state set from code runs none. An action
// is known by its target and its name (or method): registering the same one again keeps one,
// and an action whose target is gone is dropped.
class Button : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
public:
    using Action = std::function<void(Button *sender)>;

    explicit Button(QWidget *parent = nullptr);

    void setImage(const QPixmap &image, unsigned state = ControlStateNormal);
    void setTitle(const QString &title, unsigned state = ControlStateNormal);
    void setTitleColor(const QColor &color, unsigned state = ControlStateNormal);
    // Takes the place of the plain title in that state; characters without a colour of their
    // own use the state's title colour, without a font the button's font.
    void setStyledTitle(const StyledText &title, unsigned state = ControlStateNormal);

    // What the button shows now.
    unsigned state() const;
    QPixmap currentImage() const;
    QString currentTitle() const;
    // The title with its runs; a plain title is one run in the button's font.
    StyledText currentStyledTitle() const;
    QColor currentTitleColor() const;

    // 1 (the default) shows the first line only; 0 shows every line, wrapped to the width.
    int titleNumberOfLines() const { return m_numberOfLines; }
    void setTitleNumberOfLines(int lines);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return isDown(); }

    // Returns false (and keeps the first) when this target already has an action of that name.
    bool addAction(const QObject *target, const QString &name, Action action);
    // A method of the target, taking the sending button (or a QObject *) or nothing.
    template <class Target, class Method>
    bool addTarget(Target *target, Method method)
    {
        QByteArray key = QByteArrayLiteral("method:") + QByteArray(typeid(Method).name());
        key.append(reinterpret_cast<const char *>(&method), sizeof(method));
        return addKeyedAction(target, key, [target, method](Button *sender) {
            if constexpr (std::is_invocable_v<Method, Target *, Button *>)
                std::invoke(method, target, sender);
            else
                std::invoke(method, target);
        });
    }
    void removeAction(const QObject *target, const QString &name);
    int actionCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Drawn under the image, in the button's coordinates; nothing by default.
    virtual void paintBehindImage(QPainter &painter, const QRect &imageRect, const QPixmap &image) {}
    // Whether a pressed button without a highlighted image of its own draws its image dimmed.
    void setDimsImageWhenHighlighted(bool dims);

private:
    struct TargetAction {
        QPointer<QObject> target;
        bool hasTarget = false;
        QByteArray key;
        Action action;
    };
    struct Title {
        StyledText text;
        bool styled = false;
    };

    bool addKeyedAction(const QObject *target, const QByteArray &key, Action action);
    void runActions();
    void pruneActions();
    // The state whose value is shown, and whether it is only borrowed from another state.
    template <class T>
    const T *lookup(const QHash<unsigned, T> &values, bool *borrowed) const;
    const Title *currentTitleEntry(bool *borrowed) const;
    QSize titleSize(int width) const;
    void paintTitle(QPainter &painter, const QRect &rect, const Title &title) const;

    QHash<unsigned, QPixmap> m_images;
    QHash<unsigned, Title> m_titles;
    QHash<unsigned, QColor> m_titleColors;
    QList<TargetAction> m_actions;
    int m_numberOfLines = 1;
    bool m_selected = false;
    bool m_dimsImageWhenHighlighted = true;
};
