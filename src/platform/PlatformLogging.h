#pragma once

#include <QLoggingCategory>

// The platform core: user defaults, the documents directory, the keychain.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
