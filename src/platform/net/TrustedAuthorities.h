#pragma once

#include <QString>

// The certificate authorities this process's network stack trusts (Qt's default configuration),
// as a PEM file, so that a client outside Qt (GStreamer's https sources) trusts the same ones.
// Empty while they are the system's alone, which such a client trusts already. The file lives as
// long as the process and is written again when the list has changed.
QString trustedAuthoritiesFile();
