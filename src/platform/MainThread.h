#pragma once

#include <functional>

// The main queue is the Qt main event loop.
bool isMainThread();

// Queues fn onto the main event loop; it runs after the caller returns, also when called from
// the main thread itself. Requires a QCoreApplication.
void runOnMain(std::function<void()> fn);
