#pragma once

#include <QLoggingCategory>

// The local crash and analytics records.
Q_DECLARE_LOGGING_CATEGORY(lcReports)
