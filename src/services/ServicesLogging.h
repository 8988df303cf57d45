#pragma once

#include <QLoggingCategory>

// The service facade, the VK client and the Last.fm lookups.
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcVK)
Q_DECLARE_LOGGING_CATEGORY(lcLastFM)
