/*
 * Turns decoded VK replies into track records and user fields. The reply readers first decide
 * whether the value has a usable shape, then pass its elements to musicsFromItems or readUser,
 * which fetch each field as text. Numbers and flags are parsed from that text by
 * leadingIntegerValue and truthValue rather than taken from the JSON type.
 */
#include "VKReplyReaders.h"

#include "HTMLExtensions.h"
#include "JSONText.h"
#include "ZRUser.h"

#include <QJsonObject>
#include <QSet>

#include <limits>

namespace VKReplyReaders {

namespace {

QString textOf(const QJsonObject &object, QStringView key)
{
    return textFormOfJSONValue(object.value(key));
}

QString decodedTextOf(const QJsonObject &object, QStringView key)
{
    return zq_decodeHTMLCharacterEntities(textOf(object, key));
}

qsizetype skipBlanks(const QString &text, qsizetype at)
{
    // A text of blanks alone gives text.size(), so callers must check the bound before reading the
    // character there.
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

} // namespace

QList<CMusicPtr> musicsFromItems(const QJsonArray &items, qsizetype firstIndex, qsizetype maxCount)
{
    QList<CMusicPtr> musics;
    QSet<QString> takenAddresses;
    // A negative firstIndex counts as 0. The limit is tested against the tracks kept, so elements
    // passed over or dropped as duplicates do not use it up.
    for (qsizetype i = qMax<qsizetype>(firstIndex, 0); i < items.size() && musics.size() < maxCount; ++i) {
        const QJsonValue element = items.at(i);
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        const QString address = textOf(item, u"url");
        if (takenAddresses.contains(address))
            continue;
        takenAddresses.insert(address);

        auto music = std::make_shared<CMusic>();
        music->setMID(textOf(item, u"aid"));
        music->setTitle(decodedTextOf(item, u"title"));
        music->setArtist(decodedTextOf(item, u"artist"));
        music->setOwnerID(textOf(item, u"owner_id"));
        music->setAlbumID(textOf(item, u"album"));
        music->setUrlString(address);
        music->setDuration(leadingIntegerValue(textOf(item, u"duration")));
        musics.append(music);
    }
    return musics;
}

std::optional<SearchReply> readSearchReply(const QJsonValue &response)
{
    const QJsonArray items = response.toArray();
    if (!response.isArray() || items.isEmpty())
        return std::nullopt;
    // Element 0 is the count, so tracks start at index 1. A reply of [0] is therefore a result
    // with an empty list, not std::nullopt.
    return SearchReply{textFormOfJSONValue(items.at(0)), musicsFromItems(items, 1, kSearchCount)};
}

std::optional<QList<CMusicPtr>> readAudioListReply(const QJsonValue &response)
{
    if (response.isUndefined())
        return QList<CMusicPtr>();
    if (!response.isArray())
        return std::nullopt;
    return musicsFromItems(response.toArray(), 0);
}

User readUser(const QJsonValue &element)
{
    // Anything but an object becomes an empty one here; its texts then read "(null)", and isOnline
    // is false because "(" is not among the characters truthValue accepts.
    const QJsonObject object = element.toObject();
    User user;
    user.uid = textOf(object, u"uid");
    user.firstName = decodedTextOf(object, u"first_name");
    user.secondName = decodedTextOf(object, u"last_name");
    user.isOnline = truthValue(textOf(object, u"online"));
    user.avatarURLString = textOf(object, u"photo_medium");
    return user;
}

std::optional<User> readMeReply(const QJsonValue &response)
{
    if (response.isUndefined())
        return readUser(QJsonValue(QJsonValue::Undefined));
    const QJsonArray users = response.toArray();
    // toArray() is empty for a value that is not an array, so such a reply ends here as well.
    if (users.isEmpty() || !users.at(0).isObject())
        return std::nullopt;
    return readUser(users.at(0));
}

QList<User> readFriendsReply(const QJsonValue &response)
{
    QList<User> friends;
    for (const QJsonValue element : response.toArray()) {
        if (element.isObject())
            friends.append(readUser(element));
    }
    return friends;
}

void applyUser(const User &user, bool isMe, ZRUser &record)
{
    record.setUid(user.uid);
    record.setFirstName(user.firstName);
    record.setSecondName(user.secondName);
    record.setIsOnlineValue(user.isOnline);
    record.setIsMeValue(isMe);
    record.setAvatarURLString(user.avatarURLString);
}

qint32 leadingIntegerValue(const QString &text)
{
    qsizetype at = skipBlanks(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    // One more than the largest qint32, 2147483648, so that "-2147483648" can still be reached
    // after negation. Capping at every digit keeps the qint64 from overflowing however long the
    // text is: "99999999999" stops at the limit and is returned as 2147483647, while "3:25" stops
    // at the colon and gives 3.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = qMin(value * 10 + (text[at].unicode() - u'0'), limit);
    if (negative)
        return qint32(qMax(-value, qint64(std::numeric_limits<qint32>::min())));
    return qint32(qMin(value, qint64(std::numeric_limits<qint32>::max())));
}

bool truthValue(const QString &text)
{
    qsizetype at = skipBlanks(text, 0);
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        ++at;
    while (at < text.size() && text[at] == u'0')
        ++at;
    // Nothing is left after the zeros: "0", "000", "-" and an empty text are all false. " +007"
    // goes on to the "7" and is true.
    if (at >= text.size())
        return false;
    const QChar c = text[at];
    return (c >= u'1' && c <= u'9') || c == u'Y' || c == u'y' || c == u'T' || c == u't';
}

} // namespace VKReplyReaders
