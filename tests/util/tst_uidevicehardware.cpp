/*
 * Checks that the device reports the machine name given by uname, and that known machine names are
 * turned into readable model names. The static lookup is tested by table, so its rows do not
 * depend on the machine running the tests.
 */
#include "UIDeviceHardware.h"

#include "TestEnvironment.h"

#include <sys/utsname.h>

using namespace Qt::StringLiterals;

class UIDeviceHardwareTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void platformIsTheMachineName()
    {
        struct utsname name {};
        QCOMPARE(uname(&name), 0);
        QCOMPARE(UIDeviceHardware().platform(), QString::fromUtf8(name.machine));
        QVERIFY(!UIDeviceHardware().platform().isEmpty());
        // Ties the instance method to the static lookup without fixing a name, since the result
        // varies with the host.
        QCOMPARE(UIDeviceHardware().platformString(),
                 UIDeviceHardware::platformStringForPlatform(UIDeviceHardware().platform()));
    }

    void modelNames_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << u"iPhone1,1"_s << u"iPhone 1G"_s;
        QTest::newRow("Verizon") << u"iPhone3,3"_s << u"Verizon iPhone 4"_s;
        // A name the lookup doesn't know comes back unchanged, even when its neighbour iPhone3,3
        // is known.
        QTest::newRow("not in the table") << u"iPhone3,2"_s << u"iPhone3,2"_s;
        QTest::newRow("later model") << u"iPhone5,2"_s << u"iPhone5,2"_s;
        QTest::newRow("iPod") << u"iPod4,1"_s << u"iPod Touch 4G"_s;
        QTest::newRow("iPad CDMA") << u"iPad2,3"_s << u"iPad 2 (CDMA)"_s;
        QTest::newRow("last iPad") << u"iPad3,3"_s << u"the new iPad (CDMA)"_s;
        QTest::newRow("i386") << u"i386"_s << u"Simulator"_s;
        QTest::newRow("x86_64") << u"x86_64"_s << u"Simulator"_s;
        QTest::newRow("exact comparison") << u"iphone1,1"_s << u"iphone1,1"_s;
        // Starts with the known "iPhone1,1"; a prefix match would wrongly give "iPhone 1G".
        QTest::newRow("no prefix match") << u"iPhone1,10"_s << u"iPhone1,10"_s;
        QTest::newRow("aarch64") << u"aarch64"_s << u"aarch64"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void modelNames()
    {
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QCOMPARE(UIDeviceHardware::platformStringForPlatform(platform), name);
    }
};

ZARNIK_TEST_MAIN(UIDeviceHardwareTest)
#include "tst_uidevicehardware.moc"
