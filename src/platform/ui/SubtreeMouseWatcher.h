#pragma once

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWidget;

// Sees the mouse events of a widget and of every widget inside it before they are delivered,
// as a pan or tap recogniser must: a press on a button inside a page is still the start of a
// drag. Each event is seen once, also when it travels up from a child to its parents. The
// handler returns true to take the event away from the widgets.
class SubtreeMouseWatcher : public QObject
{
public:
    using Handler = std::function<bool(QWidget *receiver, QMouseEvent *event)>;

    // Watches root and what it holds, for as long as root lives.
    SubtreeMouseWatcher(QWidget *root, Handler handler);
    ~SubtreeMouseWatcher() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_root;
    Handler m_handler;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal;
};
