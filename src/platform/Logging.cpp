/*
 * Defines the logging categories under dotted names, so a filter rule for zarnik.services.*
 * reaches both service categories at once.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "zarnik.platform")
Q_LOGGING_CATEGORY(lcNetwork, "zarnik.network")
Q_LOGGING_CATEGORY(lcKeychain, "zarnik.keychain")
Q_LOGGING_CATEGORY(lcModel, "zarnik.model")
Q_LOGGING_CATEGORY(lcServices, "zarnik.services")
Q_LOGGING_CATEGORY(lcVK, "zarnik.services.vk")
Q_LOGGING_CATEGORY(lcLastFM, "zarnik.services.lastfm")
