/*
 * Produces test audio as byte arrays, in one of two ways. The MP3 path runs an external GStreamer
 * pipeline into a temporary directory and reads the file back; the WAV path computes header and
 * samples in memory. An empty array from the MP3 path stands for any failure there, and
 * trackData() takes it as the signal to fall back to WAV.
 */
#include "AudioFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace test {

namespace {

void appendLE32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLE16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray wavData(double seconds, int sampleRate)
{
    const int frames = int(std::lround(seconds * sampleRate));
    QByteArray samples;
    samples.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        // A 440 Hz sine with a peak of 1000 out of 32767, about 3 percent of full scale.
        const auto value = qint16(1000 * std::sin(2 * M_PI * 440.0 * i / sampleRate));
        appendLE16(samples, quint16(value));
    }
    QByteArray wav("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. One
    // second at 22050 Hz has 44100 sample bytes and gives 44136.
    appendLE32(wav, quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    appendLE32(wav, 16);
    appendLE16(wav, 1); // PCM
    appendLE16(wav, 1); // mono
    appendLE32(wav, quint32(sampleRate));
    // Bytes per second: one channel of two bytes per frame. The next two fields, 2 bytes per frame
    // and 16 bits per sample, must agree with it.
    appendLE32(wav, quint32(sampleRate * 2));
    appendLE16(wav, 2);
    appendLE16(wav, 16);
    wav += "data";
    appendLE32(wav, quint32(samples.size()));
    return wav + samples;
}

QByteArray mp3Data(double seconds)
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    QTemporaryDir dir;
    if (launcher.isEmpty() || !dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("track.mp3"));
    const int rate = 44100;
    const int samplesPerBuffer = 1024;
    // Rounded up to whole buffers: one second needs 43.07 and gets 44, about 1.02 seconds of
    // sound.
    const int buffers = int(std::ceil(seconds * rate / samplesPerBuffer));
    QProcess encoder;
    encoder.start(launcher, {QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
                             QStringLiteral("num-buffers=%1").arg(buffers),
                             QStringLiteral("samplesperbuffer=%1").arg(samplesPerBuffer), QStringLiteral("volume=0.05"),
                             QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=%1,channels=1").arg(rate),
                             QStringLiteral("!"), QStringLiteral("lamemp3enc"), QStringLiteral("!"),
                             QStringLiteral("filesink"), QStringLiteral("location=") + path});
    // Also false when the launcher could not be started.
    if (!encoder.waitForFinished(30000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray trackData(double seconds)
{
    const QByteArray mp3 = mp3Data(seconds);
    return mp3.isEmpty() ? wavData(seconds) : mp3;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as a failure, as does the -1 that write() returns on error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace test
