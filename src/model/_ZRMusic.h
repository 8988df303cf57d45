/*
 * Declares the typed face of the ZRMusic entity: its attribute and relationship names, an id type
 * and the accessor class that ZRMusic derives from. Accessors and queries share the name
 * constants, as in the lookup by ZRMusicAttributes::mID, so a misspelt constant fails to compile
 * where a misspelt literal would not. Both directions of each accessor go through the same key.
 */
#pragma once

#include "ManagedObject.h"
#include "ManagedObjectContext.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// Declared, not included: ZRMusic.h itself includes this header and needs _ZRMusic complete to
// derive from it.
class ZRMusic;
class ZRPlaylist;

namespace ZRMusicAttributes {
inline const QString albumID = QStringLiteral("albumID");
inline const QString artist = QStringLiteral("artist");
inline const QString coverURLString = QStringLiteral("coverURLString");
inline const QString duration = QStringLiteral("duration");
inline const QString mID = QStringLiteral("mID");
inline const QString ownerID = QStringLiteral("ownerID");
inline const QString title = QStringLiteral("title");
inline const QString updatedAt = QStringLiteral("updatedAt");
inline const QString urlString = QStringLiteral("urlString");
} // namespace ZRMusicAttributes

namespace ZRMusicRelationships {
inline const QString playlistsForMusic = QStringLiteral("playlistsForMusic");
} // namespace ZRMusicRelationships

// Adds no data to ManagedObjectID; it only gives track ids a type of their own.
class ZRMusicID : public ManagedObjectID
{
public:
    ZRMusicID() = default;
    // Explicit, so that a general id does not become a track id unnoticed.
    explicit ZRMusicID(const ManagedObjectID &id) : ManagedObjectID(id) {}
};

// Accessors of the ZRMusic entity; the logic lives in ZRMusic.
class _ZRMusic : public ManagedObject
{
public:
    // Null when the context is null.
    static std::shared_ptr<ZRMusic> insertInManagedObjectContext(ManagedObjectContext *context);
    static QString entityName();
    static const EntityDescription *entityInManagedObjectContext(ManagedObjectContext *context);
    ZRMusicID objectID() const;
    static QSet<QString> keyPathsForValuesAffectingValueForKey(const QString &key);

    QString albumID() const;
    void setAlbumID(const QString &albumID);
    QString artist() const;
    void setArtist(const QString &artist);
    QString coverURLString() const;
    void setCoverURLString(const QString &coverURLString);
    // Empty when no duration is stored, as opposed to a stored 0.
    std::optional<qint16> duration() const;
    void setDuration(std::optional<qint16> duration);
    qint16 durationValue() const; // 0 when absent
    void setDurationValue(qint16 value);
    // Reads through primitiveValueForKey where durationValue() goes through valueForKey; also 0
    // when absent.
    qint16 primitiveDurationValue() const;
    void setPrimitiveDurationValue(qint16 value);
    QString mID() const;
    void setMID(const QString &mID);
    QString ownerID() const;
    void setOwnerID(const QString &ownerID);
    QString title() const;
    void setTitle(const QString &title);
    QDateTime updatedAt() const;
    void setUpdatedAt(const QDateTime &updatedAt);
    QString urlString() const;
    void setUrlString(const QString &urlString);

    QList<std::shared_ptr<ZRPlaylist>> playlistsForMusic() const; // unordered
    void setPlaylistsForMusic(const QList<std::shared_ptr<ZRPlaylist>> &playlists);
    RelationshipSet<ZRPlaylist> playlistsForMusicSet();
    void addPlaylistsForMusicObject(ZRPlaylist *playlist);
    // ZRPlaylist::deleteMusic calls this when another playlist still holds the track; otherwise it
    // deletes the whole record.
    void removePlaylistsForMusicObject(ZRPlaylist *playlist);
};
