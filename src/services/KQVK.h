#pragma once

#include "HTTPClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CookieStorage;
class Keychain;
class NetworkActivity;
class QObject;
class UserDefaults;
class ZRSettings;

// The client of the VK API: the stored sign-in, sign-out and the six API requests. Replies are
// handed back as decoded; turning them into records is the service facade's work. Every callback
// runs on the main thread, at most one of the pair, once; a search or an audio-list load that a
// newer one replaces calls neither.
class KQVK
{
public:
    using ValueSuccess = std::function<void(const QJsonValue &)>; // undefined value: "nothing"
    using Success = std::function<void()>;
    using Failure = std::function<void()>;
    using QueryPairs = QList<QPair<QString, QString>>;

    static KQVK &sharedVK();

    struct Dependencies {
        UserDefaults &defaults;
        Keychain &keychain;
        CookieStorage &cookies;
        HTTPClient &http;
        NetworkActivity &activity;
        ZRSettings &settings;
    };
    explicit KQVK(const Dependencies &dependencies);
    ~KQVK(); // cancels what is still running; its callbacks are not called
    KQVK(const KQVK &) = delete;
    KQVK &operator=(const KQVK &) = delete;

    bool isAuth();
    void logout();

    void searchString(const QString &query, ValueSuccess success, Failure failure);
    void addMusicWithMusicID(const QString &musicID, const QString &ownerID, Success success, Failure failure);
    void loadFriendsListWithSuccess(ValueSuccess success, Failure failure);
    void loadMeWithSuccess(ValueSuccess success, Failure failure);
    void loadMusicForFriendWithUID(const QString &uid, ValueSuccess success, Failure failure);
    void postMusicWithID(const QString &musicID, const QString &ownerID, const QString &message, Success success,
                         Failure failure);

    // The sign-in page, made by the GUI library on the first sign-in that needs it and kept for
    // every later one (KQVKLogin.h); the client itself shows no page.
    std::shared_ptr<QObject> signInPage() const { return m_signInPage; }
    void setSignInPage(std::shared_ptr<QObject> page) { m_signInPage = std::move(page); }
    std::optional<QString> user_id() const { return m_user_id; }
    std::optional<QString> token() const { return m_token; }
    const QList<HTTPOperationPtr> &currentSearchOperationsArray() const { return m_currentSearchOperationsArray; }
    const QList<HTTPOperationPtr> &currentLoadFriendsMusicOperationsArray() const
    {
        return m_currentLoadFriendsMusicOperationsArray;
    }

    // "sort" of audio.search for a search mode; a mode without a value of its own sorts by popularity.
    static QString sortValueForSearchMode(quint32 searchMode);
    // endpoint + "/method/" + name + "?" + pairs, every value percent-encoded as a query component.
    static QUrl methodURL(const QString &method, const QueryPairs &pairs);

private:
    // One API call. The pairs are built after the sign-in check, so they may read user_id.
    struct Call {
        QString method;
        std::function<QueryPairs()> pairs;
        Failure failure;                                 // also when not signed in
        QList<HTTPOperationPtr> *replacedByNewer = nullptr; // a newer call of this kind cancels these
        std::function<void(const QJsonObject &reply)> onReply; // the reply object
        std::function<void()> onError = {};              // a failed request; failure() when absent
    };
    // The shared steps: sign-in check, activity counter, the GET. A cancelled request reports
    // nothing.
    void request(Call call);
    // users.get and friends.get: the signed-in user's id under userKey, with the profile fields.
    void requestUserList(const QString &method, const QString &userKey, ValueSuccess success, Failure failure);

    UserDefaults &m_defaults;
    Keychain &m_keychain;
    CookieStorage &m_cookies;
    HTTPClient &m_http;
    NetworkActivity &m_activity;
    ZRSettings &m_settings;
    QList<HTTPOperationPtr> m_running; // every request of this client in flight
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    std::optional<QString> m_user_id;
    std::shared_ptr<QObject> m_signInPage;
    std::optional<QString> m_token;
    QList<HTTPOperationPtr> m_currentSearchOperationsArray;
    QList<HTTPOperationPtr> m_currentLoadFriendsMusicOperationsArray;
};
