#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <memory>
#include <optional>

class QObject;

// The secure credential store, over the desktop's Secret Service or KWallet (QtKeychain).
// Reads are synchronous: a key is read from the keyring once, then from a cache. The start-up
// load reads the keys in the background, so the event loop never waits for the keyring at
// launch; a read that comes before the keyring has answered waits for it, but never longer than
// kReadWaitMs. Writes update the cache at once and reach the keyring in the background. When no
// keyring can be reached the secrets live in memory for this run only (one warning is logged);
// nothing is written in the clear. Values are never logged.
class Keychain
{
public:
    static Keychain &standard(); // service "Zarnik"

    // The keys to load are read at once, in the background (load below).
    explicit Keychain(const QString &service, const QStringList &keysToLoad = {});
    ~Keychain(); // waits for pending writes
    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Starts reading the keys' values into the cache and returns at once (used at start-up).
    void load(const QStringList &keys);

    // A key the keyring has not answered for within kReadWaitMs reads as absent this time
    // (logged); its value still lands in the cache when the keyring answers.
    std::optional<QString> value(const QString &key);
    void setValue(const QString &key, const QString &value);
    void removeValue(const QString &key);

    // Blocks until every write and removal so far has reached the keyring (or failed).
    void waitForPendingWrites();

    // False once the keyring proved unreachable; secrets are then kept in memory only.
    bool isKeyringAvailable() const;

    // How long the keyring may take to answer before it is treated as unreachable.
    static constexpr int kReadTimeoutMs = 10000;
    // How long a read waits for the keyring's answer.
    static constexpr int kReadWaitMs = 1000;

private:
    void markUnavailable(const QString &why);
    void startReads(const QStringList &keys); // with m_mutex held

    const QString m_service;
    QObject *m_worker = nullptr; // lives on the keychain thread, parent of the QtKeychain jobs
    mutable QMutex m_mutex;
    QHash<QString, std::optional<QString>> m_cache;
    QSet<QString> m_reading;    // keys asked of the keyring and not answered yet
    bool m_available = true;
    QWaitCondition m_changed;   // a read answered or a write finished
    int m_pendingWrites = 0;
};
