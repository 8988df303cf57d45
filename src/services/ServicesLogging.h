#pragma once

#include <QLoggingCategory>

// The service facade, the VK client and the Last.fm lookups.
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcVK)
// VK reply bodies: off unless asked for (QT_LOGGING_RULES="zarnik.services.vk.replies.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcVKReplies)
Q_DECLARE_LOGGING_CATEGORY(lcLastFM)
