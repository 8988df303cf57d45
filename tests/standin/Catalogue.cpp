/*
 * Turns a JSON description of users, tracks and artists into a Catalogue held in memory, and
 * answers lookups on it. Reading is strict: the first fault ends it with an empty result and a
 * message that says where the fault lies. Entries are read into plain lists first, then index()
 * maps their keys to list positions, and a map smaller than its list reveals duplicates. The
 * lookups go through those maps, so they rely on index() having run and on the lists staying
 * unchanged afterwards. Artist names are folded the same way when stored and when looked up, which
 * makes case and HTML entities irrelevant.
 */
#include "Catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace standin {

namespace {

// Reads fields of one object and remembers the first fault, named by its place in the file.
class Fields
{
public:
    // A value that is not an object becomes an empty one, so the read methods can still be called;
    // the fault recorded here outlasts any they add.
    Fields(const QJsonValue &value, QString where, QString *error)
        : m_object(value.toObject()), m_where(std::move(where)), m_error(error)
    {
        if (!value.isObject())
            fail(QStringLiteral("must be an object"));
    }

    bool ok() const { return m_ok; }

    // The fallback applies only when the key is absent. An explicit null is present but not a
    // number, so it is a fault. After a fault the result is 0, which callers must not use before
    // checking ok().
    qint64 integer(const char *key, qint64 low, qint64 high, std::optional<qint64> fallback = std::nullopt)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() && fallback)
            return *fallback;
        const double d = value.toDouble(std::nan(""));
        // Comparing with the floor turns down fractions: 2.5 differs from 2, while 3.0 passes as
        // 3. Both bounds are inclusive.
        if (!value.isDouble() || d != std::floor(d) || d < double(low) || d > double(high)) {
            fail(QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(QLatin1String(key)).arg(low).arg(high));
            return 0;
        }
        return qint64(d);
    }

    // Absent and invalid differ: a missing key gives nullopt without a fault, while a bad value
    // gives 0 and makes ok() false.
    std::optional<qint64> optionalInteger(const char *key)
    {
        if (!m_object.contains(QLatin1String(key)))
            return std::nullopt;
        return integer(key, 0, qint64(1) << 53);
    }

    QString text(const char *key, bool mayBeEmpty = false, std::optional<QString> fallback = std::nullopt)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() && fallback)
            return *fallback;
        if (!value.isString() || (!mayBeEmpty && value.toString().isEmpty())) {
            // With mayBeEmpty false and the key "title" this reads: "title" must be a non-empty
            // string.
            fail(QStringLiteral("\"%1\" must be a%2 string").arg(QLatin1String(key), mayBeEmpty ? QString() : QStringLiteral(" non-empty")));
            return {};
        }
        return value.toString();
    }

    bool boolean(const char *key, bool fallback)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        if (!value.isBool())
            fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
        return value.toBool();
    }

    // A missing key means an empty list. One bad item discards the items already gathered.
    QStringList texts(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        QStringList list;
        if (value.isUndefined())
            return list;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            if (!item.isString() || item.toString().isEmpty()) {
                fail(QStringLiteral("\"%1\" must be a list of non-empty strings").arg(QLatin1String(key)));
                return {};
            }
            list.append(item.toString());
        }
        // A value of another type converts to an empty array and skips the loop, so its type has
        // to be tested separately.
        if (!value.isArray())
            fail(QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
        return list;
    }

    QJsonValue value(const char *key) const { return m_object.value(QLatin1String(key)); }

    // Later faults are dropped because they may merely follow from the first, such as a check on
    // the empty text returned for a bad field.
    void fail(const QString &message)
    {
        if (!m_ok)
            return;
        m_ok = false;
        if (m_error)
            *m_error = m_where + QStringLiteral(": ") + message;
    }

private:
    QJsonObject m_object;
    QString m_where;
    // May be null when the caller wants no message; m_ok still records the fault.
    QString *m_error;
    bool m_ok = true;
};

// Up to 2^53 a double holds every whole number exactly, and JSON numbers are read here as doubles.
constexpr qint64 kMaxID = qint64(1) << 53;

// All fields are read before ok() is tested, so the reported fault is the first in reading order,
// not in the order of the JSON text.
std::optional<User> readUser(const QJsonValue &value, const QString &where, QString *error)
{
    Fields f(value, where, error);
    User user;
    user.uid = f.integer("uid", 1, kMaxID);
    user.firstName = f.text("first_name");
    user.lastName = f.text("last_name");
    user.online = int(f.integer("online", 0, 1, 0));
    user.hasPhoto = f.boolean("photo", true);
    const QString audio = f.text("audio", false, QStringLiteral("open"));
    if (audio != u"open" && audio != u"closed")
        f.fail(QStringLiteral("\"audio\" must be \"open\" or \"closed\""));
    user.audioClosed = audio == u"closed";
    if (!f.ok())
        return std::nullopt;
    return user;
}

std::optional<Track> readTrack(const QJsonValue &value, const QString &where, QString *error)
{
    Fields f(value, where, error);
    Track track;
    track.aid = f.integer("aid", 1, kMaxID);
    // Negative owners are accepted; the range includes 0, which is therefore excluded on its own
    // below.
    track.ownerID = f.integer("owner_id", -kMaxID, kMaxID);
    if (f.ok() && track.ownerID == 0)
        f.fail(QStringLiteral("\"owner_id\" must not be 0"));
    track.artist = f.text("artist");
    track.title = f.text("title");
    track.duration = f.integer("duration", 0, 24 * 3600);
    track.album = f.optionalInteger("album");
    // The default has the same form as trackKey(): owner -5 and aid 7 give "-5_7", which the
    // character check below accepts.
    track.stream = f.text("stream", false, QStringLiteral("%1_%2").arg(track.ownerID).arg(track.aid));
    track.added = f.integer("added", 0, kMaxID, 0);
    track.popularity = f.integer("popularity", 0, kMaxID, 0);
    const bool streamIsAddressSafe = std::all_of(track.stream.cbegin(), track.stream.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
               || c == u'-';
    });
    if (f.ok() && !streamIsAddressSafe)
        f.fail(QStringLiteral("\"stream\" may hold only letters, digits, \"_\" and \"-\""));
    if (!f.ok())
        return std::nullopt;
    return track;
}

std::optional<LastFMArtist> readArtist(const QJsonValue &value, const QString &where, QString *error)
{
    Fields f(value, where, error);
    LastFMArtist artist;
    artist.name = f.text("name");
    artist.bio = f.text("bio", true, QString());
    artist.similar = f.texts("similar");
    artist.listeners = f.integer("listeners", 0, kMaxID, 0);
    artist.tags = f.texts("tags");
    const QString images = f.text("images", false, QStringLiteral("full"));
    if (images == u"full")
        artist.images = LastFMArtist::Images::Full;
    else if (images == u"empty")
        artist.images = LastFMArtist::Images::Empty;
    else if (images == u"small")
        artist.images = LastFMArtist::Images::Small;
    else
        f.fail(QStringLiteral("\"images\" must be \"full\", \"empty\" or \"small\""));
    if (!f.ok())
        return std::nullopt;
    return artist;
}

// The separator keeps pairs apart: owner 1 with aid 23 gives "1_23" and owner 12 with aid 3 gives
// "12_3", where bare digits would give "123" for both.
QString trackKey(qint64 ownerID, qint64 aid)
{
    return QStringLiteral("%1_%2").arg(ownerID).arg(aid);
}

} // namespace

std::optional<Catalogue> Catalogue::fromJSON(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Well-formed JSON with an array at its root is turned down here as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Catalogue catalogue;

    const std::optional<User> me = readUser(root.value(u"me"), QStringLiteral("me"), error);
    if (!me)
        return std::nullopt;
    catalogue.me = *me;

    // A missing list converts to an empty array, so a catalogue without friends is valid, whereas
    // "me" is required.
    const QJsonArray friends = root.value(u"friends").toArray();
    for (qsizetype i = 0; i < friends.size(); ++i) {
        const std::optional<User> user = readUser(friends.at(i), QStringLiteral("friends[%1]").arg(i), error);
        if (!user)
            return std::nullopt;
        catalogue.friends.append(*user);
    }

    Fields top(root, QStringLiteral("catalogue"), error);
    // The key must be present, as there is no fallback, but its text may be empty.
    catalogue.remoteConfig = top.text("remoteConfig", true);
    if (!top.ok())
        return std::nullopt;

    const QJsonObject lastFM = root.value(u"lastfm").toObject();
    const QJsonArray lastFMUsers = lastFM.value(u"users").toArray();
    for (qsizetype i = 0; i < lastFMUsers.size(); ++i) {
        Fields f(lastFMUsers.at(i), QStringLiteral("lastfm.users[%1]").arg(i), error);
        // Braces evaluate their items from left to right, so a fault in "username" is reported
        // ahead of one in "password".
        LastFMUser user{f.text("username"), f.text("password")};
        if (!f.ok())
            return std::nullopt;
        catalogue.lastFMUsers.append(user);
    }
    const QJsonArray artists = lastFM.value(u"artists").toArray();
    for (qsizetype i = 0; i < artists.size(); ++i) {
        const std::optional<LastFMArtist> artist = readArtist(artists.at(i), QStringLiteral("lastfm.artists[%1]").arg(i), error);
        if (!artist)
            return std::nullopt;
        catalogue.artists.append(*artist);
    }

    const QJsonArray tracks = root.value(u"tracks").toArray();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const std::optional<Track> track = readTrack(tracks.at(i), QStringLiteral("tracks[%1]").arg(i), error);
        if (!track)
            return std::nullopt;
        catalogue.tracks.append(*track);
    }

    // Must follow the last append, since the maps store positions in the finished lists.
    catalogue.index();
    const auto duplicate = [error](const QString &what) {
        if (error)
            *error = QStringLiteral("two entries for %1").arg(what);
        return std::nullopt;
    };
    // Inserting an existing key replaces its entry, so a repeat leaves the map short. The extra
    // one is "me": with me as 1 and friends 1 and 2, the map holds 2 ids where 3 are expected.
    if (catalogue.m_users.size() != catalogue.friends.size() + 1)
        return duplicate(QStringLiteral("one user id"));
    if (catalogue.m_tracks.size() != catalogue.tracks.size())
        return duplicate(QStringLiteral("one owner_id and aid"));
    // Names are compared after folding, so "Beyoncé" and "BEYONC&eacute;" count as the same
    // artist.
    if (catalogue.m_artists.size() != catalogue.artists.size())
        return duplicate(QStringLiteral("one Last.fm artist"));
    return catalogue;
}

// Positions are stored instead of pointers, so they still hold when the catalogue is copied or
// moved. The value -1 marks "me", which is in no list.
void Catalogue::index()
{
    m_users.insert(me.uid, -1);
    for (qsizetype i = 0; i < friends.size(); ++i)
        m_users.insert(friends.at(i).uid, i);
    for (qsizetype i = 0; i < artists.size(); ++i)
        m_artists.insert(foldForSearch(artists.at(i).name), i);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        m_tracks.insert(trackKey(tracks.at(i).ownerID, tracks.at(i).aid), i);
        // Only the key matters here. Tracks may share a stream, as no duplicate check covers this
        // map.
        m_streams.insert(tracks.at(i).stream, 1);
    }
}

// The pointer refers into this catalogue and is valid only while it lives and its friends list is
// unchanged. An unknown id gives null.
const User *Catalogue::user(qint64 uid) const
{
    const auto it = m_users.constFind(uid);
    if (it == m_users.constEnd())
        return nullptr;
    return *it < 0 ? &me : &friends.at(*it);
}

// The user of the catalogue is known but stored as -1, so "me" is not a friend.
bool Catalogue::isFriend(qint64 uid) const
{
    const auto it = m_users.constFind(uid);
    return it != m_users.constEnd() && *it >= 0;
}

const LastFMArtist *Catalogue::artist(const QString &name) const
{
    // Outer spaces are dropped and the name is folded as in index(), so " MUSE " finds "Muse".
    const auto it = m_artists.constFind(foldForSearch(name.trimmed()));
    return it == m_artists.constEnd() ? nullptr : &artists.at(*it);
}

const Track *Catalogue::track(qint64 ownerID, qint64 aid) const
{
    const auto it = m_tracks.constFind(trackKey(ownerID, aid));
    return it == m_tracks.constEnd() ? nullptr : &tracks.at(*it);
}

bool Catalogue::hasStream(const QString &stream) const
{
    return m_streams.contains(stream);
}

// Decodes in a single pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Whatever it cannot decode stays as written.
QString decodeEntities(const QString &text)
{
    // Built once, on the first call. Names are case-sensitive, so "&AMP;" is left alone.
    static const QHash<QString, char16_t> named{
        {QStringLiteral("amp"), u'&'},    {QStringLiteral("quot"), u'"'},   {QStringLiteral("apos"), u'\''},
        {QStringLiteral("lt"), u'<'},     {QStringLiteral("gt"), u'>'},     {QStringLiteral("nbsp"), u'\u00a0'},
        {QStringLiteral("laquo"), u'«'},  {QStringLiteral("raquo"), u'»'},  {QStringLiteral("eacute"), u'é'},
        {QStringLiteral("mdash"), u'—'},  {QStringLiteral("ndash"), u'–'},  {QStringLiteral("hellip"), u'…'},
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype semicolon = text.at(i) == u'&' ? text.indexOf(u';', i + 1) : -1;
        // At most nine characters may stand between "&" and ";", enough for "&#x10ffff;". The
        // limit keeps a lone "&" from pairing with a distant semicolon.
        if (semicolon < 0 || semicolon - i > 10) {
            out.append(text.at(i));
            continue;
        }
        const QString name = text.mid(i + 1, semicolon - i - 1);
        // Stays false for an unknown name or for a number without valid digits, such as "&#;".
        bool ok = false;
        uint code = 0;
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt(&ok, 10);
        else if (const auto it = named.constFind(name); it != named.constEnd()) {
            code = *it;
            ok = true;
        }
        // Only the "&" is copied; the loop then goes on with the next character, so "&foo;" comes
        // out whole. 0x10ffff is the highest Unicode code point.
        if (!ok || code == 0 || code > 0x10ffff) {
            out.append(text.at(i));
            continue;
        }
        // A code above 0xffff takes two QChars, which a plain append of one character could not
        // produce.
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1));
        // The loop's own increment then steps past the semicolon: in "a&lt;b" i goes from 1 to 4,
        // and the next turn reads "b" at 5.
        i = semicolon;
    }
    return out;
}

// The order matters: decoding first lets a capital written as an entity be lowered, and lowering
// first lets one replacement cover both "Ё" and "ё". Non-breaking spaces, typed or decoded, end up
// as ordinary ones.
QString foldForSearch(const QString &text)
{
    QString folded = decodeEntities(text).toLower();
    folded.replace(u'ё', u'е');
    folded.replace(u'\u00a0', u' ');
    return folded;
}

} // namespace standin
