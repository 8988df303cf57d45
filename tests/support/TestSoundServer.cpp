/*
 * Starts a PulseAudio daemon as a child process and points this process's audio clients at it
 * through environment variables. The constructor does the whole start-up and blocks until the
 * daemon answers; on failure it returns early with m_error set and m_running still false. The
 * environment must be set before the first pactl call, because that child finds the server through
 * what it inherits. The module and stream queries all go through pactl() and read its text output.
 */
#include "TestSoundServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QThread>

namespace test {

TestSoundServer::TestSoundServer()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        m_error = QStringLiteral("pulseaudio or pactl is not installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    const QString clientConfig = m_dir.filePath(QStringLiteral("client.conf"));
    QFile config(clientConfig);
    // Without "autospawn = no" a client that finds no server could start one of its own, and the
    // test would then talk to the wrong daemon.
    if (!config.open(QIODevice::WriteOnly) || config.write("autospawn = no\n") <= 0) {
        m_error = QStringLiteral("cannot write the client configuration");
        return;
    }
    // Closing flushes the file, so that it is complete before a client reads it.
    config.close();
    // Clients of this process (Qt, GStreamer's pulsesink, pactl) find the server through these.
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socket));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig));
    qputenv("PULSE_COOKIE", QFile::encodeName(m_dir.filePath(QStringLiteral("cookie"))));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))));
    qputenv("PULSE_STATE_PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));

    // Left alone by a crashed test, the server goes once it has had no client for 30 s.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(pulseaudio,
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=30"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--realtime=no"),
                    QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
                    QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                    QStringLiteral("-L"),
                    QStringLiteral("module-null-sink sink_name=zarnik_null sink_properties=device.description=Speakers")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return;
    }
    // A started process is not yet a ready server. The loop ends early if the daemon dies, and
    // otherwise tries again every 50 ms.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        // The socket file can exist before the daemon answers on it, so a successful "pactl info"
        // is the real proof. Testing for the file first saves starting a process in vain.
        if (QFile::exists(socket) && pactl({QStringLiteral("info")})) {
            m_running = true;
            return;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pulseaudio did not become ready");
}

TestSoundServer::~TestSoundServer()
{
    // Covers both a constructor that gave up before the start and a daemon that has already left
    // by itself.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool TestSoundServer::pactl(const QStringList &arguments, QByteArray *output) const
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // Waiting also fails when pactl could not be started, so false covers a missing program, a
    // timeout, a crash and a non-zero exit code.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

int TestSoundServer::loadNullSink(const QString &name, const QString &description)
{
    QByteArray output;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                QStringLiteral("sink_properties=device.description=") + description},
               &output))
        return -1;
    bool ok = false;
    // On success "load-module" prints the new module's index, for example "23\n"; trimming leaves
    // "23". Text that is not a number gives -1, like a failed call.
    const int index = output.trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool TestSoundServer::unloadModule(int index)
{
    return pactl({QStringLiteral("unload-module"), QString::number(index)});
}

} // namespace test

namespace test {

QStringList TestSoundServer::sinksOfPlayback() const
{
    QByteArray inputs;
    QByteArray sinks;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &inputs)
        || !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks))
        return {};
    // "index<TAB>name<TAB>..." for sinks; "index<TAB>sink index<TAB>..." for their inputs.
    QHash<QByteArray, QString> names;
    for (const QByteArray &line : sinks.split('\n')) {
        // The output ends in a newline, so the last piece is empty and has a single field; the
        // size check skips it.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1)
            names.insert(fields.at(0), QString::fromUtf8(fields.at(1)));
    }
    QStringList result;
    for (const QByteArray &line : inputs.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // An input line "7<TAB>1<TAB>..." plays on sink 1, so names["1"] is its result. A sink
        // missing from the second listing, for instance one loaded or removed in between, gives a
        // null string but keeps its place in the list.
        if (fields.size() > 1)
            result.append(names.value(fields.at(1)));
    }
    return result;
}

} // namespace test
