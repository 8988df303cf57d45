/*
 * Gives the ZRPlaylist entity typed access to its attributes and its one relationship, on top of
 * ManagedObject. The two namespaces hold the key strings, the ID class gives the entity its own
 * identifier type, and the accessor class declares the getters and setters. The number that may be
 * missing comes in three forms: an optional, a plain value and a primitive value.
 */
#pragma once

#include "ManagedObject.h"
#include "ManagedObjectContext.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class ZRMusic;
class ZRPlaylist;

namespace ZRPlaylistAttributes {
inline const QString created_at = QStringLiteral("created_at");
inline const QString image = QStringLiteral("image");
inline const QString playlistType = QStringLiteral("playlistType");
inline const QString title = QStringLiteral("title");
inline const QString updated_at = QStringLiteral("updated_at");
} // namespace ZRPlaylistAttributes

namespace ZRPlaylistRelationships {
inline const QString musicsForPlaylist = QStringLiteral("musicsForPlaylist");
} // namespace ZRPlaylistRelationships

// Adds no state to ManagedObjectID. The converting constructor is explicit and does not check
// which entity the identifier belongs to, so the caller must pass one of a playlist.
class ZRPlaylistID : public ManagedObjectID
{
public:
    ZRPlaylistID() = default;
    explicit ZRPlaylistID(const ManagedObjectID &id) : ManagedObjectID(id) {}
};

// Accessors of the ZRPlaylist entity; the logic lives in ZRPlaylist.
class _ZRPlaylist : public ManagedObject
{
public:
    static std::shared_ptr<ZRPlaylist> insertInManagedObjectContext(ManagedObjectContext *context);
    static QString entityName();
    static const EntityDescription *entityInManagedObjectContext(ManagedObjectContext *context);
    ZRPlaylistID objectID() const;
    static QSet<QString> keyPathsForValuesAffectingValueForKey(const QString &key);

    QDateTime created_at() const;
    void setCreated_at(const QDateTime &created_at);
    QVariant image() const; // any value QDataStream can write
    void setImage(const QVariant &image);
    std::optional<qint16> playlistType() const;
    void setPlaylistType(std::optional<qint16> playlistType);
    // Zero stands both for a missing type and for a stored 0; playlistType() tells the two apart.
    qint16 playlistTypeValue() const; // 0 when absent
    void setPlaylistTypeValue(qint16 value);
    qint16 primitivePlaylistTypeValue() const;
    void setPrimitivePlaylistTypeValue(qint16 value);
    QString title() const;
    void setTitle(const QString &title);
    QDateTime updated_at() const;
    void setUpdated_at(const QDateTime &updated_at);

    QList<std::shared_ptr<ZRMusic>> musicsForPlaylist() const; // unordered
    void setMusicsForPlaylist(const QList<std::shared_ptr<ZRMusic>> &musics);
    RelationshipSet<ZRMusic> musicsForPlaylistSet();
    void addMusicsForPlaylistObject(ZRMusic *music);
    void removeMusicsForPlaylistObject(ZRMusic *music);
};
