#pragma once

#include "ManagedObjectModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class ManagedObjectContext;

// Identifies one record. A record not yet saved has a temporary identifier, which is replaced by
// a permanent one (the store's row) when it is first saved.
class ManagedObjectID
{
public:
    ManagedObjectID() = default;

    bool isNull() const { return !m_entity; }
    QString entityName() const { return m_entity ? m_entity->name() : QString(); }
    bool isTemporaryID() const { return m_entity && m_primaryKey == 0; }
    qint64 primaryKey() const { return m_primaryKey; } // 0 while temporary

    friend bool operator==(const ManagedObjectID &a, const ManagedObjectID &b)
    {
        return a.m_entity.get() == b.m_entity.get() && a.m_primaryKey == b.m_primaryKey && a.m_temporaryKey == b.m_temporaryKey;
    }
    friend bool operator!=(const ManagedObjectID &a, const ManagedObjectID &b) { return !(a == b); }
    friend size_t qHash(const ManagedObjectID &id, size_t seed = 0)
    {
        return qHashMulti(seed, id.m_entity.get(), id.m_primaryKey, id.m_temporaryKey);
    }

private:
    friend class ManagedObject;
    ManagedObjectID(std::shared_ptr<const EntityDescription> entity, qint64 primaryKey, quint64 temporaryKey)
        : m_entity(std::move(entity)), m_primaryKey(primaryKey), m_temporaryKey(primaryKey ? 0 : temporaryKey) {}

    std::shared_ptr<const EntityDescription> m_entity; // keeps the model alive
    qint64 m_primaryKey = 0;
    quint64 m_temporaryKey = 0;
};

// One record of an entity, registered in one context. Values are read and written by attribute
// name; every change is recorded so that the context's next save writes it. To-many relationships
// keep their inverse in step. Objects are shared: a caller may keep one beyond its deletion or the
// end of its context; it is then detached (no context, no related objects) but still readable.
class ManagedObject : public std::enable_shared_from_this<ManagedObject>
{
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    const EntityDescription *entity() const { return m_entity; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    ManagedObjectID objectID() const;

    bool isInserted() const { return m_inserted; } // created and not saved yet
    bool isUpdated() const { return m_updated; }   // attribute changes not saved yet
    bool isDeleted() const { return m_deleted; }   // deleted, whether saved yet or not

    // There is no key-value observation in this layer: nothing in the application observes
    // records. Plain and primitive accessors therefore differ only in name, and both are saved.
    static QSet<QString> keyPathsForValuesAffectingValueForKey(const QString &key);

    QVariant valueForKey(const QString &key) const;
    void setValueForKey(const QString &key, const QVariant &value);
    QVariant primitiveValueForKey(const QString &key) const { return valueForKey(key); }
    void setPrimitiveValueForKey(const QString &key, const QVariant &value) { setValueForKey(key, value); }

    // To-many relationships. Adding a member that is there already, or removing one that is not,
    // changes nothing. Both objects must live in the same context.
    QList<ManagedObject *> relatedObjects(const QString &key) const;
    int relatedObjectCount(const QString &key) const;
    bool containsRelatedObject(const QString &key, const ManagedObject *object) const;
    void addRelatedObject(const QString &key, ManagedObject *object);
    void removeRelatedObject(const QString &key, ManagedObject *object);
    void setRelatedObjects(const QString &key, const QList<ManagedObject *> &objects);

protected:
    ManagedObject() = default;

    template <class T>
    QList<std::shared_ptr<T>> relatedObjectsAs(const QString &key) const
    {
        QList<std::shared_ptr<T>> result;
        const QList<ManagedObject *> objects = relatedObjects(key);
        result.reserve(objects.size());
        for (ManagedObject *object : objects)
            result.append(std::static_pointer_cast<T>(object->shared_from_this()));
        return result;
    }

private:
    friend class ManagedObjectContext;

    int relationshipIndexOrWarn(const QString &key) const;
    void addRelated(int relationship, ManagedObject *object);
    void removeRelated(int relationship, ManagedObject *object);
    void detach();

    std::shared_ptr<const ManagedObjectModel> m_model; // a record may outlive its context
    const EntityDescription *m_entity = nullptr;
    ManagedObjectContext *m_context = nullptr;
    qint64 m_primaryKey = 0;  // 0 until saved
    quint64 m_sequence = 0;   // order of loading or creation within the context
    QVariantList m_values;    // by attribute index
    std::vector<QSet<ManagedObject *>> m_related; // by relationship index; the context owns the members
    bool m_inserted = false;
    bool m_updated = false;
    bool m_deleted = false;
};

// A live view of one to-many relationship: changes made through it keep the inverse in step.
template <class T>
class RelationshipSet
{
public:
    RelationshipSet(ManagedObject *owner, QString key) : m_owner(owner), m_key(std::move(key)) {}

    int count() const { return m_owner->relatedObjectCount(m_key); }
    bool isEmpty() const { return count() == 0; }
    bool contains(const T *object) const { return m_owner->containsRelatedObject(m_key, object); }
    void insert(T *object) { m_owner->addRelatedObject(m_key, object); }
    void remove(T *object) { m_owner->removeRelatedObject(m_key, object); }
    QList<std::shared_ptr<T>> values() const
    {
        QList<std::shared_ptr<T>> result;
        for (ManagedObject *object : m_owner->relatedObjects(m_key))
            result.append(std::static_pointer_cast<T>(object->shared_from_this()));
        return result;
    }

private:
    ManagedObject *m_owner;
    QString m_key;
};
