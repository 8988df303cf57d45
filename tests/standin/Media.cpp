#include "Media.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>

#include <cmath>
#include <memory>
#include <vector>

namespace standin {

namespace {

struct Tone {
    double frequency;
    int wave; // audiotestsrc: 0 sine, 3 triangle
};

// A few notes that are easy to tell apart by ear.
constexpr Tone kTones[] = {
    {440.00, 0}, {523.25, 3}, {329.63, 0}, {392.00, 3}, {587.33, 0}, {261.63, 3},
};
constexpr int kToneSeconds = 5;
constexpr int kRate = 44100;
constexpr int kSamplesPerBuffer = 1024;

// Tone 1, for example, is stored as "tone-1-523.25hz-w3-5s.mp3". prepare() builds the name in
// three separate loops and relies on getting the same one each time.
QString toneFileName(int index)
{
    const Tone &tone = kTones[index];
    // Every parameter is in the name, so a changed tone is made afresh rather than read stale.
    return QStringLiteral("tone-%1-%2hz-w%3-%4s.mp3").arg(index).arg(tone.frequency, 0, 'f', 2).arg(tone.wave).arg(kToneSeconds);
}

QStringList encoderArguments(int index, const QString &path)
{
    const Tone &tone = kTones[index];
    // audiotestsrc counts in whole buffers, so the length is rounded up: 5 * 44100 / 1024 is
    // 215.3, which gives 216 buffers or about 5.02 seconds.
    const int buffers = int(std::ceil(double(kToneSeconds) * kRate / kSamplesPerBuffer));
    // The arguments reach gst-launch without a shell, so "!" and a path with spaces need no
    // quoting.
    return {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=%1").arg(buffers),
            QStringLiteral("samplesperbuffer=%1").arg(kSamplesPerBuffer), QStringLiteral("volume=0.2"),
            QStringLiteral("freq=%1").arg(tone.frequency, 0, 'f', 2), QStringLiteral("wave=%1").arg(tone.wave),
            QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=%1,channels=2").arg(kRate), QStringLiteral("!"),
            QStringLiteral("lamemp3enc"), QStringLiteral("target=bitrate"), QStringLiteral("bitrate=128"),
            QStringLiteral("cbr=true"), QStringLiteral("!"), QStringLiteral("filesink"),
            QStringLiteral("location=") + path};
}

// Stable across runs and platforms, unlike qHash.
quint32 stableHash(const QByteArray &bytes)
{
    // Unsigned arithmetic wraps on overflow, which the hash depends on. The cast to quint8 keeps
    // bytes above 127 from being sign-extended where char is signed, so platforms agree.
    quint32 hash = 2166136261u;
    for (char c : bytes)
        hash = (hash ^ quint8(c)) * 16777619u;
    return hash;
}

QColor colourFrom(const QByteArray &digest, int offset, int saturation, int value)
{
    // Scales a byte to a hue: 128 becomes 180 and 255 becomes 358, within the 0 to 359 that
    // fromHsv() accepts.
    const int hue = (quint8(digest.at(offset % digest.size())) * 360) / 256;
    return QColor::fromHsv(hue, saturation, value);
}

// A quality of -1 leaves the choice to Qt. If the image cannot be saved, the array can stay empty,
// which StandIn::image() answers with 404.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace

// Works in three passes: start an encoder for each missing tone, wait for them and rename their
// output, then load the files in the order of kTones.
bool StreamFiles::prepare(const QString &folder, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));

    constexpr int toneCount = int(std::size(kTones));
    // A slot stays null when its file is already there. On an early return the vector destroys the
    // encoders still running, and QProcess kills its process when destroyed.
    std::vector<std::unique_ptr<QProcess>> encoders(toneCount);
    QString launcher;
    for (int i = 0; i < toneCount; ++i) {
        const QString path = QDir(folder).filePath(toneFileName(i));
        // The size is 0 for a missing file as well as for an empty one, so both are made again.
        if (QFileInfo(path).size() > 0)
            continue;
        // Looked up only once a tone is missing, so a complete folder needs no GStreamer
        // installed.
        if (launcher.isEmpty())
            launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        if (launcher.isEmpty())
            return fail(QStringLiteral("gst-launch-1.0 is missing (Debian: gstreamer1.0-tools, gstreamer1.0-plugins-good)"));
        // Written beside the final name and renamed when whole, so an interrupted start leaves
        // nothing that a later one would take for a finished file.
        encoders[i] = std::make_unique<QProcess>();
        encoders[i]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        encoders[i]->start(launcher, encoderArguments(i, path + QStringLiteral(".part")));
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < toneCount; ++i) {
        if (!encoders[i])
            continue;
        QProcess &encoder = *encoders[i];
        const QString path = QDir(folder).filePath(toneFileName(i));
        // The encoders share one limit of 30 seconds: after 12 have passed, the next wait gets at
        // most 18. The lower bound of 1 matters because a negative timeout would wait forever.
        const bool done = encoder.waitForFinished(int(qMax<qint64>(1, 30000 - clock.elapsed())));
        if (!done || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0) {
            encoder.kill();
            encoder.waitForFinished(1000);
            QFile::remove(path + QStringLiteral(".part"));
            return fail(QStringLiteral("encoding %1 with lamemp3enc failed (Debian: gstreamer1.0-plugins-good)")
                                .arg(toneFileName(i)));
        }
        // QFile::rename() does not overwrite, so an empty file left under the final name has to go
        // first.
        QFile::remove(path);
        if (!QFile::rename(path + QStringLiteral(".part"), path))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }

    // Without this a second prepare() would append the tones again and change which one a stream
    // name maps to.
    m_files.clear();
    for (int i = 0; i < toneCount; ++i) {
        QFile file(QDir(folder).filePath(toneFileName(i)));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        m_files.append(file.readAll());
        if (m_files.last().isEmpty())
            return fail(QStringLiteral("%1 is empty").arg(file.fileName()));
    }
    return true;
}

const QByteArray &StreamFiles::fileFor(const QString &stream) const
{
    // The list must not be empty, as its size is the divisor. The reference points into m_files
    // and holds until the next prepare().
    return m_files.at(qsizetype(stableHash(stream.toUtf8()) % quint32(m_files.size())));
}

// Digest bytes 0 and 1 colour the ground, 2 and 3 shift the record, and 4 colours its label.
QByteArray coverPNG(const QByteArray &key, int size)
{
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient ground(0, 0, size, size);
    ground.setColorAt(0, colourFrom(digest, 0, 170, 200));
    ground.setColorAt(1, colourFrom(digest, 1, 200, 70));
    painter.fillRect(image.rect(), ground);

    // A record: grooves, then a label in a third colour.
    const QPointF centre(size * (0.44 + quint8(digest.at(2)) / 2048.0), size * (0.44 + quint8(digest.at(3)) / 2048.0));
    const double radius = size * 0.42;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(18, 18, 18, 235));
    painter.drawEllipse(centre, radius, radius);
    QPen groove(QColor(255, 255, 255, 28));
    groove.setWidthF(qMax(1.0, size / 150.0));
    painter.setPen(groove);
    painter.setBrush(Qt::NoBrush);
    // Eight rings, from 0.95 down to 0.46 of the radius, which stops short of the label at 0.33.
    for (double r = radius * 0.95; r > radius * 0.4; r -= radius * 0.07)
        painter.drawEllipse(centre, r, r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourFrom(digest, 4, 140, 240));
    painter.drawEllipse(centre, radius * 0.33, radius * 0.33);
    painter.setBrush(QColor(18, 18, 18));
    painter.drawEllipse(centre, radius * 0.04, radius * 0.04);
    // Painting has to be ended before the image is read for encoding.
    painter.end();
    return encode(image, "PNG");
}

// Both ground colours take their hue from byte 0 and differ in saturation and brightness; the
// figure's hue comes from byte 5.
QByteArray avatarJPEG(qint64 uid, int size)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::number(uid), QCryptographicHash::Sha1);
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient ground(size * 0.3, size * 0.2, size * 1.1);
    ground.setColorAt(0, colourFrom(digest, 0, 90, 230));
    ground.setColorAt(1, colourFrom(digest, 0, 160, 120));
    painter.fillRect(image.rect(), ground);

    // Head and shoulders.
    const QColor figure = colourFrom(digest, 5, 40, 250);
    painter.setPen(Qt::NoPen);
    painter.setBrush(figure);
    painter.drawEllipse(QPointF(size * 0.5, size * 0.4), size * 0.19, size * 0.21);
    QPainterPath shoulders;
    // The centre lies below the lower edge, so only the top of the ellipse shows. At 100 pixels it
    // begins at 66, just under the head, which ends at 61.
    shoulders.addEllipse(QPointF(size * 0.5, size * 1.02), size * 0.38, size * 0.36);
    painter.drawPath(shoulders);
    painter.end();
    return encode(image, "JPEG", 88);
}

QByteArray cameraPlaceholderPNG(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(236, 239, 242));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(189, 198, 208));
    painter.drawRoundedRect(QRectF(size * 0.24, size * 0.34, size * 0.52, size * 0.36), size * 0.06, size * 0.06);
    painter.drawRect(QRectF(size * 0.40, size * 0.28, size * 0.2, size * 0.08));
    // The lens is painted in the background colour, so it looks like a hole in the camera.
    painter.setBrush(QColor(236, 239, 242));
    painter.drawEllipse(QPointF(size * 0.5, size * 0.52), size * 0.12, size * 0.12);
    painter.end();
    return encode(image, "PNG");
}

} // namespace standin
