#pragma once

#include <QMetaType>
#include <QString>

// One audio output (speakers, headphones, a network sink) as the sound server names it.
struct AudioOutputDevice {
    QString id;          // the sound server's own name for it; empty: no particular device
    QString description; // for people
    bool isDefault = false;

    bool isNull() const { return id.isEmpty(); }
    bool operator==(const AudioOutputDevice &) const = default;
};

Q_DECLARE_METATYPE(AudioOutputDevice)
