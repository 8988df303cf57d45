#pragma once

#include "CMusic.h"

#include <QByteArray>
#include <QList>

// The download list an earlier version of the application left: "downloads.plist" in the
// documents directory, an array of dictionaries with "aid", "owner_id", "artist", "title", "url"
// and "duration", as a property list in XML or binary form.

// The tracks the bytes hold, in file order. An element counts only when its five texts are there,
// are texts and are not empty and its duration, a number or a numeric text read as an integer, is
// at least one second; anything else, and bytes that are no property list array, give none.
QList<CMusicPtr> readLegacyDownloads(const QByteArray &bytes);
