#pragma once

#include <QLoggingCategory>

// The managed-object layer and its SQLite store.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
