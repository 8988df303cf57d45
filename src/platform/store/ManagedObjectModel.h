#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ManagedObject;

// How a stored attribute is typed in memory and in the store:
//   String: QString (TEXT)          Integer16/32/64: qlonglong of that width (INTEGER)
//   Boolean: bool (INTEGER 0/1)     Date: QDateTime in UTC, milliseconds (INTEGER, ms since the epoch)
//   Binary: QByteArray (BLOB)       Transformable: any QVariant that QDataStream can write (BLOB)
// An absent value is an invalid QVariant (NULL in the store).
enum class AttributeType { String, Integer16, Integer32, Integer64, Boolean, Date, Binary, Transformable };

// A value converted to the attribute's in-memory form: integers wrap to their width, a null
// string or byte array becomes absent.
class QVariant;
QVariant normalizedAttributeValue(AttributeType type, const QVariant &value);

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    bool indexed = false; // string attributes only: finds by this attribute use a hash, not a scan
};

// A to-many relationship whose inverse is to-many as well; the pair is stored as one join table.
struct RelationshipDescription {
    QString name;
    QString destinationEntity;
    QString inverseName;
};

class EntityDescription
{
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    EntityDescription(QString name, Factory factory, QList<AttributeDescription> attributes,
                      QList<RelationshipDescription> relationships = {});

    const QString &name() const { return m_name; }
    const QList<AttributeDescription> &attributes() const { return m_attributes; }
    const QList<RelationshipDescription> &relationships() const { return m_relationships; }
    int attributeIndex(const QString &name) const { return m_attributeIndex.value(name, -1); }
    int relationshipIndex(const QString &name) const { return m_relationshipIndex.value(name, -1); }

    // Resolved by the model.
    const EntityDescription *destinationEntity(int relationship) const { return m_resolved.at(relationship).destination; }
    int inverseRelationship(int relationship) const { return m_resolved.at(relationship).inverse; }
    // The join table is written from one side of each pair only: the "owning" side.
    bool ownsJoinTable(int relationship) const { return m_resolved.at(relationship).owning; }
    const QString &joinTableName(int relationship) const { return m_resolved.at(relationship).joinTable; }

    std::shared_ptr<ManagedObject> makeObject() const { return m_factory(); }

private:
    friend class ManagedObjectModel;
    struct Resolved {
        const EntityDescription *destination = nullptr;
        int inverse = -1;
        bool owning = false;
        QString joinTable;
    };

    QString m_name;
    Factory m_factory;
    QList<AttributeDescription> m_attributes;
    QList<RelationshipDescription> m_relationships;
    QHash<QString, int> m_attributeIndex;
    QHash<QString, int> m_relationshipIndex;
    std::vector<Resolved> m_resolved;
};

// The entities of one store. The store remembers the schema it was made with; a store whose
// schema differs is not opened (there is no automatic migration).
class ManagedObjectModel
{
public:
    explicit ManagedObjectModel(QList<EntityDescription> entities);
    ManagedObjectModel(const ManagedObjectModel &) = delete;
    ManagedObjectModel &operator=(const ManagedObjectModel &) = delete;

    // False when a relationship names an unknown entity or an inverse that does not point back.
    bool isValid() const { return m_valid; }
    const EntityDescription *entity(const QString &name) const;
    const std::vector<std::unique_ptr<EntityDescription>> &entities() const { return m_entities; }
    const QString &schemaSignature() const { return m_signature; }

private:
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, const EntityDescription *> m_byName;
    QString m_signature;
    bool m_valid = true;
};
