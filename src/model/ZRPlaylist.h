#pragma once

#include "CMusic.h"
#include "_ZRPlaylist.h"

// Values of ZRPlaylist.playlistType, kept as stored.
using ZRPlaylistType = qint16;
inline constexpr ZRPlaylistType ZRPlaylistTypeDownloads = 1; // the one playlist, "Загрузки"

class ZRPlaylist : public _ZRPlaylist
{
public:
    // Adds the track (or rewrites it and makes it the newest when it is there already), saves
    // and posts NTF_PLAYLISTS_UPDATED. A record without mID changes nothing.
    void addMusic(const CMusic &music);
    // Removes the member with the record's mID, deleting the stored track when no other playlist
    // holds it, saves and posts NTF_PLAYLISTS_UPDATED. A non-member changes nothing.
    void deleteMusic(const CMusic &music);
    bool containsMusic(const CMusic &music) const;

private:
    std::shared_ptr<ZRMusic> memberWithMID(const QString &mID) const;
};
