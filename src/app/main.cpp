/*
 * Runs the setup steps on either side of creating the QApplication, builds the root and its
 * delegate, then stays in the event loop until quit.
 */
#include "AppDelegate.h"
#include "AppRoot.h"
#include "ApplicationSetUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareApplication();
    QApplication application(argc, argv);
    setUpApplication();

    // Declared after the application, so both are destroyed before it.
    AppRoot root;
    AppDelegate delegate(root);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunchingWithOptions();
    return QApplication::exec();
}
