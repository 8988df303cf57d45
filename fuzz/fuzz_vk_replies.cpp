// The VK reply readers, fed from raw bytes the way the facade gets them: the HTTP client's JSON
// decoding (an object or an array), the VK layer's "response" extraction, then each reader. Every
// record must carry the text forms the reading rules give.
#include "FuzzSupport.h"
#include "HTTPClient.h"
#include "HTMLExtensions.h"
#include "JSONText.h"
#include "VKReplyReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

using namespace VKReplyReaders;

QString textOf(const QJsonObject &object, QStringView key)
{
    return textFormOfJSONValue(object.value(key));
}

// The tracks the rules give for items from firstIndex on, checked field by field.
void checkMusics(const QList<CMusicPtr> &musics, const QJsonArray &items, qsizetype firstIndex)
{
    QSet<QString> taken;
    qsizetype next = 0;
    for (qsizetype i = firstIndex; i < items.size(); ++i) {
        if (!items.at(i).isObject())
            continue;
        const QJsonObject item = items.at(i).toObject();
        const QString address = textOf(item, u"url");
        if (taken.contains(address))
            continue;
        taken.insert(address);
        FUZZ_CHECK(next < musics.size());
        const CMusic &music = *musics.at(next++);
        FUZZ_CHECK(music.mID() == textOf(item, u"aid"));
        FUZZ_CHECK(music.title() == zq_decodeHTMLCharacterEntities(textOf(item, u"title")));
        FUZZ_CHECK(music.artist() == zq_decodeHTMLCharacterEntities(textOf(item, u"artist")));
        FUZZ_CHECK(music.ownerID() == textOf(item, u"owner_id"));
        FUZZ_CHECK(music.albumID() == textOf(item, u"album"));
        FUZZ_CHECK(music.urlString() == address);
        FUZZ_CHECK(music.duration() == leadingIntegerValue(textOf(item, u"duration")));
        // Missing and null keys read as their placeholders, never as empty text.
        FUZZ_CHECK(!music.mID().isNull() && !music.urlString().isNull());
    }
    FUZZ_CHECK(next == musics.size());
}

void checkUser(const User &user, const QJsonValue &element)
{
    const QJsonObject object = element.toObject();
    FUZZ_CHECK(user.uid == textOf(object, u"uid"));
    FUZZ_CHECK(user.firstName == zq_decodeHTMLCharacterEntities(textOf(object, u"first_name")));
    FUZZ_CHECK(user.secondName == zq_decodeHTMLCharacterEntities(textOf(object, u"last_name")));
    FUZZ_CHECK(user.isOnline == truthValue(textOf(object, u"online")));
    FUZZ_CHECK(user.avatarURLString == textOf(object, u"photo_medium"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonValue> decoded = HTTPClient::decodeJSON(body);
    // Only an object is a VK reply; the facade stops at anything else.
    if (!decoded || !decoded->isObject())
        return 0;
    const QJsonObject reply = decoded->toObject();
    const QJsonValue response = reply.value(u"response");

    // audio.search
    if (const std::optional<SearchReply> search = readSearchReply(response)) {
        FUZZ_CHECK(response.isArray() && !response.toArray().isEmpty());
        FUZZ_CHECK(search->countText == textFormOfJSONValue(response.toArray().at(0)));
        checkMusics(search->musics, response.toArray(), 1);
    } else {
        FUZZ_CHECK(!response.isArray() || response.toArray().isEmpty());
    }

    // audio.get: a reply without "response" hands over an absent value.
    const QJsonValue list = reply.contains(u"response") ? response : QJsonValue(QJsonValue::Undefined);
    if (const std::optional<QList<CMusicPtr>> musics = readAudioListReply(list)) {
        FUZZ_CHECK(list.isUndefined() || list.isArray());
        checkMusics(*musics, list.toArray(), 0);
    } else {
        FUZZ_CHECK(!list.isUndefined() && !list.isArray());
    }

    // users.get and friends.get: anything but an array is handed over as absent.
    const QJsonValue users = response.isArray() ? response : QJsonValue(QJsonValue::Undefined);
    const std::optional<User> me = readMeReply(users);
    if (users.isUndefined()) {
        FUZZ_CHECK(me && me->uid == u"(null)" && me->firstName == u"(null)" && !me->isOnline);
    } else if (me) {
        checkUser(*me, users.toArray().at(0));
    } else {
        FUZZ_CHECK(users.toArray().isEmpty() || !users.toArray().at(0).isObject());
    }
    const QList<User> friends = readFriendsReply(users);
    qsizetype next = 0;
    for (const QJsonValue element : users.toArray()) {
        if (!element.isObject())
            continue;
        FUZZ_CHECK(next < friends.size());
        checkUser(friends.at(next++), element);
    }
    FUZZ_CHECK(next == friends.size());
    return 0;
}
