/*
 * Asks the kernel for its machine name and looks that up in a fixed table of model names.
 * platformString() chains the two steps, while the static lookup takes an identifier from
 * anywhere.
 */
#include "UIDeviceHardware.h"

#include <sys/utsname.h>

#include <array>
#include <utility>

QString UIDeviceHardware::platform() const
{
    struct utsname name {};
    // The empty identifier matches no row of the table, so after a failure platformString() is
    // empty too.
    if (uname(&name) != 0)
        return QString();
    return QString::fromUtf8(name.machine);
}

QString UIDeviceHardware::platformString() const
{
    return platformStringForPlatform(platform());
}

QString UIDeviceHardware::platformStringForPlatform(const QString &platform)
{
    static const std::array<std::pair<const char16_t *, const char16_t *>, 19> kNames{{
        {u"iPhone1,1", u"iPhone 1G"},
        {u"iPhone1,2", u"iPhone 3G"},
        {u"iPhone2,1", u"iPhone 3GS"},
        {u"iPhone3,1", u"iPhone 4"},
        {u"iPhone3,3", u"Verizon iPhone 4"},
        {u"iPhone4,1", u"iPhone 4S"},
        {u"iPod1,1", u"iPod Touch 1G"},
        {u"iPod2,1", u"iPod Touch 2G"},
        {u"iPod3,1", u"iPod Touch 3G"},
        {u"iPod4,1", u"iPod Touch 4G"},
        {u"iPad1,1", u"iPad"},
        {u"iPad2,1", u"iPad 2 (WiFi)"},
        {u"iPad2,2", u"iPad 2 (GSM)"},
        {u"iPad2,3", u"iPad 2 (CDMA)"},
        {u"iPad3,1", u"the new iPad (WiFi)"},
        {u"iPad3,2", u"the new iPad (GSM)"},
        {u"iPad3,3", u"the new iPad (CDMA)"},
        {u"i386", u"Simulator"},
        {u"x86_64", u"Simulator"},
    }};
    for (const auto &[identifier, name] : kNames) {
        // The whole identifier must match, case included: "iPhone3,1" gives "iPhone 4", while
        // "iPhone3,2" has no row and comes back unchanged.
        if (platform == QStringView(identifier))
            return QString::fromUtf16(name);
    }
    return platform;
}
