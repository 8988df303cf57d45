#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The text between the first occurrence of `start` in `innerString` and the next occurrence of
// `end` after it (or the end of the text when `end` does not follow). Markers are matched ignoring
// letter case. None when `start` does not occur or nothing lies between the markers.
// Serves both the class-level and the instance form: the receiver is simply `innerString`.
std::optional<QString> stringBetweenString(QStringView start, QStringView end, QStringView innerString);
