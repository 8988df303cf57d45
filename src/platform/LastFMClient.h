#pragma once

#include <QString>

#include <optional>

// The Last.fm web-service client: its keys and the user's session. The session key is a secret:
// it is kept in memory here (the credential store keeps it between runs) and never logged.
class LastFMClient
{
public:
    static LastFMClient &sharedClient();

    LastFMClient() = default;
    LastFMClient(const LastFMClient &) = delete;
    LastFMClient &operator=(const LastFMClient &) = delete;

    QString apiKey() const { return m_apiKey; }
    void setAPIKey(const QString &apiKey) { m_apiKey = apiKey; }
    QString apiSecret() const { return m_apiSecret; }
    void setAPISecret(const QString &apiSecret) { m_apiSecret = apiSecret; }

    std::optional<QString> session() const { return m_session; }
    void setSession(const std::optional<QString> &session) { m_session = session; }
    std::optional<QString> username() const { return m_username; }
    void setUsername(const std::optional<QString> &username) { m_username = username; }

private:
    QString m_apiKey;
    QString m_apiSecret;
    std::optional<QString> m_session;
    std::optional<QString> m_username;
};
