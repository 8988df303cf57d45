#pragma once

#include "ManagedObject.h"
#include "ManagedObjectModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QThread;

// The library context: every record of one SQLite store, loaded when the store opens and kept
// with one object per record (identity map), on the thread that made the context. Finds look at
// the context, so they see unsaved changes. save() writes every pending change in one
// transaction and returns once it is on disk (WAL journal, synchronous FULL: a commit survives a
// crash of the process and a power loss).
//
// A store that cannot be opened (not a database, made by another schema, locked, read-only) is
// left untouched and the context works in memory alone: isOpen() is false and every save fails
// (logged), keeping its changes.
class ManagedObjectContext
{
public:
    ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model, const QString &storePath);
    ~ManagedObjectContext(); // detaches every object that callers still hold
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    // The default stack (ManagedObjectStack below): one store named after the application in its
    // data directory, set up once at start-up and cleaned up at termination.
    static QString defaultStorePath(); // <XDG data dir>/Zarnik/Zarnik.sqlite
    // Set-up and clean-up of the installed stack.
    static ManagedObjectContext *setupDefaultStack(std::shared_ptr<const ManagedObjectModel> model,
                                                   const QString &storePath = defaultStorePath());
    static void cleanUpDefaultStack();
    // Null without an installed stack, before its set-up and after its clean-up.
    static ManagedObjectContext *defaultContext();

    bool isOpen() const { return m_db != nullptr; }
    const QString &storePath() const { return m_storePath; }
    const ManagedObjectModel &model() const { return *m_model; }
    const EntityDescription *entity(const QString &entityName) const { return m_model->entity(entityName); }

    std::shared_ptr<ManagedObject> insertNewObject(const QString &entityName);
    void deleteObject(ManagedObject *object);

    // "First" is the earliest loaded or created record. Values are compared exactly (strings
    // case-sensitively) after conversion to the attribute's type; an invalid value matches an
    // absent one.
    std::shared_ptr<ManagedObject> findFirst(const QString &entityName, const QString &attribute,
                                             const QVariant &value) const;
    QList<std::shared_ptr<ManagedObject>> findAll(const QString &entityName, const QString &attribute,
                                                  const QVariant &value, const QString &sortedBy = {},
                                                  bool ascending = true) const;
    int countOfEntities(const QString &entityName) const;

    template <class T>
    std::shared_ptr<T> insertNewObject() { return std::static_pointer_cast<T>(insertNewObject(T::entityName())); }
    template <class T>
    std::shared_ptr<T> findFirst(const QString &attribute, const QVariant &value) const
    {
        return std::static_pointer_cast<T>(findFirst(T::entityName(), attribute, value));
    }
    template <class T>
    QList<std::shared_ptr<T>> findAll(const QString &attribute, const QVariant &value,
                                      const QString &sortedBy = {}, bool ascending = true) const
    {
        QList<std::shared_ptr<T>> result;
        for (const auto &object : findAll(T::entityName(), attribute, value, sortedBy, ascending))
            result.append(std::static_pointer_cast<T>(object));
        return result;
    }
    template <class T>
    int countOfEntities() const { return countOfEntities(T::entityName()); }

    bool hasChanges() const;
    // Writes every pending change and waits until it is on disk. On failure (logged) nothing of
    // it reaches the store and the changes stay pending for the next save.
    bool save();

private:
    friend class ManagedObject;

    struct EntityStore {
        const EntityDescription *entity = nullptr;
        QHash<ManagedObject *, std::shared_ptr<ManagedObject>> objects;
        QHash<qint64, ManagedObject *> byPrimaryKey;
        std::vector<QHash<QString, QList<ManagedObject *>>> indexes; // by attribute; used for indexed ones
    };
    struct JoinKey {
        const EntityDescription *entity; // the owning side
        int relationship;
        ManagedObject *source;
        ManagedObject *destination;
        friend bool operator==(const JoinKey &a, const JoinKey &b)
        {
            return a.entity == b.entity && a.relationship == b.relationship && a.source == b.source
                   && a.destination == b.destination;
        }
        friend size_t qHash(const JoinKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.entity, key.relationship, key.source, key.destination);
        }
    };

    bool open();
    bool prepareSchema();
    bool loadObjects();
    void closeStore();
    bool execute(const char *sql);
    sqlite3_stmt *statement(const QString &sql);
    void logStoreError(const char *what) const;
    bool writeChanges(QHash<ManagedObject *, qint64> &newKeys);

    EntityStore *storeFor(const EntityDescription *entity);
    const EntityStore *storeFor(const QString &entityName) const;
    std::shared_ptr<ManagedObject> registerObject(const EntityDescription *entity, qint64 primaryKey);
    QList<ManagedObject *> matching(const EntityStore &store, int attribute, const QVariant &value) const;
    void indexInsert(ManagedObject *object, int attribute);
    void indexRemove(ManagedObject *object, int attribute);

    // Called by ManagedObject.
    void attributeWillChange(ManagedObject *object, int attribute);
    void attributeDidChange(ManagedObject *object, int attribute);
    void relationshipDidChange(ManagedObject *object, int relationship, ManagedObject *other, bool added);

    std::shared_ptr<const ManagedObjectModel> m_model;
    QString m_storePath;
    QThread *m_thread = nullptr;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    std::vector<EntityStore> m_stores; // in the model's entity order
    quint64 m_nextSequence = 1;

    QList<ManagedObject *> m_inserted;                       // in creation order
    QSet<ManagedObject *> m_updated;
    QList<std::shared_ptr<ManagedObject>> m_deleted;         // saved records to delete from the store
    QHash<JoinKey, bool> m_joinChanges;                      // true: link to write, false: link to remove
};

// The default stack: owns the one library context while it is set up. The composition root makes
// it and installs it; the context's class-level set-up, clean-up and defaultContext() act on it.
class ManagedObjectStack
{
public:
    ManagedObjectStack() = default;
    // Set up at once.
    ManagedObjectStack(std::shared_ptr<const ManagedObjectModel> model, const QString &storePath);
    ~ManagedObjectStack() = default;
    ManagedObjectStack(const ManagedObjectStack &) = delete;
    ManagedObjectStack &operator=(const ManagedObjectStack &) = delete;

    // Closes a store set up earlier before the new one opens.
    ManagedObjectContext *setUp(std::shared_ptr<const ManagedObjectModel> model,
                                const QString &storePath = ManagedObjectContext::defaultStorePath());
    void cleanUp() { m_context.reset(); }
    ManagedObjectContext *context() const { return m_context.get(); }

private:
    std::unique_ptr<ManagedObjectContext> m_context;
};
