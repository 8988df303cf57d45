/*
 * Defines the logging category shared by the crash and analytics records.
 */
#include "ReportsLogging.h"

Q_LOGGING_CATEGORY(lcReports, "zarnik.reports")
