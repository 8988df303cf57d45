#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace test {

// One running stand-in (zarnik-standin) with the product's VK, Last.fm and configuration
// addresses pointed at it, and a sign-in given by its page, for tests that reach the services only
// through the product's own clients, as the application does.
class StandInSession
{
public:
    StandInSession() = default;
    ~StandInSession();
    StandInSession(const StandInSession &) = delete;
    StandInSession &operator=(const StandInSession &) = delete;

    struct Options {
        // HTTPS with the certificates of this run; their authority joins this process's CA list
        // (and only this process's), so verification stays on.
        bool tls = false;
        // A catalogue file in place of the stand-in's own; empty: its own.
        QString catalogue;
    };

    // Starts the stand-in, points the endpoints at it and signs in on its page. On failure the
    // reason is in errorString().
    bool start();
    bool start(const Options &options);
    // Steers a stand-in another process started, at that base address, without signing in.
    void attach(const QString &base);
    void stop();
    QString errorString() const { return m_error; }

    QString base() const { return m_base; }
    // With TLS: the PEM file of the run's certificate authority.
    QString caPath() const { return m_caPath; }
    // Adds the authority in that file to this process's CA list, before the first request.
    static bool trustCertificateAuthority(const QString &caPath);
    QString token() const { return m_token; }
    QString userID() const { return m_userID; }

    // Makes the current composition root signed in with this session's token, configured for this
    // version, as a signed-in start would find it.
    void signIn() const;

    // The stand-in's record of the requests to one route (empty: all), oldest first.
    QJsonArray recorded(const QString &route = QString()) const;
    // The value of a recorded request's parameter, from its query or its form; null when it has none.
    static QString parameter(const QJsonValue &request, const QString &name);
    // Forgets the recorded requests, the faults, or both and the state (sign-ins stay).
    bool clearRecorded() const;
    bool setFault(const QString &route, const QJsonObject &fault) const;
    bool clearFaults() const;
    bool setStreamsEnabled(bool enabled) const;

    static constexpr int kWaitMs = 15000;

private:
    bool signInOnThePage();
    // One control request; the answer's body, or none when it failed or took too long.
    std::optional<QByteArray> control(const QByteArray &verb, const QString &path, const QByteArray &body = {}) const;

    QTemporaryDir m_work;
    QProcess m_process;
    QString m_base;
    QString m_caPath;
    QString m_token;
    QString m_userID;
    QString m_error;
};

} // namespace test
