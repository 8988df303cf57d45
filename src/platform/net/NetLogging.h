#pragma once

#include <QLoggingCategory>

// HTTP, cookies, opening addresses and the Last.fm client.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcLastFMClient)
