#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {

// A few short tones as MP3, encoded once by GStreamer's lamemp3enc into the work folder and read
// from there on every later start. Every stream address plays one of them, whatever duration the
// catalogue announces for it.
class StreamFiles
{
public:
    // Makes what is missing (all encoders at once) and loads every file. False with a reason when
    // the encoder is missing or fails.
    bool prepare(const QString &folder, QString *error);
    qsizetype count() const { return m_files.size(); }
    // The file for a stream, the same one every time for the same name.
    const QByteArray &fileFor(const QString &stream) const;

private:
    QList<QByteArray> m_files;
};

// Covers and avatars drawn from a key: the same key gives the same picture.
QByteArray coverPNG(const QByteArray &key, int size);
QByteArray avatarJPEG(qint64 uid, int size);
QByteArray cameraPlaceholderPNG(int size); // VK's picture for a user without a photo

} // namespace standin
