// The legacy download list's reader on any bytes: it never fails other than by reading nothing,
// reads the same bytes the same way, and every track it gives has what an import needs.
#include "FuzzSupport.h"
#include "LegacyDownloads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<CMusicPtr> musics = readLegacyDownloads(bytes);
    for (const CMusicPtr &music : musics) {
        FUZZ_CHECK(music);
        FUZZ_CHECK(!music->mID().isEmpty() && !music->ownerID().isEmpty() && !music->artist().isEmpty()
                   && !music->title().isEmpty() && !music->urlString().isEmpty());
        FUZZ_CHECK(music->duration() >= 1);
        FUZZ_CHECK(music->albumID().isEmpty() && music->coverURLString().isEmpty());
    }
    const QList<CMusicPtr> again = readLegacyDownloads(bytes);
    FUZZ_CHECK(again.size() == musics.size());
    for (qsizetype i = 0; i < musics.size(); ++i)
        FUZZ_CHECK(again[i]->mID() == musics[i]->mID() && again[i]->duration() == musics[i]->duration());
    return 0;
}
