/*
 * Defines the category that the media code logs its warnings under.
 */
#include "MediaLogging.h"

Q_LOGGING_CATEGORY(lcMedia, "zarnik.media")
