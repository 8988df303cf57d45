#pragma once

#include <QString>

// Names of the notifications posted on NotificationCenter::defaultCenter().

// The downloads playlist changed and the change is in the store. No payload.
inline const QString NTF_PLAYLISTS_UPDATED = QStringLiteral("NTF_PLAYLISTS_UPDATED");

// The downloader's queue changed (a track queued, started, finished, failed or removed). No payload.
inline const QString NTF_DOWNLOADER_UPDATED = QStringLiteral("NTF_DOWNLOADER_UPDATED");
// The running download progressed: "music" (CMusicPtr, the track being downloaded) and "progress"
// (float, 0 to 1; 0 while the server announced no length).
inline const QString NTF_DOWNLOADER_PROGRESS_UPDATED = QStringLiteral("NTF_DOWNLOADER_PROGRESS_UPDATED");

// The player's state, loop mode or random mode may have changed; read them from ZRPlayer. No payload.
inline const QString NTF_PLAYER_STATE_CHANGED = QStringLiteral("NTF_PLAYER_STATE_CHANGED");

// Last.fm lookups for a track. Every payload has "music" (a CMusicPtr); the found ones add
// "coverImageURLString" (QString), "infoDict" (QVariantMap) or "similarMusics" (QVariantList).
inline const QString NTF_MUSIC_COVER_DID_START_FINDING = QStringLiteral("NTF_MUSIC_COVER_DID_START_FINDING");
inline const QString NTF_MUSIC_COVER_DID_FIND = QStringLiteral("NTF_MUSIC_COVER_DID_FIND");
inline const QString NTF_MUSIC_COVER_DID_NOT_FIND = QStringLiteral("NTF_MUSIC_COVER_DID_NOT_FIND");
inline const QString NTF_MUSIC_INFO_DID_START_FINDING = QStringLiteral("NTF_MUSIC_INFO_DID_START_FINDING");
inline const QString NTF_MUSIC_INFO_DID_FIND = QStringLiteral("NTF_MUSIC_INFO_DID_FIND");
inline const QString NTF_MUSIC_INFO_DID_NOT_FIND = QStringLiteral("NTF_MUSIC_INFO_DID_NOT_FIND");
inline const QString NTF_MUSIC_SIMILAR_DID_START_FINDING = QStringLiteral("NTF_MUSIC_SIMILAR_DID_START_FINDING");
inline const QString NTF_MUSIC_SIMILAR_DID_FIND = QStringLiteral("NTF_MUSIC_SIMILAR_DID_FIND");
inline const QString NTF_MUSIC_SIMILAR_DID_NOT_FIND = QStringLiteral("NTF_MUSIC_SIMILAR_DID_NOT_FIND");

// VK search. NTF_SEARCH_DID_FINISH carries "count" (QString: VK's total number of matches) and
// "musicsArray" (QList<CMusicPtr>: the tracks handed to the caller). The others have no payload.
inline const QString NTF_SEARCH_DID_START = QStringLiteral("NTF_SEARCH_DID_START");
inline const QString NTF_SEARCH_DID_FINISH = QStringLiteral("NTF_SEARCH_DID_FINISH");
inline const QString NTF_SEARCH_DID_FAIL = QStringLiteral("NTF_SEARCH_DID_FAIL");

// The friends list load; every START is followed by exactly one FINISH or FAIL. No payload.
inline const QString NTF_FRIENDS_LIST_UPDATE_DID_START = QStringLiteral("NTF_FRIENDS_LIST_UPDATE_DID_START");
inline const QString NTF_FRIENDS_LIST_UPDATE_DID_FINISH = QStringLiteral("NTF_FRIENDS_LIST_UPDATE_DID_FINISH");
inline const QString NTF_FRIENDS_LIST_UPDATE_DID_FAIL = QStringLiteral("NTF_FRIENDS_LIST_UPDATE_DID_FAIL");

// A track was added to the signed-in user's VK audio. No payload.
inline const QString NTF_MY_MUSICS_UPDATED = QStringLiteral("NTF_MY_MUSICS_UPDATED");

// The user signed out of VK from the settings screen, which posts it once it has closed. No payload.
inline const QString NTF_USER_LOGGED_OUT = QStringLiteral("NTF_USER_LOGGED_OUT");
