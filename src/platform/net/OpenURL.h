#pragma once

#include <QString>
#include <QUrl>

class QObject;

// Opens a web address in the desktop's browser, or a mailto: address in its mail client. Tests
// catch the call with QDesktopServices::setUrlHandler.
bool openURL(const QUrl &url);

// Whether openURL has somewhere to hand an address: its scheme is one it opens and either a
// handler was set for the scheme with setURLHandler, or the desktop names a default application
// for it (xdg-mime; for the web also $BROWSER).
bool canOpenURL(const QUrl &url);

// QDesktopServices::setUrlHandler, remembered so that canOpenURL knows of the handler.
void setURLHandler(const QString &scheme, QObject *receiver, const char *method);
void unsetURLHandler(const QString &scheme);
