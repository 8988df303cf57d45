#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

#include <memory>

// The in-memory record of one audio track, passed around by shared reference. A track is its
// mID: two records are the same track when their mIDs are equal (isSameMusic), whatever their
// other fields say.
class CMusic
{
public:
    CMusic() = default;

    QString mID() const { return m_mID; }
    void setMID(const QString &mID) { m_mID = mID; }
    QString albumID() const { return m_albumID; }
    void setAlbumID(const QString &albumID) { m_albumID = albumID; }
    QString ownerID() const { return m_ownerID; }
    void setOwnerID(const QString &ownerID) { m_ownerID = ownerID; }
    QString artist() const { return m_artist; }
    void setArtist(const QString &artist) { m_artist = artist; }
    QString coverURLString() const { return m_coverURLString; }
    void setCoverURLString(const QString &coverURLString) { m_coverURLString = coverURLString; }
    qint32 duration() const { return m_duration; }
    void setDuration(qint32 duration) { m_duration = duration; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString urlString() const { return m_urlString; }
    void setUrlString(const QString &urlString) { m_urlString = urlString; }
    QImage coverImage() const { return m_coverImage; } // held in memory only
    void setCoverImage(const QImage &coverImage) { m_coverImage = coverImage; }

    // "m:ss": whole minutes, unbounded (3600 s are "60:00"), then two-digit seconds.
    static QString durationStringFromSeconds(qint32 seconds);
    static qint32 minutesFromSeconds(qint32 seconds);
    static qint32 secondsFromSeconds(qint32 seconds);

    // The track's file name: the mID with every character other than an ASCII letter, digit,
    // "-" or "_" turned into "_", then ".mp3". An id from outside can thus never name a path
    // elsewhere.
    static QString fileNameForMID(const QString &mID);
    QString fileName() const { return fileNameForMID(m_mID); }
    // The documents directory joined with fileName(), whether or not the file exists.
    QString filePath() const;

private:
    QString m_mID;
    QString m_albumID;
    QString m_ownerID;
    QString m_artist;
    QString m_coverURLString;
    qint32 m_duration = 0;
    QString m_title;
    QString m_urlString;
    QImage m_coverImage;
};

using CMusicPtr = std::shared_ptr<CMusic>;
Q_DECLARE_METATYPE(CMusicPtr)

// The one test of "the same track": exact, case-sensitive equality of the mIDs. A record without
// mID has no identity and is the same track as no other.
bool isSameMusic(const CMusic &a, const CMusic &b);
// Null records are the same track as nothing, not even another null.
bool isSameMusic(const CMusicPtr &a, const CMusicPtr &b);
