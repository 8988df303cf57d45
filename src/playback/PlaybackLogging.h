#pragma once

#include <QLoggingCategory>

// The player and the downloader.
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)
Q_DECLARE_LOGGING_CATEGORY(lcDownloader)
