#pragma once

#include <QString>

// Keys of user defaults and of the credential store.
inline const QString UD_SEARCH_MODE = QStringLiteral("UD_SEARCH_MODE");
inline const QString UD_IS_NOT_TO_LOAD_INFO = QStringLiteral("UD_IS_NOT_TO_LOAD_INFO");
inline const QString UD_HISTORY_ARRAY = QStringLiteral("UD_HISTORY_ARRAY");
inline const QString UD_TOKEN_VK = QStringLiteral("UD_TOKEN_VK");     // credential store
inline const QString UD_USER_ID_VK = QStringLiteral("UD_USER_ID_VK");
inline const QString UD_LAST_FM_SESSION = QStringLiteral("UD_LAST_FM_SESSION"); // credential store
inline const QString UD_LAST_FM_USER_NAME = QStringLiteral("UD_LAST_FM_USER_NAME");
inline const QString UD_IS_NOT_FIRST_LAUNCH2 = QStringLiteral("UD_IS_NOT_FIRST_LAUNCH2"); // set once the tutorial has been seen
