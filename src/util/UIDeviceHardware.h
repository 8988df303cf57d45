#pragma once

#include <QString>

// Names the device model for the support mail. Holds no state.
class UIDeviceHardware
{
public:
    // The machine identifier: the running kernel's machine name (uname), e.g. "x86_64".
    QString platform() const;
    // The model name for the identifier, or the identifier itself when it is not a known model.
    QString platformString() const;
    static QString platformStringForPlatform(const QString &platform);
    // The system version the screens compare with 7.0: this desktop has everything they ask of 7.0.
    static QString systemVersion() { return QStringLiteral("7.0"); }
};
