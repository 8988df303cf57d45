/*
 * Copies tracks between in-memory CMusic records and stored ZRMusic objects, in both directions,
 * with the mID as the link.
 */
#include "ZRMusic.h"

#include "Clock.h"

std::shared_ptr<ZRMusic> ZRMusic::musicWithCMusic(const CMusic &music, ManagedObjectContext *context)
{
    if (music.mID().isEmpty() || !context)
        return nullptr;
    // Looking up before inserting keeps one record per mID: a track that is already stored is
    // updated in place and its playlists are left alone.
    std::shared_ptr<ZRMusic> stored = context->findFirst<ZRMusic>(ZRMusicAttributes::mID, music.mID());
    if (!stored)
        stored = insertInManagedObjectContext(context);
    if (!stored)
        return nullptr;
    stored->setMID(music.mID());
    stored->setTitle(music.title());
    stored->setArtist(music.artist());
    stored->setOwnerID(music.ownerID());
    stored->setAlbumID(music.albumID());
    stored->setUrlString(music.urlString());
    stored->setDurationValue(qint16(music.duration())); // low 16 bits, so long tracks wrap
    stored->setCoverURLString(music.coverURLString());
    stored->setUpdatedAt(Clock::now());
    return stored;
}

CMusicPtr ZRMusic::cMusic() const
{
    auto music = std::make_shared<CMusic>();
    music->setMID(mID());
    music->setTitle(title());
    music->setArtist(artist());
    music->setOwnerID(ownerID());
    music->setAlbumID(albumID());
    music->setUrlString(urlString());
    // A duration absent from the store comes back as 0, since CMusic has no way to say "unknown".
    music->setDuration(durationValue());
    music->setCoverURLString(coverURLString());
    return music;
}
