/*
 * Sets process-wide Qt state in two steps, one before the application object is created and one
 * after it.
 */
#include "ApplicationSetUp.h"

#include "AppConfig.h"
#include "Fonts.h"
#include "Images.h"

#include <QGuiApplication>

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void setUpApplication()
{
    // Before anything asks for a per-application folder.
    QCoreApplication::setApplicationName(AppConfig::applicationName());
    QCoreApplication::setApplicationVersion(AppConfig::shortVersionString());
    QGuiApplication::setApplicationDisplayName(AppConfig::applicationName());
    // The desktop entry's name without its .desktop suffix; Wayland desktops use it to match
    // windows to the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("zarnik"));
    QGuiApplication::setWindowIcon(applicationIcon());
    installFontSubstitutions();
}
