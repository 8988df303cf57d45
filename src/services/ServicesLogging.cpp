/*
 * Defines the services' log categories; lcVKReplies passes only warnings and above by default.
 */
#include "ServicesLogging.h"

Q_LOGGING_CATEGORY(lcServices, "zarnik.services")
Q_LOGGING_CATEGORY(lcVK, "zarnik.services.vk")
Q_LOGGING_CATEGORY(lcVKReplies, "zarnik.services.vk.replies", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLastFM, "zarnik.services.lastfm")
