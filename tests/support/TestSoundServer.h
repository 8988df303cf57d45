#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace test {

// A private PulseAudio server for this test process, with one null sink ("zarnik_null") as the
// default output, so that playback runs for real on a machine without a sound card. It must be
// started before the first audio client of the process: it points this process's PulseAudio clients at
// itself through the environment. Stopped when destroyed.
class TestSoundServer
{
public:
    TestSoundServer();
    ~TestSoundServer();
    TestSoundServer(const TestSoundServer &) = delete;
    TestSoundServer &operator=(const TestSoundServer &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    // Another null sink; its module index, or -1.
    int loadNullSink(const QString &name, const QString &description);
    bool unloadModule(int index);
    // The sink name of each stream that plays now, in the server's order.
    QStringList sinksOfPlayback() const;

private:
    bool pactl(const QStringList &arguments, QByteArray *output = nullptr) const;

    QTemporaryDir m_dir;
    QProcess m_server;
    bool m_running = false;
    QString m_error;
};

} // namespace test
