/*
 * Defines two logging categories, the keychain's nested under the platform's name.
 */
#include "PlatformLogging.h"

Q_LOGGING_CATEGORY(lcPlatform, "zarnik.platform")
Q_LOGGING_CATEGORY(lcKeychain, "zarnik.platform.keychain")
