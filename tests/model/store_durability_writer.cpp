// Adds favourites to the store given on the command line, one durable save each, and prints
// "added <mID>" once each addMusic has returned. The durability test kills it at random moments.
#include "ZRDataModel.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: store_durability_writer <store> <id prefix>\n");
        return 2;
    }
    const QString storePath = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);

    ManagedObjectContext *context = ManagedObjectContext::setupDefaultStack(libraryDataModel(), storePath);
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

    for (int i = 0; i < 100000; ++i) {
        CMusic music;
        // Every fourth write re-adds an earlier track of this run, which rewrites its row.
        music.setMID(prefix + u'-' + QString::number(i % 4 == 3 ? i / 2 : i));
        music.setTitle(QStringLiteral("Трек ") + QString::number(i));
        music.setArtist(QStringLiteral("Артист"));
        music.setUrlString(QStringLiteral("https://cs.example/") + QString::number(i) + QStringLiteral(".mp3"));
        music.setDuration(180 + i);
        downloads->addMusic(music);
        if (context->hasChanges())
            return 5; // the save failed
        std::printf("added %s\n", music.mID().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
