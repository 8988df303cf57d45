/*
 * Implements a record whose attribute values and related records are stored by the index that its
 * entity gives each name. The public methods turn a name into an index, warn about an unknown one
 * and then do nothing or return an empty result. Changes to attributes and relationships are
 * reported to the context while the record has one. Relationship changes all pass through
 * addRelated and removeRelated, which keep both ends in step.
 */
#include "ManagedObject.h"

#include "StoreLogging.h"
#include "ManagedObjectContext.h"

ManagedObject::~ManagedObject() = default;

ManagedObjectID ManagedObject::objectID() const
{
    // The pointer refers to the entity but shares ownership of the model, so the identifier can
    // outlive both record and context. The sequence serves as the temporary key and is dropped
    // once there is a primary key.
    return ManagedObjectID(std::shared_ptr<const EntityDescription>(m_model, m_entity), m_primaryKey, m_sequence);
}

QSet<QString> ManagedObject::keyPathsForValuesAffectingValueForKey(const QString &)
{
    return {};
}

QVariant ManagedObject::valueForKey(const QString &key) const
{
    const int index = m_entity ? m_entity->attributeIndex(key) : -1;
    if (index < 0) {
        qCWarning(lcStore) << "no attribute" << key << "in" << (m_entity ? m_entity->name() : QString());
        return {};
    }
    return m_values.at(index);
}

void ManagedObject::setValueForKey(const QString &key, const QVariant &value)
{
    const int index = m_entity ? m_entity->attributeIndex(key) : -1;
    if (index < 0) {
        qCWarning(lcStore) << "no attribute" << key << "in" << (m_entity ? m_entity->name() : QString());
        return;
    }
    const QVariant normalized = normalizedAttributeValue(m_entity->attributes().at(index).type, value);
    QVariant &slot = m_values[index];
    // An equal value is not reported as a change. The validity test keeps an unset value apart
    // from a set one, whatever the comparison says.
    if (slot.isValid() == normalized.isValid() && slot == normalized)
        return;
    // The context hears of the change while the slot still holds the old value, and again after
    // the new one is in. A detached record just takes the value.
    if (m_context)
        m_context->attributeWillChange(this, index);
    slot = normalized;
    if (m_context)
        m_context->attributeDidChange(this, index);
}

int ManagedObject::relationshipIndexOrWarn(const QString &key) const
{
    const int index = m_entity ? m_entity->relationshipIndex(key) : -1;
    if (index < 0)
        qCWarning(lcStore) << "no relationship" << key << "in" << (m_entity ? m_entity->name() : QString());
    return index;
}

QList<ManagedObject *> ManagedObject::relatedObjects(const QString &key) const
{
    const int index = relationshipIndexOrWarn(key);
    // The members come from a QSet, so their order is not defined.
    return index < 0 ? QList<ManagedObject *>() : m_related.at(size_t(index)).values();
}

int ManagedObject::relatedObjectCount(const QString &key) const
{
    const int index = relationshipIndexOrWarn(key);
    return index < 0 ? 0 : int(m_related.at(size_t(index)).size());
}

bool ManagedObject::containsRelatedObject(const QString &key, const ManagedObject *object) const
{
    const int index = relationshipIndexOrWarn(key);
    return index >= 0 && m_related.at(size_t(index)).contains(const_cast<ManagedObject *>(object));
}

void ManagedObject::addRelatedObject(const QString &key, ManagedObject *object)
{
    const int index = relationshipIndexOrWarn(key);
    if (index >= 0)
        addRelated(index, object);
}

void ManagedObject::removeRelatedObject(const QString &key, ManagedObject *object)
{
    const int index = relationshipIndexOrWarn(key);
    if (index >= 0)
        removeRelated(index, object);
}

void ManagedObject::setRelatedObjects(const QString &key, const QList<ManagedObject *> &objects)
{
    const int index = relationshipIndexOrWarn(key);
    if (index < 0)
        return;
    const QSet<ManagedObject *> wanted(objects.cbegin(), objects.cend());
    // A copy, because removeRelated changes the member set while the loop runs.
    const QSet<ManagedObject *> current = m_related.at(size_t(index));
    for (ManagedObject *object : current) {
        if (!wanted.contains(object))
            removeRelated(index, object);
    }
    // Members already present and null entries are skipped by addRelated, so only new links are
    // reported.
    for (ManagedObject *object : objects)
        addRelated(index, object);
}

void ManagedObject::addRelated(int relationship, ManagedObject *object)
{
    if (!object)
        return;
    // Members are raw pointers owned by the context, so both ends must live in the same one.
    if (!m_context || object->m_context != m_context || m_deleted || object->m_deleted
        || object->m_entity != m_entity->destinationEntity(relationship)) {
        qCWarning(lcStore) << "cannot relate" << m_entity->name() << "to a record of another context, a deleted record"
                              << "or a record of the wrong entity";
        return;
    }
    QSet<ManagedObject *> &members = m_related[size_t(relationship)];
    if (members.contains(object))
        return;
    members.insert(object);
    // The inverse set is changed directly instead of through addRelated on the other record, so
    // the context is told once for each link.
    object->m_related[size_t(m_entity->inverseRelationship(relationship))].insert(this);
    m_context->relationshipDidChange(this, relationship, object, true);
}

void ManagedObject::removeRelated(int relationship, ManagedObject *object)
{
    // A detached record has no context to tell and no members left to remove.
    if (!object || !m_context)
        return;
    QSet<ManagedObject *> &members = m_related[size_t(relationship)];
    if (!members.remove(object))
        return;
    object->m_related[size_t(m_entity->inverseRelationship(relationship))].remove(this);
    m_context->relationshipDidChange(this, relationship, object, false);
}

// Clears this record's own sets without touching the inverse sets or telling the context. Its
// values and model stay, which keeps it readable.
void ManagedObject::detach()
{
    m_context = nullptr;
    for (QSet<ManagedObject *> &members : m_related)
        members.clear();
}
