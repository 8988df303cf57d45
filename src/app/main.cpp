#include "AppConfig.h"
#include "AppDelegate.h"
#include "AppRoot.h"
#include "Fonts.h"
#include "Images.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Before anything asks for a per-application folder.
    QCoreApplication::setApplicationName(AppConfig::applicationName());
    QCoreApplication::setApplicationVersion(AppConfig::shortVersionString());
    QGuiApplication::setApplicationDisplayName(AppConfig::applicationName());
    QGuiApplication::setDesktopFileName(QStringLiteral("zarnik"));
    QGuiApplication::setWindowIcon(applicationIcon());
    installFontSubstitutions();

    AppRoot root;
    AppDelegate delegate(root);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunchingWithOptions();
    return QApplication::exec();
}
