#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void runOnMain(const QObject *context, std::function<void()> fn)
{
    // Queued to the object itself: Qt drops the call with the object.
    QMetaObject::invokeMethod(const_cast<QObject *>(context), std::move(fn), Qt::QueuedConnection);
}
