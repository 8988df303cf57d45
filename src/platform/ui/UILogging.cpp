/*
 * Defines the logging category that UI code such as UIAnimation writes to.
 */
#include "UILogging.h"

Q_LOGGING_CATEGORY(lcUI, "zarnik.ui")
