#pragma once

#include "Fonts.h"
#include "TestEnvironment.h"

#include <QApplication>

// main() for a QtTest class with widgets and the web engine; runs offscreen, with the faces the
// application draws its texts in.
#define ZARNIK_WIDGET_TEST_MAIN(TestObject)                                                         \
    int main(int argc, char *argv[])                                                               \
    {                                                                                               \
        test::isolateEnvironment();                                                                 \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                 \
        QApplication app(argc, argv);                                                               \
        installFontSubstitutions();                                                                 \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
    }
