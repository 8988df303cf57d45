#include "SubtreeMouseWatcher.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

SubtreeMouseWatcher::SubtreeMouseWatcher(QWidget *root, Handler handler)
    : QObject(root)
    , m_root(root)
    , m_handler(std::move(handler))
{
    // The application sees every event first, whichever child of root it is for.
    QCoreApplication::instance()->installEventFilter(this);
}

SubtreeMouseWatcher::~SubtreeMouseWatcher()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool SubtreeMouseWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    if (!watched->isWidgetType() || !m_root)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget != m_root && !m_root->isAncestorOf(widget))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A press no child took is sent on to its parent as a new event with the same time and place.
    if (mouse->type() == m_lastType && mouse->timestamp() == m_lastTimestamp && mouse->globalPosition() == m_lastGlobal)
        return false;
    m_lastType = mouse->type();
    m_lastTimestamp = mouse->timestamp();
    m_lastGlobal = mouse->globalPosition();
    return m_handler(widget, mouse);
}
