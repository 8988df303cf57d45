#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

// The stand-in's fixed world, read from catalogue.json. Texts are kept as VK sends them, HTML
// entities included.
struct User {
    qint64 uid = 0;
    QString firstName;
    QString lastName;
    int online = 0;
    bool hasPhoto = true;     // false: VK's camera placeholder instead of a photo
    bool audioClosed = false; // audio.get answers error 201
};

struct Track {
    qint64 aid = 0;
    qint64 ownerID = 0;
    QString artist;
    QString title;
    qint64 duration = 0;
    std::optional<qint64> album;
    QString stream;       // the stream's name in its address; copies share their original's
    qint64 added = 0;     // seconds since 1970, for sorting by date
    qint64 popularity = 0;
};

struct LastFMArtist {
    enum class Images { Full, Empty, Small }; // every size; every size without an address; no extralarge
    QString name;
    QString bio;          // the summary as HTML, before the "Read more about" link
    QStringList similar;
    Images images = Images::Full;
    qint64 listeners = 0;
    QStringList tags;
};

struct LastFMUser {
    QString username;
    QString password;
};

struct Catalogue {
    User me;
    QList<User> friends;
    QString remoteConfig;
    QList<LastFMUser> lastFMUsers;
    QList<LastFMArtist> artists;
    QList<Track> tracks;

    // Reads and checks the file; on a fault says where it is.
    static std::optional<Catalogue> fromJSON(const QByteArray &json, QString *error);

    const User *user(qint64 uid) const;
    bool isFriend(qint64 uid) const;
    // By name without regard to letter case, as Last.fm's autocorrection finds one.
    const LastFMArtist *artist(const QString &name) const;
    const Track *track(qint64 ownerID, qint64 aid) const;
    bool hasStream(const QString &stream) const;

private:
    void index();
    QHash<qint64, qsizetype> m_users; // -1: me
    QHash<QString, qsizetype> m_artists;
    QHash<QString, qsizetype> m_tracks; // "owner_aid"
    QHash<QString, int> m_streams;
};

// VK's texts carry HTML entities; Last.fm's and the search's comparisons use plain text.
QString decodeEntities(const QString &text);
// Lower case with "ё" read as "е", for matching what a user types.
QString foldForSearch(const QString &text);

} // namespace standin
