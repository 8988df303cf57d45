/*
 * Defines the logging category by which the store's messages can be filtered.
 */
#include "StoreLogging.h"

Q_LOGGING_CATEGORY(lcStore, "zarnik.store")
