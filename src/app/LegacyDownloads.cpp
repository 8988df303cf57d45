#include "LegacyDownloads.h"

#include "VKReplyReaders.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// A text entry of the dictionary; null when absent or not a text.
QString textOf(plist_t dictionary, const char *key)
{
    const plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    // The length as the list gives it: a binary list may hold a text with a NUL inside, which
    // the library's copying getter refuses with an assertion.
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(node, &length);
    if (!value || length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return QStringLiteral("");
    return QString::fromUtf8(value, qsizetype(length));
}

// The duration read as an integer: a whole number, a real cut to its integer, or the number a text
// starts with; 0 for anything else.
qint64 durationOf(plist_t dictionary)
{
    const plist_t node = plist_dict_get_item(dictionary, "duration");
    if (!node)
        return 0;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(std::min<uint64_t>(value, uint64_t(std::numeric_limits<qint32>::max())));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return std::isfinite(value) ? qint64(std::clamp(value, -2147483648.0, 2147483647.0)) : 0;
    }
    case PLIST_STRING:
        return VKReplyReaders::leadingIntegerValue(textOf(dictionary, "duration"));
    default:
        return 0;
    }
}

} // namespace

QList<CMusicPtr> readLegacyDownloads(const QByteArray &bytes)
{
    QList<CMusicPtr> musics;
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return musics;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    const std::unique_ptr<void, void (*)(plist_t)> owned(root, [](plist_t p) {
        if (p)
            plist_free(p);
    });
    if (!root || plist_get_node_type(root) != PLIST_ARRAY)
        return musics;
    const uint32_t count = plist_array_get_size(root);
    for (uint32_t i = 0; i < count; ++i) {
        const plist_t element = plist_array_get_item(root, i);
        if (!element || plist_get_node_type(element) != PLIST_DICT)
            continue;
        const QString aid = textOf(element, "aid");
        const QString ownerID = textOf(element, "owner_id");
        const QString artist = textOf(element, "artist");
        const QString title = textOf(element, "title");
        const QString url = textOf(element, "url");
        const qint64 duration = durationOf(element);
        if (aid.isEmpty() || ownerID.isEmpty() || artist.isEmpty() || title.isEmpty() || url.isEmpty() || duration < 1)
            continue;
        auto music = std::make_shared<CMusic>();
        music->setMID(aid);
        music->setOwnerID(ownerID);
        music->setArtist(artist);
        music->setTitle(title);
        music->setUrlString(url);
        music->setDuration(qint32(duration));
        musics.append(music);
    }
    return musics;
}

