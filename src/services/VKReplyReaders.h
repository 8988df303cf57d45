#pragma once

#include "CMusic.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

class ZRUser;

// Turn the "response" values that KQVK hands back into track records and user fields. They read
// a decoded value only, never the network, so any JSON at all can be fed to them; no input makes
// them fail other than by answering "no result".
//
// Every field is the text form of its JSON value (textFormOfJSONValue): a missing key reads
// "(null)", a JSON null "<null>". Titles, artists and names are then HTML-decoded. Elements that
// are not objects carry no record and are passed over.
namespace VKReplyReaders {

// One CMusic per object from items[firstIndex] on, in order, at most maxCount of them; an element
// whose stream address ("url") an earlier one already had is dropped, so all elements without
// "url" share "(null)".
QList<CMusicPtr> musicsFromItems(const QJsonArray &items, qsizetype firstIndex = 0,
                                 qsizetype maxCount = std::numeric_limits<qsizetype>::max());

struct SearchReply {
    QString countText;      // VK's total number of matches, not the length of the list
    QList<CMusicPtr> musics;
};
// The most tracks a search asks for, and so keeps.
inline constexpr int kSearchCount = 200;
// audio.search: the count first, then at most kSearchCount tracks. Nothing for a value that is
// not an array or an array without the count.
std::optional<SearchReply> readSearchReply(const QJsonValue &response);

// audio.get: tracks from index 0. An absent value (no access, or no "response") is an empty list;
// anything else that is not an array is no answer.
std::optional<QList<CMusicPtr>> readAudioListReply(const QJsonValue &response);

struct User {
    QString uid;
    QString firstName;
    QString secondName;
    bool isOnline = false;
    QString avatarURLString;
};
// One user object; anything else reads as an object without keys.
User readUser(const QJsonValue &element);
// users.get: the first element. An absent value gives a user whose every text is "(null)"; an
// empty array, or a first element that is not an object, gives nothing.
std::optional<User> readMeReply(const QJsonValue &response);
// friends.get: every object, in order, duplicates kept; an absent value gives none.
QList<User> readFriendsReply(const QJsonValue &response);

// Writes the fields in the order uid, first name, surname, online, isMe, avatar.
void applyUser(const User &user, bool isMe, ZRUser &record);

// The number a text starts with: leading blanks, an optional sign, decimal digits; 0 when there
// is none, clamped to the qint32 range.
qint32 leadingIntegerValue(const QString &text);
// YES when the text, after leading blanks, an optional sign and leading zeros, starts with 1-9 or
// with Y, y, T or t.
bool truthValue(const QString &text);

} // namespace VKReplyReaders
