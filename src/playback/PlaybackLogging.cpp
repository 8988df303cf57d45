/*
 * Defines both logging categories once; the header only declares them.
 */
#include "PlaybackLogging.h"

Q_LOGGING_CATEGORY(lcPlayer, "zarnik.playback.player")
Q_LOGGING_CATEGORY(lcDownloader, "zarnik.playback.downloader")
