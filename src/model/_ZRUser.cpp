/*
 * Maps the typed accessors of a user onto the key-value calls of ManagedObject. Getters fetch a
 * QVariant by key and convert it; setters pass their value back under the same key. The optional
 * flags go through two helpers, the plain bool forms are built on the optional ones, and the
 * primitive forms use the separate primitive calls of the base class.
 */
#include "_ZRUser.h"

#include "ZRUser.h"

namespace {

// Validity decides, not the value: QVariant(false) gives an optional holding false, and only an
// invalid QVariant gives nullopt.
std::optional<bool> optionalBool(const QVariant &value)
{
    return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// The reverse of optionalBool(): nullopt becomes an invalid QVariant, which reads back as nullopt.
QVariant fromOptional(std::optional<bool> value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

std::shared_ptr<ZRUser> _ZRUser::insertInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->insertNewObject<ZRUser>() : nullptr;
}

QString _ZRUser::entityName()
{
    return QStringLiteral("ZRUser");
}

const EntityDescription *_ZRUser::entityInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->entity(entityName()) : nullptr;
}

ZRUserID _ZRUser::objectID() const
{
    return ZRUserID(ManagedObject::objectID());
}

// Starts from the base class's set and adds the stored key behind a derived one: for isMeValue the
// result also holds isMe. A new derived accessor needs its own branch here, or its source key is
// not reported.
QSet<QString> _ZRUser::keyPathsForValuesAffectingValueForKey(const QString &key)
{
    QSet<QString> keyPaths = ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    if (key == u"isMeValue")
        keyPaths.insert(ZRUserAttributes::isMe);
    else if (key == u"isOnlineValue")
        keyPaths.insert(ZRUserAttributes::isOnline);
    return keyPaths;
}

// An invalid QVariant converts to a null QString, so a missing text reads as an empty one.
QString _ZRUser::avatarURLString() const { return valueForKey(ZRUserAttributes::avatarURLString).toString(); }
void _ZRUser::setAvatarURLString(const QString &avatarURLString) { setValueForKey(ZRUserAttributes::avatarURLString, avatarURLString); }
QString _ZRUser::firstName() const { return valueForKey(ZRUserAttributes::firstName).toString(); }
void _ZRUser::setFirstName(const QString &firstName) { setValueForKey(ZRUserAttributes::firstName, firstName); }

std::optional<bool> _ZRUser::isMe() const { return optionalBool(valueForKey(ZRUserAttributes::isMe)); }
void _ZRUser::setIsMe(std::optional<bool> isMe) { setValueForKey(ZRUserAttributes::isMe, fromOptional(isMe)); }
bool _ZRUser::isMeValue() const { return isMe().value_or(false); }
// Passes on a present value, so false is handed over as false and not as missing.
void _ZRUser::setIsMeValue(bool value) { setIsMe(value); }
bool _ZRUser::primitiveIsMeValue() const { return primitiveValueForKey(ZRUserAttributes::isMe).toBool(); }
void _ZRUser::setPrimitiveIsMeValue(bool value) { setPrimitiveValueForKey(ZRUserAttributes::isMe, value); }

std::optional<bool> _ZRUser::isOnline() const { return optionalBool(valueForKey(ZRUserAttributes::isOnline)); }
void _ZRUser::setIsOnline(std::optional<bool> isOnline) { setValueForKey(ZRUserAttributes::isOnline, fromOptional(isOnline)); }
bool _ZRUser::isOnlineValue() const { return isOnline().value_or(false); }
void _ZRUser::setIsOnlineValue(bool value) { setIsOnline(value); }
bool _ZRUser::primitiveIsOnlineValue() const { return primitiveValueForKey(ZRUserAttributes::isOnline).toBool(); }
void _ZRUser::setPrimitiveIsOnlineValue(bool value) { setPrimitiveValueForKey(ZRUserAttributes::isOnline, value); }

QString _ZRUser::secondName() const { return valueForKey(ZRUserAttributes::secondName).toString(); }
void _ZRUser::setSecondName(const QString &secondName) { setValueForKey(ZRUserAttributes::secondName, secondName); }
QString _ZRUser::uid() const { return valueForKey(ZRUserAttributes::uid).toString(); }
void _ZRUser::setUid(const QString &uid) { setValueForKey(ZRUserAttributes::uid, uid); }
