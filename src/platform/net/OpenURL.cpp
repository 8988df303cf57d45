#include "OpenURL.h"

#include "NetLogging.h"

#include <QDesktopServices>

bool openURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) {
        qCWarning(lcNetwork) << "refusing to open an address of scheme" << scheme;
        return false;
    }
    return QDesktopServices::openUrl(url);
}
