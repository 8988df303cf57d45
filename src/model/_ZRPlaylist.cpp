/*
 * Gives the ZRPlaylist entity typed accessors over ManagedObject's string-keyed values, in the
 * same pattern as _ZRMusic. Values are converted from and to QVariant on each call, so nothing is
 * cached here. The playlist type has optional, plain and primitive forms. Tracks are attached
 * through the musicsForPlaylist relationship, which ZRPlaylist::addMusic uses before it saves and
 * posts its notification.
 */
#include "_ZRPlaylist.h"

#include "ZRMusic.h"
#include "ZRPlaylist.h"

std::shared_ptr<ZRPlaylist> _ZRPlaylist::insertInManagedObjectContext(ManagedObjectContext *context)
{
    // Null in, null out: a playlist can be created only inside a context.
    return context ? context->insertNewObject<ZRPlaylist>() : nullptr;
}

QString _ZRPlaylist::entityName()
{
    return QStringLiteral("ZRPlaylist");
}

const EntityDescription *_ZRPlaylist::entityInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->entity(entityName()) : nullptr;
}

ZRPlaylistID _ZRPlaylist::objectID() const
{
    // Qualified with the base class, since an unqualified call would recurse into this function.
    return ZRPlaylistID(ManagedObject::objectID());
}

QSet<QString> _ZRPlaylist::keyPathsForValuesAffectingValueForKey(const QString &key)
{
    QSet<QString> keyPaths = ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    // playlistTypeValue has no storage of its own and follows playlistType, so it is reported as
    // depending on that key.
    if (key == u"playlistTypeValue")
        keyPaths.insert(ZRPlaylistAttributes::playlistType);
    return keyPaths;
}

QDateTime _ZRPlaylist::created_at() const { return valueForKey(ZRPlaylistAttributes::created_at).toDateTime(); }
void _ZRPlaylist::setCreated_at(const QDateTime &created_at) { setValueForKey(ZRPlaylistAttributes::created_at, created_at); }
// Handed over as the raw QVariant, so interpreting the content is up to the caller.
QVariant _ZRPlaylist::image() const { return valueForKey(ZRPlaylistAttributes::image); }
void _ZRPlaylist::setImage(const QVariant &image) { setValueForKey(ZRPlaylistAttributes::image, image); }

std::optional<qint16> _ZRPlaylist::playlistType() const
{
    const QVariant value = valueForKey(ZRPlaylistAttributes::playlistType);
    // A missing type stays distinct from a stored 0, and a stored number is narrowed to 16 bits.
    return value.isValid() ? std::optional<qint16>(qint16(value.toLongLong())) : std::nullopt;
}

void _ZRPlaylist::setPlaylistType(std::optional<qint16> playlistType)
{
    setValueForKey(ZRPlaylistAttributes::playlistType, playlistType ? QVariant(qlonglong(*playlistType)) : QVariant());
}

// Yields 0 when no type is stored, which differs from ZRPlaylistTypeDownloads (1), so an untyped
// playlist is not taken for the downloads one.
qint16 _ZRPlaylist::playlistTypeValue() const { return playlistType().value_or(0); }
void _ZRPlaylist::setPlaylistTypeValue(qint16 value) { setPlaylistType(value); }

qint16 _ZRPlaylist::primitivePlaylistTypeValue() const
{
    // Skips the optional step: an invalid QVariant already converts to 0.
    return qint16(primitiveValueForKey(ZRPlaylistAttributes::playlistType).toLongLong());
}

void _ZRPlaylist::setPrimitivePlaylistTypeValue(qint16 value)
{
    setPrimitiveValueForKey(ZRPlaylistAttributes::playlistType, qlonglong(value));
}

QString _ZRPlaylist::title() const { return valueForKey(ZRPlaylistAttributes::title).toString(); }
void _ZRPlaylist::setTitle(const QString &title) { setValueForKey(ZRPlaylistAttributes::title, title); }
QDateTime _ZRPlaylist::updated_at() const { return valueForKey(ZRPlaylistAttributes::updated_at).toDateTime(); }
void _ZRPlaylist::setUpdated_at(const QDateTime &updated_at) { setValueForKey(ZRPlaylistAttributes::updated_at, updated_at); }

QList<std::shared_ptr<ZRMusic>> _ZRPlaylist::musicsForPlaylist() const
{
    return relatedObjectsAs<ZRMusic>(ZRPlaylistRelationships::musicsForPlaylist);
}

void _ZRPlaylist::setMusicsForPlaylist(const QList<std::shared_ptr<ZRMusic>> &musics)
{
    // Raw pointers for the base class; ownership stays with the shared pointers in the caller's
    // list.
    QList<ManagedObject *> objects;
    for (const auto &music : musics)
        objects.append(music.get());
    setRelatedObjects(ZRPlaylistRelationships::musicsForPlaylist, objects);
}

RelationshipSet<ZRMusic> _ZRPlaylist::musicsForPlaylistSet()
{
    return RelationshipSet<ZRMusic>(this, ZRPlaylistRelationships::musicsForPlaylist);
}

void _ZRPlaylist::addMusicsForPlaylistObject(ZRMusic *music)
{
    // ZRPlaylist::memberWithMID tests membership from the track's side, through playlistsForMusic,
    // so an addition here has to show up there as well.
    addRelatedObject(ZRPlaylistRelationships::musicsForPlaylist, music);
}

void _ZRPlaylist::removeMusicsForPlaylistObject(ZRMusic *music)
{
    // Detaches the track without deleting its record. ZRPlaylist::deleteMusic works from the
    // track's side instead, and decides there whether the record goes too.
    removeRelatedObject(ZRPlaylistRelationships::musicsForPlaylist, music);
}
