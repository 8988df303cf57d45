#pragma once

#include <QPixmap>

// The marks every track row carries, so that a track reads the same in each list.
namespace TrackMarks {

// A small orange triangle pointing at the title: the track plays.
QPixmap playingMark(qreal ratio);
// An orange dot: the track is kept on the device.
QPixmap downloadedMark(qreal ratio);

} // namespace TrackMarks
