#pragma once

#include <QString>

class ManagedObjectStack;
class ZRDownloader;

QString legacyDownloadsPath(); // <documents>/downloads.plist

// Imports the legacy download list (LegacyDownloads.h) once into the downloads playlist, then
// deletes the file, read or not. With the library store not open nothing is imported and the file
// stays for a later launch, so that no favourite is lost to a store that could not be reached.
void importMusicsIfNeeded(ZRDownloader &downloader, const ManagedObjectStack &store);
