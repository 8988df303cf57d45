#pragma once

#include <QtGlobal>

#include <utility>

// The one instance of T that the class-level accessors (ZRService::sharedService() and the like)
// return. Nothing is made on first use: the composition root makes every shared object, installs
// it here for as long as it lives and uninstalls it before destroying it. A test installs its own
// with a Scope. Installed and read on the main thread.
template <class T>
class SharedInstance
{
public:
    // Null when nothing is installed.
    static T *get() { return s_instance; }

    // The installed instance; reaching for one that was never made is a wiring fault, not a state
    // to recover from.
    static T &require(const char *accessor)
    {
        if (!s_instance)
            qFatal("%s: called before the composition root made it, or after it was destroyed", accessor);
        return *s_instance;
    }

    // Installs an instance for the scope's lifetime; the one installed before comes back after.
    class Scope
    {
    public:
        explicit Scope(T &instance)
            : m_previous(std::exchange(s_instance, &instance))
        {
        }
        ~Scope() { s_instance = m_previous; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        T *m_previous;
    };

private:
    static inline T *s_instance = nullptr;
};

// An object together with its installation: the composition root holds its shared objects as
// these, declared in the order of creation, so that C++ destroys them in reverse order and each
// is uninstalled before it goes.
template <class T>
class Installed
{
public:
    template <class... Args>
    explicit Installed(Args &&...args)
        : m_object(std::forward<Args>(args)...)
        , m_scope(m_object)
    {
    }
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

    T &operator*() { return m_object; }
    const T &operator*() const { return m_object; }
    T *operator->() { return &m_object; }
    const T *operator->() const { return &m_object; }

private:
    T m_object;
    typename SharedInstance<T>::Scope m_scope;
};
