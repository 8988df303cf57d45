// Adds and removes favourites in the store given on the command line, one durable save each. It
// prints "add <mID>" / "remove <mID>" before each change and "added <mID>" / "removed <mID>" once
// addMusic / deleteMusic has returned. The durability test kills it at random moments.
#include "NotificationCenter.h"
#include "SharedInstance.h"
#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

void announce(const char *what, const QString &mID)
{
    std::printf("%s %s\n", what, mID.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: store_durability_writer <store> <id prefix>\n");
        return 2;
    }
    const QString storePath = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);

    // The part of the application that the library needs: its notification centre and its stack.
    Installed<NotificationCenter> notifications;
    Installed<ManagedObjectStack> stack(libraryDataModel(), storePath);
    ManagedObjectContext *context = stack->context();
    if (!context->isOpen()) {
        std::fprintf(stderr, "store did not open\n");
        return 3;
    }
    auto downloads = context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads);
    if (!downloads) {
        downloads = ZRPlaylist::insertInManagedObjectContext(context);
        downloads->setPlaylistTypeValue(ZRPlaylistTypeDownloads);
        downloads->setTitle(QStringLiteral("Загрузки"));
        if (!context->save())
            return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<QString> present; // of this run
    std::vector<QString> removed;
    int next = 0;
    for (int i = 0; i < 100000; ++i) {
        CMusic music;
        const int kind = i % 5;
        if ((kind == 1 || kind == 3) && !present.empty()) {
            const size_t at = size_t(i) * 7919u % present.size();
            music.setMID(present[at]);
            present.erase(present.begin() + qsizetype(at));
            removed.push_back(music.mID());
            announce("remove", music.mID());
            downloads->deleteMusic(music);
            if (context->hasChanges())
                return 5; // the save failed
            announce("removed", music.mID());
            continue;
        }
        // Some adds bring back the longest-removed track, so a row deleted earlier is written again.
        if (kind == 4 && !removed.empty()) {
            music.setMID(removed.front());
            removed.erase(removed.begin());
        } else {
            music.setMID(prefix + u'-' + QString::number(next++));
        }
        music.setTitle(QStringLiteral("Трек ") + QString::number(i));
        music.setArtist(QStringLiteral("Артист"));
        music.setUrlString(QStringLiteral("https://cs.example/") + QString::number(i) + QStringLiteral(".mp3"));
        music.setDuration(180 + i);
        present.push_back(music.mID());
        announce("add", music.mID());
        downloads->addMusic(music);
        if (context->hasChanges())
            return 5;
        announce("added", music.mID());
    }
    return 0;
}
