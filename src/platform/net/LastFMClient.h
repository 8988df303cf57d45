#pragma once

#include "HTTPClient.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Why a Last.fm call failed: the service's own error code and message when it refused, otherwise
// an HTTPError code and the platform's description.
struct LastFMError {
    int code = 0;
    QString description;
};

// The Last.fm web-service client: its keys, the user's session, the mobile-session sign-in, the
// scrobble and the sign-out. Writes are signed POSTs (api_sig); replies are XML. The session key
// and the password are secrets: they travel only in POST bodies and are never logged. Storing
// the session between runs (the credential store) is the caller's business. Handlers run once,
// on the main thread; main thread only.
class LastFMClient
{
public:
    using Success = std::function<void(const QVariantMap &result)>;
    using Failure = std::function<void(const LastFMError &error)>;
    using Parameters = QList<QPair<QString, QString>>;

    static LastFMClient &sharedClient();

    explicit LastFMClient(HTTPClient &http);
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

    // auth.getMobileSession. Success gets the reply's session elements present: "key", "name",
    // "subscriber". Sets nothing on the client. The password goes only to an https endpoint (or
    // one on the loopback interface, for a local stand-in).
    HTTPOperationPtr getSessionForUser(const QString &username, const QString &password, Success success,
                                       Failure failure);

    // track.scrobble with the session. Success gets "accepted" and "ignored". Without a session
    // nothing is sent and failure runs.
    HTTPOperationPtr sendScrobbledTrack(const QString &track, const QString &artist, const std::optional<QString> &album,
                                        double duration, double timestamp, Success success, Failure failure);

    // Forgets the session and the user name.
    void logout();

    // md5 of every name and value, sorted by name, followed by the secret ("format" and
    // "callback" are not signed).
    static QString apiSignature(const Parameters &parameters, const QString &secret);

    // How a reply body reads for `method`: the service's refusal or an unreadable reply as the
    // error, otherwise the fields success gets. Any bytes at all may be given.
    struct Reply {
        std::optional<LastFMError> error;
        QVariantMap result;
    };
    static Reply readReply(const QString &method, const QByteArray &body);
    // The service's refusal in the body of a failed request, if it holds one.
    static std::optional<LastFMError> readRefusal(const QByteArray &body);

private:
    HTTPOperationPtr post(const QString &method, Parameters parameters, Success success, Failure failure);

    HTTPClient &m_http;
    QString m_apiKey;
    QString m_apiSecret;
    std::optional<QString> m_session;
    std::optional<QString> m_username;
};
