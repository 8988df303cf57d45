#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QGuiApplication>
#include <QtTest>

namespace test {

// Points the XDG directories at a fresh temporary directory of this process, so a test run by
// hand never touches the developer's own files. Call before the application object exists.
void isolateEnvironment();

// Collects every log message while it lives (and still prints them).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList messages() const;
    bool contains(const QString &needle) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous;
};

} // namespace test

// main() for a QtTest class that needs only QtCore.
#define ZARNIK_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                               \
        test::isolateEnvironment();                                                                 \
        QCoreApplication app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                    \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
    }

// main() for a QtTest class that needs QtGui (images, opening addresses); runs offscreen.
#define ZARNIK_GUI_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                               \
        test::isolateEnvironment();                                                                 \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QGuiApplication app(argc, argv);                                                            \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
    }
