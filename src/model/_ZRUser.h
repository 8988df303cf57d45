/*
 * Gives the ZRUser entity typed access to its attributes through ManagedObject, under the key
 * strings of ZRUserAttributes. Texts are plain strings, while the two flags come as an optional,
 * as a plain bool and as a primitive bool, all three forms working on the same key.
 */
#pragma once

#include "ManagedObject.h"
#include "ManagedObjectContext.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ZRUser;

namespace ZRUserAttributes {
inline const QString avatarURLString = QStringLiteral("avatarURLString");
inline const QString firstName = QStringLiteral("firstName");
inline const QString isMe = QStringLiteral("isMe");
inline const QString isOnline = QStringLiteral("isOnline");
inline const QString secondName = QStringLiteral("secondName");
inline const QString uid = QStringLiteral("uid");
} // namespace ZRUserAttributes

// Only a type around ManagedObjectID: it lets the compiler tell user identifiers from others, but
// the explicit constructor does not check the entity.
class ZRUserID : public ManagedObjectID
{
public:
    ZRUserID() = default;
    explicit ZRUserID(const ManagedObjectID &id) : ManagedObjectID(id) {}
};

// Accessors of the ZRUser entity.
class _ZRUser : public ManagedObject
{
public:
    static std::shared_ptr<ZRUser> insertInManagedObjectContext(ManagedObjectContext *context);
    static QString entityName();
    static const EntityDescription *entityInManagedObjectContext(ManagedObjectContext *context);
    ZRUserID objectID() const;
    static QSet<QString> keyPathsForValuesAffectingValueForKey(const QString &key);

    QString avatarURLString() const;
    void setAvatarURLString(const QString &avatarURLString);
    QString firstName() const;
    void setFirstName(const QString &firstName);
    // Three states: true, false and, as an empty optional, not set. isMeValue() merges the last
    // two.
    std::optional<bool> isMe() const;
    void setIsMe(std::optional<bool> isMe);
    bool isMeValue() const; // false when absent
    void setIsMeValue(bool value);
    bool primitiveIsMeValue() const;
    void setPrimitiveIsMeValue(bool value);
    std::optional<bool> isOnline() const;
    void setIsOnline(std::optional<bool> isOnline);
    bool isOnlineValue() const; // false when absent
    void setIsOnlineValue(bool value);
    bool primitiveIsOnlineValue() const;
    void setPrimitiveIsOnlineValue(bool value);
    QString secondName() const;
    void setSecondName(const QString &secondName);
    QString uid() const;
    void setUid(const QString &uid);
};
