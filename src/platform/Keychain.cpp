/*
 * Keeps secrets in a mutex-guarded cache in front of the desktop keyring. Reads and writes are
 * posted to a worker object on one shared thread, where the QtKeychain jobs run; their results
 * take m_mutex, change the cache or the write counter and wake m_changed, on which value() and
 * waitForPendingWrites() wait. Once the keyring proves unreachable the instance works from memory
 * only, and no code here turns it back.
 */
#include "Keychain.h"

#include "AppConfig.h"
#include "PlatformLogging.h"
#include "SharedInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <qt6keychain/keychain.h>

namespace {

// QtKeychain reports through signals of the thread that made the job; a thread of our own keeps
// the main thread free of nested event loops while it waits for a read.
template<typename Fn>
void onWorker(QObject *worker, Fn fn)
{
    QMetaObject::invokeMethod(worker, std::move(fn), Qt::QueuedConnection);
}

// EntryNotFound is not in the list: a keyring that lacks a key has still answered.
bool isUnreachable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser
           || error == QKeychain::OtherError;
}

// QtKeychain runs its jobs through one process-wide executor that belongs to the thread of its
// first job, so every Keychain shares one thread, which ends with the application object.
QThread *g_keychainThread = nullptr;

// Runs when the application object is destroyed. wait() comes before the delete because a QThread
// must not be destroyed while it runs.
void stopKeychainThread()
{
    if (!g_keychainThread)
        return;
    g_keychainThread->quit();
    g_keychainThread->wait();
    delete std::exchange(g_keychainThread, nullptr);
}

QThread *keychainThread()
{
    if (!g_keychainThread) {
        g_keychainThread = new QThread;
        g_keychainThread->setObjectName(QStringLiteral("keychain"));
        g_keychainThread->start();
        qAddPostRoutine(stopKeychainThread);
    }
    return g_keychainThread;
}

} // namespace

Keychain &Keychain::standard()
{
    return SharedInstance<Keychain>::require("Keychain::standard");
}

Keychain::Keychain(const QString &service, const QStringList &keysToLoad)
    : m_service(service)
    , m_worker(new QObject)
{
    // The worker moves first: load() posts to it, and the posted code runs on the thread the
    // worker belongs to.
    m_worker->moveToThread(keychainThread());
    load(keysToLoad);
}

// The blocking call ensures that the worker is gone before the members its lambdas use. The
// keychain thread must still be running and must not be the caller, or the call never returns.
Keychain::~Keychain()
{
    waitForPendingWrites();
    // Jobs still reading are children of the worker and go with it; their answers are dropped.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
}

bool Keychain::isKeyringAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

// Locks m_mutex itself, and a QMutex is not recursive, so callers must not hold it. Later calls
// return early, which limits the warning to one.
void Keychain::markUnavailable(const QString &why)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return;
    m_available = false;
    qCWarning(lcKeychain).noquote() << QStringLiteral("no keyring reachable (%1); secrets are kept in memory for this session only").arg(why);
}

void Keychain::load(const QStringList &keys)
{
    QMutexLocker lock(&m_mutex);
    startReads(keys);
}

// Asks only for keys that are neither cached nor being read, each once: for {a, a, b} with b
// cached, only a is read. Without a keyring the keys are cached as absent, so value() does not
// wait.
void Keychain::startReads(const QStringList &keys)
{
    QStringList missing;
    for (const QString &key : keys) {
        if (m_cache.contains(key) || m_reading.contains(key) || missing.contains(key))
            continue;
        if (!m_available)
            m_cache.insert(key, std::nullopt);
        else
            missing.append(key);
    }
    if (missing.isEmpty())
        return;
    // Marked while the lock is held, so a second caller waits for this read instead of starting
    // another.
    for (const QString &key : std::as_const(missing))
        m_reading.insert(key);

    // Each answer lands in the cache unless a write made meanwhile got there first.
    const auto answered = [this](const QString &key, std::optional<std::optional<QString>> value) {
        QMutexLocker lock(&m_mutex);
        if (!m_reading.remove(key))
            return;
        if (!m_cache.contains(key))
            m_cache.insert(key, value.value_or(std::nullopt));
        m_changed.wakeAll();
    };
    onWorker(m_worker, [this, missing, answered] {
        // Touched only on the keychain thread, so it needs no lock. The jobs and the deadline both
        // consult it, and whichever takes a key out first decides its answer.
        auto pending = std::make_shared<QStringList>(missing);
        // A keyring that never answers is as good as none.
        auto *deadline = new QTimer(m_worker);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, m_worker, [this, pending, answered, deadline] {
            deadline->deleteLater();
            if (pending->isEmpty())
                return;
            markUnavailable(QStringLiteral("the keyring did not answer"));
            for (const QString &key : std::as_const(*pending))
                answered(key, std::nullopt);
            pending->clear();
        });
        // One limit for the whole batch, not one per key.
        deadline->start(kReadTimeoutMs);
        for (const QString &key : missing) {
            auto *job = new QKeychain::ReadPasswordJob(m_service, m_worker);
            job->setAutoDelete(true);
            // Without a usable backend the job then fails instead of using QtKeychain's
            // unencrypted fallback.
            job->setInsecureFallback(false);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, m_worker,
                             [this, key, pending, answered, deadline](QKeychain::Job *finished) {
                if (!pending->removeOne(key))
                    return; // given up on already
                if (pending->isEmpty()) {
                    deadline->stop();
                    deadline->deleteLater();
                }
                auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
                if (read->error() == QKeychain::NoError) {
                    answered(key, std::optional<QString>(read->textData()));
                } else {
                    if (read->error() != QKeychain::EntryNotFound && isUnreachable(read->error()))
                        markUnavailable(read->errorString());
                    // A failed read is cached as absent, so this instance does not ask the keyring
                    // for the key again.
                    answered(key, std::optional<QString>());
                }
            });
            job->start();
        }
    });
}

std::optional<QString> Keychain::value(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    startReads({key});
    // Fixed once for the whole loop: m_changed also wakes for other keys and for writes, and those
    // wakes must not extend the wait.
    QDeadlineTimer deadline(kReadWaitMs);
    while (!m_cache.contains(key)) {
        if (!m_changed.wait(&m_mutex, deadline)) {
            qCWarning(lcKeychain) << "the keyring has not answered yet; a secret reads as absent for now";
            return std::nullopt;
        }
    }
    return m_cache.value(key);
}

void Keychain::setValue(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    // Cached first, so a read still under way finds the key present and drops the older keyring
    // value.
    m_cache.insert(key, value);
    m_changed.wakeAll();
    if (!m_available)
        return;
    // Counted before the job is posted, or waitForPendingWrites() could return too early.
    ++m_pendingWrites;
    lock.unlock();
    onWorker(m_worker, [this, key, value] {
        auto *job = new QKeychain::WritePasswordJob(m_service, m_worker);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, m_worker, [this](QKeychain::Job *finished) {
            // Must come before the lock below, since markUnavailable() takes the same mutex.
            if (finished->error() != QKeychain::NoError)
                markUnavailable(finished->errorString());
            QMutexLocker lock(&m_mutex);
            --m_pendingWrites;
            m_changed.wakeAll();
        });
        job->start();
    });
}

void Keychain::removeValue(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // Stored as absent rather than erased: without a cache entry value() would read the keyring
    // again and could bring the old secret back.
    m_cache.insert(key, std::nullopt);
    m_changed.wakeAll();
    if (!m_available)
        return;
    ++m_pendingWrites;
    lock.unlock();
    onWorker(m_worker, [this, key] {
        auto *job = new QKeychain::DeletePasswordJob(m_service, m_worker);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, m_worker, [this](QKeychain::Job *finished) {
            // A key that was not there counts as removed.
            if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
                markUnavailable(finished->errorString());
            QMutexLocker lock(&m_mutex);
            --m_pendingWrites;
            m_changed.wakeAll();
        });
        job->start();
    });
}

void Keychain::waitForPendingWrites()
{
    QMutexLocker lock(&m_mutex);
    // One limit for all writes together; when it runs out, the function returns with a warning
    // while the rest are still pending.
    QDeadlineTimer deadline(kReadTimeoutMs);
    while (m_pendingWrites > 0) {
        if (!m_changed.wait(&m_mutex, deadline)) {
            qCWarning(lcKeychain) << "keyring writes still pending after" << kReadTimeoutMs << "ms";
            return;
        }
    }
}
