#pragma once

#include <QLoggingCategory>

// Playback, the now-playing centre and remote control.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
