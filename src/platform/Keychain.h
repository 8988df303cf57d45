#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>
#include <optional>

class QObject;

// The secure credential store, over the desktop's Secret Service or KWallet (QtKeychain).
// Reads are synchronous: a key is read from the keyring once, then from a cache. Writes update
// the cache at once and reach the keyring in the background. When no keyring can be reached the
// secrets live in memory for this run only (one warning is logged); nothing is written in the
// clear. Values are never logged.
class Keychain
{
public:
    static Keychain &standard(); // service "Zarnik"

    explicit Keychain(const QString &service);
    ~Keychain(); // waits for pending writes
    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Reads the keys' values from the keyring into the cache in one go (used at start-up).
    void preload(const QStringList &keys);

    std::optional<QString> value(const QString &key);
    void setValue(const QString &key, const QString &value);
    void removeValue(const QString &key);

    // Blocks until every write and removal so far has reached the keyring (or failed).
    void waitForPendingWrites();

    // False once the keyring proved unreachable; secrets are then kept in memory only.
    bool isKeyringAvailable() const;

    // How long a read may wait for the keyring before it is treated as unreachable.
    static constexpr int kReadTimeoutMs = 10000;

private:
    void markUnavailable(const QString &why);
    void readIntoCache(const QStringList &keys);

    const QString m_service;
    QObject *m_worker = nullptr; // lives on the keychain thread, parent of the QtKeychain jobs
    mutable QMutex m_mutex;
    QHash<QString, std::optional<QString>> m_cache;
    bool m_available = true;
    QWaitCondition m_writesDone;
    int m_pendingWrites = 0;
};
