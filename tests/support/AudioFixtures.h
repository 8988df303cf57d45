#pragma once

#include <QByteArray>
#include <QString>

namespace test {

// A PCM WAV file of a quiet tone, made in memory.
QByteArray wavData(double seconds, int sampleRate = 22050);
// The same as MP3, encoded by GStreamer's lamemp3enc (gst-launch-1.0); empty when it is missing.
QByteArray mp3Data(double seconds);
// MP3 when an encoder is there, WAV otherwise: both play from a file named *.mp3.
QByteArray trackData(double seconds);
bool writeFile(const QString &path, const QByteArray &data);

} // namespace test
