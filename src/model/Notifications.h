#pragma once

#include <QString>

// Names of the notifications posted on NotificationCenter::defaultCenter().

// The downloads playlist changed and the change is in the store. No payload.
inline const QString NTF_PLAYLISTS_UPDATED = QStringLiteral("NTF_PLAYLISTS_UPDATED");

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
