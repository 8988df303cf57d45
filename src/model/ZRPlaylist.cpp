#include "ZRPlaylist.h"

#include "Notifications.h"
#include "NotificationCenter.h"
#include "ZRMusic.h"

// Members are found through the context's index on mID, so that asking for one among thousands of
// favourites does not walk them all.
std::shared_ptr<ZRMusic> ZRPlaylist::memberWithMID(const QString &mID) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (mID.isEmpty() || !context)
        return nullptr;
    for (const auto &music : context->findAll<ZRMusic>(ZRMusicAttributes::mID, mID)) {
        if (music->containsRelatedObject(ZRMusicRelationships::playlistsForMusic, this))
            return music;
    }
    return nullptr;
}

void ZRPlaylist::addMusic(const CMusic &music)
{
    ManagedObjectContext *context = managedObjectContext();
    const std::shared_ptr<ZRMusic> stored = ZRMusic::musicWithCMusic(music, context);
    if (!stored)
        return;
    addMusicsForPlaylistObject(stored.get());
    context->save(); // a failure is logged; the change stays in the context
    NotificationCenter::defaultCenter().post(NTF_PLAYLISTS_UPDATED);
}

void ZRPlaylist::deleteMusic(const CMusic &music)
{
    const std::shared_ptr<ZRMusic> stored = memberWithMID(music.mID());
    if (!stored)
        return;
    ManagedObjectContext *context = managedObjectContext();
    if (stored->relatedObjectCount(ZRMusicRelationships::playlistsForMusic) < 2)
        context->deleteObject(stored.get());
    else
        stored->removePlaylistsForMusicObject(this);
    context->save();
    NotificationCenter::defaultCenter().post(NTF_PLAYLISTS_UPDATED);
}

bool ZRPlaylist::containsMusic(const CMusic &music) const
{
    return memberWithMID(music.mID()) != nullptr;
}
