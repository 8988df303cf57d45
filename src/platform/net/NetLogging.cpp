/*
 * Defines the network log categories; a zarnik.net* filter rule covers both.
 */
#include "NetLogging.h"

Q_LOGGING_CATEGORY(lcNetwork, "zarnik.net")
Q_LOGGING_CATEGORY(lcLastFMClient, "zarnik.net.lastfm")
