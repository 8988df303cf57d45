#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

// Reads and changes single parts of a widget's frame (its geometry in its parent's coordinates)
// and fades it in. A value type over the widget: UIViewExtensions(label).setY(10). Without a
// widget (none given, or destroyed since) the getters give 0 and the rest does nothing.
// Widget geometry is whole pixels, so set values are rounded to the nearest one.
class UIViewExtensions
{
public:
    explicit UIViewExtensions(QWidget *view) : m_view(view) {}

    float x() const;
    float y() const;
    float width() const;
    float height() const;

    // Each replaces one component and sets the whole frame again; not animated.
    void setX(float x);
    void setY(float y);
    void setWidth(float width);
    void setHeight(float height);
    void moveTo(const QPointF &point); // the origin; the size stays

    // The direct child widgets are taken out at once and destroyed.
    void removeAllSubviews();

    // Opacity 0 at once, then animated to 1 over kTransitionMs. A fade still running is stopped.
    void animateWithTransition();
    static constexpr int kTransitionMs = 200;

private:
    void setFrame(const QRect &frame);

    QPointer<QWidget> m_view;
};
