/*
 * Declares the properties and slots that the D-Bus adaptors look up by name on their parent
 * object, so spelling and types here have to match the MPRIS interfaces. Nothing is stored but the
 * centre: changing values are asked of it at each read, and the fixed ones answer inline.
 */
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class NowPlayingInfoCenter;

// The object behind the generated MPRIS2 adaptors: their properties and methods, read from and
// handed to the now-playing centre. Transport methods become remote-control events.
class MPRIS2 : public QObject
{
    Q_OBJECT
    // org.mpris.MediaPlayer2
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
    // org.mpris.MediaPlayer2.Player
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanControl)
    Q_PROPERTY(bool CanGoPrevious READ CanControl)
    Q_PROPERTY(bool CanPlay READ CanControl)
    Q_PROPERTY(bool CanPause READ CanControl)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // The centre also becomes the QObject parent and deletes this object, so it must be created on
    // the heap.
    explicit MPRIS2(NowPlayingInfoCenter *center);

    bool CanQuit() const { return false; }
    bool CanRaise() const { return false; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }
    QString PlaybackStatus() const;
    // Also read as MinimumRate and MaximumRate, so clients see a range of 1 to 1 and have no other
    // speed to offer.
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const;
    double Volume() const;
    // Behind the only writable property; it asks for a change and does not store one.
    void SetVolume(double volume);
    qlonglong Position() const;
    bool CanSeek() const { return false; }
    // Answers for five properties, including CanGoNext and CanGoPrevious, so those stay true even
    // at the ends of a list.
    bool CanControl() const { return true; }

public Q_SLOTS:
    void Raise() {}
    void Quit() {}
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Seeking and opening addresses are not offered (CanSeek is false; no URI schemes).
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    NowPlayingInfoCenter *m_center;
};
