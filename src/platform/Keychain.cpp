#include "Keychain.h"

#include "AppConfig.h"
#include "PlatformLogging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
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

bool isUnreachable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser
           || error == QKeychain::OtherError;
}

// QtKeychain runs its jobs through one process-wide executor that belongs to the thread of its
// first job, so every Keychain shares one thread for the life of the process.
QThread *keychainThread()
{
    static QThread *thread = [] {
        auto *t = new QThread; // never destroyed
        t->setObjectName(QStringLiteral("keychain"));
        t->start();
        return t;
    }();
    return thread;
}

} // namespace

Keychain &Keychain::standard()
{
    static Keychain *keychain = new Keychain(AppConfig::applicationName()); // never destroyed
    return *keychain;
}

Keychain::Keychain(const QString &service)
    : m_service(service)
    , m_worker(new QObject)
{
    m_worker->moveToThread(keychainThread());
}

Keychain::~Keychain()
{
    waitForPendingWrites();
    // Jobs still reading (after a timeout) are children of the worker and go with it.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
}

bool Keychain::isKeyringAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

void Keychain::markUnavailable(const QString &why)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return;
    m_available = false;
    qCWarning(lcKeychain).noquote() << QStringLiteral("no keyring reachable (%1); secrets are kept in memory for this session only").arg(why);
}

void Keychain::preload(const QStringList &keys)
{
    QStringList missing;
    {
        QMutexLocker lock(&m_mutex);
        for (const QString &key : keys)
            if (!m_cache.contains(key) && !missing.contains(key))
                missing.append(key);
    }
    readIntoCache(missing);
}

void Keychain::readIntoCache(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    if (!isKeyringAvailable()) {
        QMutexLocker lock(&m_mutex);
        for (const QString &key : keys)
            m_cache.insert(key, std::nullopt);
        return;
    }

    struct Outcome {
        QMutex mutex;
        QHash<QString, std::optional<QString>> values;
        QString unreachable;
        QSemaphore done;
    };
    auto outcome = std::make_shared<Outcome>();
    onWorker(m_worker, [this, keys, outcome] {
        for (const QString &key : keys) {
            auto *job = new QKeychain::ReadPasswordJob(m_service, m_worker);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, m_worker, [key, outcome](QKeychain::Job *finished) {
                auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
                {
                    QMutexLocker lock(&outcome->mutex);
                    if (read->error() == QKeychain::NoError)
                        outcome->values.insert(key, read->textData());
                    else if (read->error() == QKeychain::EntryNotFound)
                        outcome->values.insert(key, std::nullopt);
                    else if (isUnreachable(read->error()))
                        outcome->unreachable = read->errorString();
                }
                outcome->done.release();
            });
            job->start();
        }
    });

    const bool answered = outcome->done.tryAcquire(int(keys.size()), kReadTimeoutMs);
    QMutexLocker resultLock(&outcome->mutex);
    const QString unreachable = answered ? outcome->unreachable : QStringLiteral("the keyring did not answer");
    const auto values = outcome->values;
    resultLock.unlock();
    if (!unreachable.isEmpty())
        markUnavailable(unreachable);

    QMutexLocker lock(&m_mutex);
    for (const QString &key : keys) {
        if (!m_cache.contains(key)) // a write made meanwhile wins
            m_cache.insert(key, values.value(key, std::nullopt));
    }
}

std::optional<QString> Keychain::value(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
    }
    readIntoCache({key});
    QMutexLocker lock(&m_mutex);
    return m_cache.value(key, std::nullopt);
}

void Keychain::setValue(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_cache.insert(key, value);
    if (!m_available)
        return;
    ++m_pendingWrites;
    lock.unlock();
    onWorker(m_worker, [this, key, value] {
        auto *job = new QKeychain::WritePasswordJob(m_service, m_worker);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, m_worker, [this](QKeychain::Job *finished) {
            if (finished->error() != QKeychain::NoError)
                markUnavailable(finished->errorString());
            QMutexLocker lock(&m_mutex);
            --m_pendingWrites;
            m_writesDone.wakeAll();
        });
        job->start();
    });
}

void Keychain::removeValue(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_cache.insert(key, std::nullopt);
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
            if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
                markUnavailable(finished->errorString());
            QMutexLocker lock(&m_mutex);
            --m_pendingWrites;
            m_writesDone.wakeAll();
        });
        job->start();
    });
}

void Keychain::waitForPendingWrites()
{
    QMutexLocker lock(&m_mutex);
    QDeadlineTimer deadline(kReadTimeoutMs);
    while (m_pendingWrites > 0) {
        if (!m_writesDone.wait(&m_mutex, deadline)) {
            qCWarning(lcKeychain) << "keyring writes still pending after" << kReadTimeoutMs << "ms";
            return;
        }
    }
}
