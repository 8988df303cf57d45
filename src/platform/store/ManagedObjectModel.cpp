/*
 * Turns entity descriptions into a resolved schema and brings attribute values into the one form
 * their type is held in. The model's constructor takes over the descriptions, links the two sides
 * of each relationship, picks the side that owns the join table, and sums the schema up in a
 * signature string. A faulty description is logged and clears the valid flag instead of stopping
 * the work, so isValid() needs checking before the resolved relationships are used. After
 * construction the lookups only read.
 */
#include "ManagedObjectModel.h"

#include "StoreLogging.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

namespace {

// These names become part of the schema signature, so changing one makes stores written with that
// type count as having another schema.
QString typeName(AttributeType type)
{
    switch (type) {
    case AttributeType::String: return QStringLiteral("String");
    case AttributeType::Integer16: return QStringLiteral("Integer16");
    case AttributeType::Integer32: return QStringLiteral("Integer32");
    case AttributeType::Integer64: return QStringLiteral("Integer64");
    case AttributeType::Boolean: return QStringLiteral("Boolean");
    case AttributeType::Date: return QStringLiteral("Date");
    case AttributeType::Binary: return QStringLiteral("Binary");
    case AttributeType::Transformable: return QStringLiteral("Transformable");
    }
    return {};
}

} // namespace

QVariant normalizedAttributeValue(AttributeType type, const QVariant &value)
{
    // Has to come before the conversions: an invalid value would otherwise turn into false for a
    // Boolean.
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case AttributeType::String: {
        // Only a null string is absent; an empty one stays a value.
        const QString text = value.toString();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        bool ok = false;
        // Text that is no number becomes absent, not 0.
        const qlonglong number = value.toLongLong(&ok);
        if (!ok)
            return {};
        // Modular, as a stored number of that width would be.
        if (type == AttributeType::Integer16)
            return QVariant(qlonglong(qint16(number)));
        // For example, 4294967301 (2^32 + 5) becomes 5 here, while as an Integer64 it stays as it
        // is.
        if (type == AttributeType::Integer32)
            return QVariant(qlonglong(qint32(number)));
        return QVariant(number);
    }
    case AttributeType::Boolean:
        return QVariant(value.toBool());
    case AttributeType::Date: {
        const QDateTime date = value.toDateTime();
        // Held in UTC: local-time conversions are costly and the instant is what is stored.
        return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    case AttributeType::Binary: {
        const QByteArray bytes = value.toByteArray();
        return bytes.isNull() ? QVariant() : QVariant(bytes);
    }
    case AttributeType::Transformable:
        return value;
    }
    return {};
}

// The resolved list is sized from the member, because the parameter has been moved from by then;
// this relies on m_relationships being declared before m_resolved. Its entries keep their defaults
// (no destination, inverse -1) until a model fills them in.
EntityDescription::EntityDescription(QString name, Factory factory, QList<AttributeDescription> attributes,
                                     QList<RelationshipDescription> relationships)
    : m_name(std::move(name))
    , m_factory(std::move(factory))
    , m_attributes(std::move(attributes))
    , m_relationships(std::move(relationships))
    , m_resolved(size_t(m_relationships.size()))
{
    for (int i = 0; i < m_attributes.size(); ++i)
        m_attributeIndex.insert(m_attributes.at(i).name, i);
    for (int i = 0; i < m_relationships.size(); ++i)
        m_relationshipIndex.insert(m_relationships.at(i).name, i);
}

ManagedObjectModel::ManagedObjectModel(QList<EntityDescription> entities)
{
    // All entities are registered before any relationship is looked at, so one may name an entity
    // that comes later in the list. Each gets its own heap object, which keeps the pointers in
    // m_byName valid while m_entities grows.
    for (EntityDescription &entity : entities) {
        auto owned = std::make_unique<EntityDescription>(std::move(entity));
        m_byName.insert(owned->name(), owned.get());
        m_entities.push_back(std::move(owned));
    }

    QStringList signature;
    // An entity A with a string "name" and a relationship "bs" to B gives "A(name String,bs
    // ->B.as)". Order counts, so reordering attributes changes the signature; the indexed flag is
    // left out, so changing it does not.
    for (const auto &entity : m_entities) {
        QStringList parts;
        for (const AttributeDescription &attribute : entity->attributes()) {
            parts.append(attribute.name + u' ' + typeName(attribute.type));
            if (attribute.indexed && attribute.type != AttributeType::String) {
                qCWarning(lcStore) << "only string attributes can be indexed:" << entity->name() << attribute.name;
                m_valid = false;
            }
        }
        for (int i = 0; i < entity->relationships().size(); ++i) {
            const RelationshipDescription &relationship = entity->relationships().at(i);
            parts.append(relationship.name + QStringLiteral(" ->") + relationship.destinationEntity + u'.'
                         + relationship.inverseName);
            EntityDescription::Resolved &resolved = entity->m_resolved[size_t(i)];
            resolved.destination = m_byName.value(relationship.destinationEntity);
            resolved.inverse = resolved.destination ? resolved.destination->relationshipIndex(relationship.inverseName) : -1;
            // An unknown entity and an unknown inverse name both end up as -1, so one test covers
            // them.
            if (resolved.inverse < 0) {
                qCWarning(lcStore) << "relationship without inverse:" << entity->name() << relationship.name;
                m_valid = false;
                continue;
            }
            const RelationshipDescription &inverse = resolved.destination->relationships().at(resolved.inverse);
            // Both sides must name each other. If X.a named Y.b but Y.b named X.c, the two sides
            // would work out different join tables.
            if (inverse.destinationEntity != entity->name() || inverse.inverseName != relationship.name) {
                qCWarning(lcStore) << "inverse does not point back:" << entity->name() << relationship.name;
                m_valid = false;
                continue;
            }
            const QString self = entity->name() + u'_' + relationship.name;
            const QString other = resolved.destination->name() + u'_' + inverse.name;
            if (self == other) { // a relationship that is its own inverse has no owning side
                qCWarning(lcStore) << "relationship is its own inverse:" << entity->name() << relationship.name;
                m_valid = false;
                continue;
            }
            // Both sides compare the same two strings, swapped, so exactly one becomes the owner
            // and both get the same table. "Playlist_tracks" sorts before "Track_playlists":
            // Playlist owns, and both use Z_Playlist_tracks.
            resolved.owning = self < other;
            resolved.joinTable = QStringLiteral("Z_") + (resolved.owning ? self : other);
        }
        signature.append(entity->name() + u'(' + parts.join(u',') + u')');
    }
    m_signature = signature.join(u';');
}

// Null for an unknown name; otherwise the object belongs to the model and lives as long as it
// does.
const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    return m_byName.value(name);
}
