#pragma once

#include <QUrl>

// Opens a web address in the desktop's browser. Tests catch the call with
// QDesktopServices::setUrlHandler.
bool openURL(const QUrl &url);
