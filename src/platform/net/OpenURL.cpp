/*
 * Opens web and mail addresses through the desktop and tells beforehand whether something is there
 * to take them. Handlers are set in QDesktopServices and mirrored in a registry here, which
 * canOpenURL() reads, so they must be set and unset through these functions.
 */
#include "OpenURL.h"

#include "NetLogging.h"

#include <QDesktopServices>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool isOpenedScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

QHash<QString, QPointer<QObject>> &handlers()
{
    // A QPointer turns null when its receiver is destroyed, so a dead handler no longer counts.
    static QHash<QString, QPointer<QObject>> registry;
    return registry;
}

// The desktop file xdg-mime names for the scheme; empty when it names none or is not there.
QString desktopDefault(const QString &scheme)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return {};
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // This blocks the caller for up to three seconds, and up to one more after the kill.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

} // namespace

bool openURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !isOpenedScheme(scheme)) {
        qCWarning(lcNetwork) << "refusing to open an address of scheme" << scheme;
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool canOpenURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!isOpenedScheme(scheme))
        return false;
    if (handlers().value(scheme))
        return true;
    // These variables name a browser, so they say nothing about mailto.
    if (scheme != u"mailto" && (!qEnvironmentVariableIsEmpty("BROWSER") || !qEnvironmentVariableIsEmpty("DEFAULT_BROWSER")))
        return true;
    return !desktopDefault(scheme).isEmpty();
}

void setURLHandler(const QString &scheme, QObject *receiver, const char *method)
{
    QDesktopServices::setUrlHandler(scheme, receiver, method);
    // Keys are lower case because canOpenURL() looks them up that way: "HTTP" is stored as "http".
    handlers().insert(scheme.toLower(), receiver);
}

void unsetURLHandler(const QString &scheme)
{
    QDesktopServices::unsetUrlHandler(scheme);
    handlers().remove(scheme.toLower());
}
