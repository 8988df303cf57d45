#pragma once

#include <QLoggingCategory>

// Window, screens, alerts and the web view.
Q_DECLARE_LOGGING_CATEGORY(lcUI)
