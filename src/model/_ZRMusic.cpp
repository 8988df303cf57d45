/*
 * Gives the ZRMusic entity typed accessors over the values that ManagedObject keeps under string
 * keys. A getter fetches a QVariant by attribute name and converts it, and a setter passes the
 * value back under the same name, so the class has no fields of its own. The duration comes in
 * optional, plain and primitive forms, and the playlists can be reached as a list, as a set or one
 * at a time. ZRMusic::musicWithCMusic shows the usual order: insert a record, then fill it through
 * the setters.
 */
#include "_ZRMusic.h"

#include "ZRMusic.h"
#include "ZRPlaylist.h"

std::shared_ptr<ZRMusic> _ZRMusic::insertInManagedObjectContext(ManagedObjectContext *context)
{
    // Without a context there is nowhere to insert, so the result is null and callers have to
    // check it.
    return context ? context->insertNewObject<ZRMusic>() : nullptr;
}

QString _ZRMusic::entityName()
{
    return QStringLiteral("ZRMusic");
}

const EntityDescription *_ZRMusic::entityInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->entity(entityName()) : nullptr;
}

ZRMusicID _ZRMusic::objectID() const
{
    // The base class is named explicitly because a bare objectID() would call this same function
    // without end.
    return ZRMusicID(ManagedObject::objectID());
}

QSet<QString> _ZRMusic::keyPathsForValuesAffectingValueForKey(const QString &key)
{
    QSet<QString> keyPaths = ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    // durationValue is computed from duration, so a change to duration also changes it. The base
    // class's key paths stay in the set.
    if (key == u"durationValue")
        keyPaths.insert(ZRMusicAttributes::duration);
    return keyPaths;
}

QString _ZRMusic::albumID() const { return valueForKey(ZRMusicAttributes::albumID).toString(); }
void _ZRMusic::setAlbumID(const QString &albumID) { setValueForKey(ZRMusicAttributes::albumID, albumID); }
QString _ZRMusic::artist() const { return valueForKey(ZRMusicAttributes::artist).toString(); }
void _ZRMusic::setArtist(const QString &artist) { setValueForKey(ZRMusicAttributes::artist, artist); }
QString _ZRMusic::coverURLString() const { return valueForKey(ZRMusicAttributes::coverURLString).toString(); }
void _ZRMusic::setCoverURLString(const QString &coverURLString) { setValueForKey(ZRMusicAttributes::coverURLString, coverURLString); }

std::optional<qint16> _ZRMusic::duration() const
{
    const QVariant value = valueForKey(ZRMusicAttributes::duration);
    // An invalid variant means that no duration is stored, which is kept apart from a stored 0.
    return value.isValid() ? std::optional<qint16>(qint16(value.toLongLong())) : std::nullopt;
}

void _ZRMusic::setDuration(std::optional<qint16> duration)
{
    // Widened to qlonglong to match the toLongLong() in the getter. No duration is written as an
    // invalid QVariant, which the getter reads as absent.
    setValueForKey(ZRMusicAttributes::duration, duration ? QVariant(qlonglong(*duration)) : QVariant());
}

// Absent and 0 look the same here; call duration() to tell them apart.
qint16 _ZRMusic::durationValue() const { return duration().value_or(0); }
void _ZRMusic::setDurationValue(qint16 value) { setDuration(value); }

qint16 _ZRMusic::primitiveDurationValue() const
{
    // An invalid QVariant converts to 0, so this form cannot report an absent duration either.
    return qint16(primitiveValueForKey(ZRMusicAttributes::duration).toLongLong());
}

void _ZRMusic::setPrimitiveDurationValue(qint16 value)
{
    setPrimitiveValueForKey(ZRMusicAttributes::duration, qlonglong(value));
}

QString _ZRMusic::mID() const { return valueForKey(ZRMusicAttributes::mID).toString(); }
void _ZRMusic::setMID(const QString &mID) { setValueForKey(ZRMusicAttributes::mID, mID); }
QString _ZRMusic::ownerID() const { return valueForKey(ZRMusicAttributes::ownerID).toString(); }
void _ZRMusic::setOwnerID(const QString &ownerID) { setValueForKey(ZRMusicAttributes::ownerID, ownerID); }
QString _ZRMusic::title() const { return valueForKey(ZRMusicAttributes::title).toString(); }
void _ZRMusic::setTitle(const QString &title) { setValueForKey(ZRMusicAttributes::title, title); }
QDateTime _ZRMusic::updatedAt() const { return valueForKey(ZRMusicAttributes::updatedAt).toDateTime(); }
void _ZRMusic::setUpdatedAt(const QDateTime &updatedAt) { setValueForKey(ZRMusicAttributes::updatedAt, updatedAt); }
QString _ZRMusic::urlString() const { return valueForKey(ZRMusicAttributes::urlString).toString(); }
void _ZRMusic::setUrlString(const QString &urlString) { setValueForKey(ZRMusicAttributes::urlString, urlString); }

QList<std::shared_ptr<ZRPlaylist>> _ZRMusic::playlistsForMusic() const
{
    return relatedObjectsAs<ZRPlaylist>(ZRMusicRelationships::playlistsForMusic);
}

void _ZRMusic::setPlaylistsForMusic(const QList<std::shared_ptr<ZRPlaylist>> &playlists)
{
    // The base class takes raw pointers; the caller's list of shared pointers keeps the playlists
    // alive during the call.
    QList<ManagedObject *> objects;
    for (const auto &playlist : playlists)
        objects.append(playlist.get());
    setRelatedObjects(ZRMusicRelationships::playlistsForMusic, objects);
}

RelationshipSet<ZRPlaylist> _ZRMusic::playlistsForMusicSet()
{
    return RelationshipSet<ZRPlaylist>(this, ZRMusicRelationships::playlistsForMusic);
}

void _ZRMusic::addPlaylistsForMusicObject(ZRPlaylist *playlist)
{
    addRelatedObject(ZRMusicRelationships::playlistsForMusic, playlist);
}

void _ZRMusic::removePlaylistsForMusicObject(ZRPlaylist *playlist)
{
    removeRelatedObject(ZRMusicRelationships::playlistsForMusic, playlist);
}
