/*
 * Drives a now-playing centre over the real session bus and checks both directions of traffic.
 * Titles, status and volume go in through the centre's setters and are read back by playerctl, a
 * separate process, or recorded by an observer on a second bus connection. Commands from playerctl
 * come back as remote-control events for the current first responder, or as a volume request
 * signal. The centre and its events object live as long as the test object, so info, status and
 * volume left by one test are still there in the next. Tests therefore set the values they depend
 * on first.
 */
#include "NowPlayingInfoCenter.h"
#include "RemoteControlEvents.h"
#include "SharedInstance.h"

#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

// Keeps the subtype of each event it is given, so a test can check both which events came and how
// many. Built with false it turns down first-responder status.
class Responder : public RemoteControlResponder
{
public:
    explicit Responder(bool canBecome = true) : m_canBecome(canBecome) {}
    bool canBecomeFirstResponder() const override { return m_canBecome; }
    void remoteControlReceivedWithEvent(const RemoteControlEvent &event) override { events.append(event.subtype); }

    QList<quint32> events;

private:
    bool m_canBecome;
};

// Listens to PropertiesChanged on a connection of its own, as a desktop would.
class PropertiesObserver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> changes;

    // Returns false if the subscription could not be made. Signals are delivered through the event
    // loop, so changes fills up only while the test waits, not during the calls that cause them.
    bool listen()
    {
        m_bus = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer")));
        // The empty service name matches any sender; path, interface and signal name do the
        // filtering. The slot's argument types have to match the signal's (string, map, string
        // list), or the connection is refused.
        return m_bus->connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                              this, SLOT(changed(QString, QVariantMap, QStringList)));
    }
    // Gives up the connection's name; the connection itself closes once m_bus, the remaining
    // reference, is destroyed just after this body. A later observer can then open a new one under
    // the same name.
    ~PropertiesObserver() override { QDBusConnection::disconnectFromBus(QStringLiteral("observer")); }

public Q_SLOTS:
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        // PropertiesChanged is shared by all interfaces on the object path, so changes of other
        // interfaces have to be dropped here or they would upset the counts.
        if (interface == u"org.mpris.MediaPlayer2.Player")
            changes.append(properties);
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

// Times are in seconds. 250.5 is exact in binary floating point, so the length read back can be
// compared as text.
QVariantMap info(const QString &title, double elapsed, const QImage &artwork = {})
{
    QVariantMap map{{MPMediaItemPropertyTitle, title},
                    {MPMediaItemPropertyArtist, QStringLiteral("Кино")},
                    {MPMediaItemPropertyPlaybackDuration, 250.5f},
                    {MPNowPlayingInfoPropertyElapsedPlaybackTime, elapsed}};
    // A null image leaves the key out altogether, which is how a track without a cover is
    // described.
    if (!artwork.isNull())
        map.insert(MPMediaItemPropertyArtwork, artwork);
    return map;
}

} // namespace

class TestNowPlaying : public QObject
{
    Q_OBJECT

    // Runs playerctl against our player while the event loop serves its calls.
    static QString playerctl(const QStringList &arguments, int *exitCode = nullptr)
    {
        // Failure to start or finish is reported as a marker text that no expected output equals,
        // and exitCode is then left as the caller set it. Callers start it at -1 so that this
        // cannot pass for success.
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=zarnik")} + arguments);
        if (!process.waitForStarted(5000))
            return QStringLiteral("<not started>");
        // playerctl waits for replies that this very process must send. The spy's wait runs the
        // event loop, whereas QProcess::waitForFinished would block it and both sides would wait
        // for each other.
        QSignalSpy finished(&process, &QProcess::finished);
        if (!finished.wait(20000))
            return QStringLiteral("<timed out>");
        if (exitCode)
            *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // As the composition root makes them: the events first, installed for the responders.
    Installed<RemoteControlEvents> m_events;
    // Has to stay below m_events: members are constructed in declaration order and destroyed in
    // reverse, so the events object exists before the centre takes it and outlives it.
    NowPlayingInfoCenter m_center{*m_events};

    NowPlayingInfoCenter &center() { return m_center; }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the run early with a clear message when the client program is not installed.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "install playerctl");
        // The last part of the bus name is what --player=zarnik selects in playerctl().
        QCOMPARE(center().serviceName(), QStringLiteral("org.mpris.MediaPlayer2.zarnik"));
    }

    // The hook that screens use: events reach the first responder while the application receives
    // them, and nobody else.
    void firstResponderHook()
    {
        // Delivery needs two things at once, a first responder and receiving switched on, and
        // sendEvent returns whether the event was delivered. The steps below take away one
        // condition at a time.
        RemoteControlEvents &events = RemoteControlEvents::shared();
        RemoteControlEvent play;
        play.subtype = RemoteControlEvent::UIEventSubtypeRemoteControlPlay;
        Responder a;
        Responder refusing(false);
        QVERIFY(!events.isReceivingRemoteControlEvents());

        QVERIFY(events.becomeFirstResponder(&a));
        QVERIFY(!events.sendEvent(play)); // not receiving yet
        QVERIFY(a.events.isEmpty());
        events.beginReceivingRemoteControlEvents();
        QVERIFY(events.sendEvent(play));
        QCOMPARE(a.events, QList<quint32>{100});

        // A responder that refuses does not displace the one already in place.
        QVERIFY(!events.becomeFirstResponder(&refusing));
        QCOMPARE(events.firstResponder(), &a);
        {
            Responder b;
            QVERIFY(events.becomeFirstResponder(&b));
            events.resignFirstResponder(&a); // not first responder: no effect
            QCOMPARE(events.firstResponder(), &b);
            QVERIFY(events.sendEvent(play));
            QCOMPARE(b.events, QList<quint32>{100});
            QCOMPARE(a.events.size(), 1);
        } // b goes away and with it its first-responder status
        // The status is cleared, not handed back: a was first responder before b but has to ask
        // again, as it does below.
        QCOMPARE(events.firstResponder(), nullptr);
        QVERIFY(!events.sendEvent(play));

        QVERIFY(events.becomeFirstResponder(&a));
        events.endReceivingRemoteControlEvents();
        QVERIFY(!events.sendEvent(play));
        events.resignFirstResponder(&a);
        QCOMPARE(events.firstResponder(), nullptr);
    }

    // A real MPRIS client reads what is playing.
    void desktopReadsTheNowPlayingInfo()
    {
        // Width and height differ so that a cover written with its sides swapped would fail the
        // size check.
        QImage cover(8, 6, QImage::Format_RGB32);
        cover.fill(Qt::red);
        center().setNowPlayingInfo(info(QStringLiteral("Группа крови"), 12.25, cover));
        center().setPlaybackStatus(NowPlayingInfoCenter::PlaybackStatus::Playing);

        // All fields are printed on one line, separated by a character that none of the test
        // values contains, so the split gives five parts even if one is empty.
        const QStringList fields =
                playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                           QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}|{{mpris:artUrl}}")})
                        .split(u'|');
        QCOMPARE(fields.size(), 5);
        // playerctl prints an object path in quotes.
        QVERIFY(fields.at(0).startsWith(QStringLiteral("'/org/mpris/MediaPlayer2/zarnik/track/")));
        QCOMPARE(fields.at(1), QStringLiteral("Группа крови"));
        QCOMPARE(fields.at(2), QStringLiteral("Кино"));
        // MPRIS gives lengths in microseconds: 250.5 s × 1,000,000 = 250500000.
        QCOMPARE(fields.at(3), QStringLiteral("250500000"));
        const QUrl art(fields.at(4));
        QVERIFY(art.isLocalFile());
        // The cover is handed over as a file in the cache directory, since the client gets only a
        // URL. Reading it back must give the exact red, so the image has to be stored without
        // loss.
        QVERIFY(art.toLocalFile().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));
        const QImage written(art.toLocalFile());
        QCOMPARE(written.size(), cover.size());
        QCOMPARE(written.pixelColor(3, 3), QColor(Qt::red));

        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
        center().setPlaybackStatus(NowPlayingInfoCenter::PlaybackStatus::Paused);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
        // Read while paused: a client moves a playing position on by itself.
        QCOMPARE(playerctl({QStringLiteral("position")}).toDouble(), 12.25);

        // Without a cover there is no art; the track is still the same one.
        center().setNowPlayingInfo(info(QStringLiteral("Группа крови"), 13));
        // A missing artUrl prints as nothing, so the expected line is the earlier track id
        // followed by the bare separator. The elapsed time went from 12.25 to 13 and the cover
        // went away, yet the id must not change.
        QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), QStringLiteral("{{mpris:trackid}}|{{mpris:artUrl}}")}),
                 fields.at(0) + u'|');

        center().setNowPlayingInfo({});
        // Empty info maps to the object path that MPRIS reserves for no track. This is read from
        // the centre directly, without a round trip over the bus.
        QCOMPARE(center().metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }

    // The desktop's transport commands arrive as remote-control events of type 2.
    void desktopCommandsBecomeRemoteControlEvents_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<quint32>("subtype");
        // Play-pause has a subtype of its own, 103: it is passed on as a toggle and not resolved
        // into play or pause.
        QTest::newRow("play") << "play" << quint32(100);
        QTest::newRow("pause") << "pause" << quint32(101);
        QTest::newRow("stop") << "stop" << quint32(102);
        QTest::newRow("play-pause") << "play-pause" << quint32(103);
        QTest::newRow("next") << "next" << quint32(104);
        QTest::newRow("previous") << "previous" << quint32(105);
    }

    void desktopCommandsBecomeRemoteControlEvents()
    {
        QFETCH(QString, command);
        QFETCH(quint32, subtype);
        Responder screen;
        // A new responder for each row starts with an empty list, so events of earlier commands
        // cannot be counted again.
        QVERIFY(RemoteControlEvents::shared().becomeFirstResponder(&screen));
        RemoteControlEvents::shared().beginReceivingRemoteControlEvents();
        int exitCode = -1;
        playerctl({command}, &exitCode);
        QCOMPARE(exitCode, 0);
        // The event is polled for because playerctl's exit does not promise that it has been
        // handled yet. Comparing the whole list also catches a wrong extra event before it.
        QTRY_COMPARE(screen.events, QList<quint32>{subtype});
        RemoteControlEvents::shared().endReceivingRemoteControlEvents();
    }

    // PropertiesChanged names exactly the values that changed: not the ten-a-second elapsed time.
    void propertiesChangedOnlyForChangedValues()
    {
        // The starting values are set before the observer subscribes; everything after that is
        // measured against them.
        center().setNowPlayingInfo(info(QStringLiteral("Кукушка"), 1));
        center().setPlaybackStatus(NowPlayingInfoCenter::PlaybackStatus::Playing);
        center().setVolume(1);
        PropertiesObserver observer;
        QVERIFY(observer.listen());

        // Only the elapsed time moves here, from 1.1 to 1.5 in steps of 0.1, so none of the five
        // calls may be announced. Setting Playing again after the loop is no change either.
        for (int tick = 0; tick < 5; ++tick) // progress ticks
            center().setNowPlayingInfo(info(QStringLiteral("Кукушка"), 1.1 + tick * 0.1));
        center().setPlaybackStatus(NowPlayingInfoCenter::PlaybackStatus::Playing);
        // From here on there are three real changes, each expected as one signal and in this
        // order: new metadata, Stopped, volume 0.5.
        center().setNowPlayingInfo(info(QStringLiteral("Звезда по имени Солнце"), 0));
        center().setPlaybackStatus(NowPlayingInfoCenter::PlaybackStatus::Stopped);
        center().setVolume(0.5);

        QTRY_COMPARE(observer.changes.size(), 3);
        // Reaching three is not enough: the extra wait gives a surplus signal time to arrive and
        // break the second count.
        QTest::qWait(200);
        QCOMPARE(observer.changes.size(), 3);
        QCOMPARE(observer.changes.at(0).keys(), QStringList{QStringLiteral("Metadata")});
        // A map nested inside a variant arrives from the bus as a QDBusArgument still to be
        // unpacked, hence qdbus_cast. The plain values below can be compared as they are.
        const QVariantMap metadata = qdbus_cast<QVariantMap>(observer.changes.at(0).value(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Звезда по имени Солнце"));
        QCOMPARE(observer.changes.at(1), (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}}));
        QCOMPARE(observer.changes.at(2), (QVariantMap{{QStringLiteral("Volume"), 0.5}}));
    }

    void desktopSetsTheVolume()
    {
        // The spy is in place before the centre's own setVolume, so the final count of 1 also
        // proves that a volume set by the application is not reported as a request.
        QSignalSpy requested(&center(), &NowPlayingInfoCenter::volumeChangeRequested);
        center().setVolume(0.8);
        QCOMPARE(playerctl({QStringLiteral("volume")}).toDouble(), 0.8);
        int exitCode = -1;
        playerctl({QStringLiteral("volume"), QStringLiteral("0.3")}, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toDouble(), 0.3);
    }
};

// The moc file has to be included below because the Q_OBJECT classes are defined in this source
// file and not in a header.
ZARNIK_TEST_MAIN(TestNowPlaying)
#include "tst_nowplaying.moc"
