#pragma once

#include <utility>

// Calls a callback that may be absent: an empty function is simply not called.
template <class Callback, class... Args>
void callIfSet(const Callback &callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}
