#pragma once

#include <functional>

class QObject;

// The main queue is the Qt main event loop.
bool isMainThread();

// Queues fn onto the main event loop; it runs after the caller returns, also when called from
// the main thread itself. Requires a QCoreApplication.
void runOnMain(std::function<void()> fn);
// The same for work that belongs to an object of the main thread: when the object is destroyed
// before the loop gets to it, fn does not run.
void runOnMain(const QObject *context, std::function<void()> fn);
